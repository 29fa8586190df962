// A row of picture buttons that works as a tab bar: exactly one button shows its selected
// picture ("<name>_on"), and a tap on another one tells the delegate which index was chosen.
// Each button carries a label over it; the row may sit on a background strip (a middle picture,
// optionally with a top picture carrying a title). Pictures are read from the bundle as
// "images/<name>.png" and "images/<name>_on.png". Button i has the tag 2020 + i, its label
// 3030 + i.
#pragma once

#include "Platform/ui/View.h"

#include <optional>
#include <string>
#include <vector>

class Button;
class Image;
class Label;
class TabButtons;

class TabButtonsDelegate {
public:
  virtual ~TabButtonsDelegate() = default;
  // The user chose another tab; the view's currentIndex still names the previous one.
  virtual void touchesTabButtons_withTabedBtn(long index, const Ref<TabButtons> &tabButtons) = 0;
};

class TabButtons : public View {
public:
  static constexpr long kButtonTagBase = 2020;
  static constexpr long kLabelTagBase = 3030;

  // Each makes the bare view when the first picture name is missing.
  void initWithPoint_withImages(Point origin, const std::vector<std::string> &images);
  void initWithPoint_withWidthMargin_withImages(Point origin, double widthMargin,
                                                const std::vector<std::string> &images);
  void initWithPoint_withBackMiddle_withImages(Point origin, const std::string &backMiddle,
                                               const std::vector<std::string> &images);
  void initWithPoint_withTabButtonTitle_withBackTop_withBackMiddle_withImages(
      Point origin, const std::string &title, const std::string &backTop, const std::string &backMiddle,
      const std::vector<std::string> &images);

  // Selects a button without telling the delegate (nothing for the current or a missing index).
  void setCurrentIndex(long index);
  long currentIndex() const { return currentIndex_; }
  // Replaces the label texts (when any is given) and shows them; buttons without a text get an
  // empty one. More texts than buttons are kept but none is shown.
  void setTabButtonLabels(const std::vector<std::string> &texts);
  // The label text of a button; nothing outside the buttons.
  std::optional<std::string> getTabButtonIndex(long index) const;
  void changeTabButtonIndex_Text(long index, const std::string &text);
  // Label sizes of the normal and the selected button; every label takes the bold system font
  // of the normal size.
  void changeFontSize_withHighlightFont(double normal, double highlighted);
  // The buttons' action.
  void touchesButton(const Ref<Button> &button);
  // Moves the selected look from the current button to another one (currentIndex stays).
  void changeTabButtons(long index);

  Ref<View> borderView() const { return borderView_; }
  const std::string &tabButtonTitle() const { return tabButtonTitle_; }
  const std::string &backMiddle() const { return backMiddle_; }
  const std::string &backTop() const { return backTop_; }
  Ref<TabButtonsDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<TabButtonsDelegate> &d) { delegate_ = d; }
  const std::vector<std::string> &images() const { return images_; }
  const std::vector<std::string> &labelNames() const { return labelNames_; }
  long widthMargin() const { return widthMargin_; }
  long heightMargin() const { return heightMargin_; }
  long backTopHeight() const { return backTopHeight_; }
  Ref<Button> buttonAtIndex(long index) const;
  Ref<Label> labelAtIndex(long index) const;

private:
  void setUp(Point origin, const std::vector<std::string> &images);
  void createBorderView();
  void setBorderViewFrame();
  void createButtons();
  static Ref<Image> picture(const std::string &name, bool selected);
  long count() const { return long(images_.size()); }

  std::vector<std::string> images_;
  std::vector<std::string> labelNames_;
  Point ptOriginal_;
  long currentIndex_ = 0;
  long widthMargin_ = 0;
  long heightMargin_ = 0;
  long backTopHeight_ = 0;
  // The platform's label size until changeFontSize sets others.
  double labelFontSize_ = 17;
  double labelHighFontSize_ = 17;
  Ref<View> borderView_;
  std::string backTop_, backMiddle_, tabButtonTitle_;
  Weak<TabButtonsDelegate> delegate_;
};
