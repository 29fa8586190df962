// The current theme's layout: for every element uid of the main screen, the landscape screen and
// the station bar, which picture to show and where. Holds the two layout lists ("datalist.txt",
// portrait and landscape) of the loaded theme; one shared instance for the process.
//
// A layout list is UTF-8 text cut into lines at every line-break character; a line is cut at TAB
// into uid, frame text ("x y w h", single spaces) and, last, the image path under the theme root.
// When a uid occurs twice the first line wins; a uid that no line carries has no picture and a
// zero frame.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/ui/Geometry.h"
#include "Platform/ui/Orientation.h"

#include <string>

class ThemeImageManager : public Object {
public:
  // The shared instance, made at first use.
  static Ref<ThemeImageManager> defaultThemeImageManager();

  // Creates the two empty lists.
  ThemeImageManager &init();

  // Empties both lists, takes the current theme id and reads that theme's two layout lists. A
  // missing or empty landscape list leaves that list empty; a theme without a portrait list
  // falls back on the built-in theme's two lists.
  void reloadThemeImageData();

  // Full path of the picture (or, for "flip_clock", the folder of pictures) of the first entry
  // with the uid; "" when there is none.
  std::string getPortraitImagePathWithUID(const std::string &uid) const;
  std::string getLandscapeImagePathWithUID(const std::string &uid) const;
  // The frame of the first entry with the uid; the zero rectangle when there is none.
  Rect getPortraitCGRectWithUID(const std::string &uid) const;
  Rect getLandscapeCGRectWithUID(const std::string &uid) const;
  // The landscape list for orientations 3 and 4, the portrait list for every other value. The
  // frame of "hms_flipclock" always has y 127 in landscape and 136 otherwise.
  std::string getImagePathWithUID_interfaceOrientation(const std::string &uid, int orientation) const;
  Rect getCGRectWithUID_interfaceOrientation(const std::string &uid, int orientation) const;
  std::string getImagePathWithUID_interfaceOrientation(const std::string &uid, InterfaceOrientation o) const {
    return getImagePathWithUID_interfaceOrientation(uid, int(o));
  }
  Rect getCGRectWithUID_interfaceOrientation(const std::string &uid, InterfaceOrientation o) const {
    return getCGRectWithUID_interfaceOrientation(uid, int(o));
  }

  // The id of the theme loaded ("" when none), also when its lists are the built-in theme's.
  const std::string &themeID() const { return themeID_; }
  // The lists as loaded: arrays of dictionaries with "themeUID", "themeRect" and "themeImage".
  const Value &portraitDataList() const { return portraitDataList_; }
  const Value &landscapeDataList() const { return landscapeDataList_; }

  // Cuts layout-list text into entries (lines of fewer than two fields are skipped); appends to list.
  static void parseDataList(const std::string &text, Value &list);
  // x, y, width and height from a frame text; missing or non-numeric pieces read as 0.
  static Rect rectFromFrameText(const std::string &frameText);

private:
  Value portraitDataList_ = Value::array();
  Value landscapeDataList_ = Value::array();
  std::string themeID_;
};
