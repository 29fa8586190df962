// Items of navigation bars, toolbars and tab bars.
#pragma once

#include "Platform/ui/Image.h"
#include "Platform/ui/TargetAction.h"

#include <functional>
#include <string>

// A forward declaration is enough here, since this header only stores and passes Ref<View>.
class View;

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };
enum class BarButtonSystemItem {
  Done,
  Cancel,
  Edit,
  Save,
  Add,
  FlexibleSpace,
  FixedSpace,
  Compose,
  Reply,
  Action,
  Organize,
  Bookmarks,
  Search,
  Refresh,
  Stop,
  Camera,
  Trash,
  Play,
  Pause,
  Rewind,
  FastForward,
  Undo,
  Redo
};

// Holds what bar button and tab bar items share. A setter that affects the display stores the new
// value first and then calls changed(), so a listener that reads the item back sees the new state.
class BarItem : public Object {
public:
  std::string title() const { return title_; }
  // Notifies even when the title is the same as before; there is no comparison, so a listener must
  // cope with repeated calls.
  virtual void setTitle(const std::string &t) {
    title_ = t;
    changed();
  }
  Ref<Image> image() const { return image_; }
  void setImage(const Ref<Image> &i) {
    image_ = i;
    changed();
  }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) {
    enabled_ = e;
    changed();
  }
  long tag() const { return tag_; }
  // The tag does not affect how the item looks, so changing it does not notify.
  void setTag(long t) { tag_ = t; }
  // Called by setters so the bar that shows the item can update it.
  std::function<void()> onChange_;

protected:
  // Runs the listener synchronously, inside the setter. The test is needed because calling an
  // empty std::function throws, and an item that has no listener leaves onChange_ empty.
  void changed() {
    if (onChange_)
      onChange_();
  }
  std::string title_;
  Ref<Image> image_;
  bool enabled_ = true;
  long tag_ = 0;
};

// Adds a style, an action and optionally a system kind or custom view to BarItem. One of the
// initWith methods is meant to run after construction to fill these in.
class BarButtonItem : public BarItem {
public:
  void initWithTitle_style_target_action(const std::string &title, BarButtonItemStyle style,
                                         const Ref<Object> &target, const std::string &selector, ActionFn fn);
  void initWithImage_style_target_action(const Ref<Image> &image, BarButtonItemStyle style,
                                         const Ref<Object> &target, const std::string &selector, ActionFn fn);
  void initWithBarButtonSystemItem_target_action(BarButtonSystemItem item, const Ref<Object> &target,
                                                 const std::string &selector, ActionFn fn);
  void initWithCustomView(const Ref<View> &view);

  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle s) {
    style_ = s;
    changed();
  }
  bool isSystemItem() const { return isSystem_; }
  // Means something only when isSystemItem() is true; otherwise it just returns the default, Done.
  BarButtonSystemItem systemItem() const { return systemItem_; }
  Ref<View> customView() const { return customView_; }
  double width() const { return width_; }
  const TargetAction &action() const { return action_; }
  // What the bar does when the item's button is tapped.
  void sendAction();
  // The title of a system item ("Done", "Edit", "+"...), or the item's own title.
  std::string displayTitle() const;
  std::string description() const override;

private:
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  bool isSystem_ = false;
  BarButtonSystemItem systemItem_ = BarButtonSystemItem::Done;
  Ref<View> customView_;
  double width_ = 0;
  TargetAction action_;
};

enum class TabBarSystemItem {
  More,
  Favorites,
  Featured,
  TopRated,
  Recents,
  Contacts,
  History,
  Bookmarks,
  Search,
  Downloads,
  MostRecent,
  MostViewed
};

// Adds a second picture for the selected state, with the same store-then-notify rule as the base
// setters.
class TabBarItem : public BarItem {
public:
  void initWithTitle_image_tag(const std::string &title, const Ref<Image> &image, long tag);
  Ref<Image> selectedImage() const { return selectedImage_; }
  void setSelectedImage(const Ref<Image> &i) {
    selectedImage_ = i;
    changed();
  }

private:
  // Stays null until setSelectedImage is called, as the initializer sets only the normal image.
  Ref<Image> selectedImage_;
};
