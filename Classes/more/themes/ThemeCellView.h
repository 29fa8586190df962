// What one row of the theme list shows: the preview picture (a button over it opens the preview
// pages), the title on its background picture, the subtitle and the action button whose title
// and tag the cell sets (using, to use, download). Two layouts: 0 the default, 1 the theme layout
// (with the preview icon in the picture's corner); and two placements: side by side (0, the
// theme list's) or stacked (1).
#pragma once

#include "Platform/ui/View.h"

#include <string>

class Button;
class ImageView;
class Label;
class ThemeCellView;

class ThemeCellViewDelegate {
public:
  virtual ~ThemeCellViewDelegate() = default;
  virtual void themeCellView_useButtonPressed(const Ref<ThemeCellView> &view, const Ref<Button> &button) = 0;
  virtual void themeCellView_titlePreviewBtnPressed(const Ref<ThemeCellView> &, const Ref<Button> &) {}
};

class ThemeCellView : public View {
public:
  void initWithFrame_currentView(const Rect &frame, int currentView);
  void createCommonSubviews();
  void createThemeSubviews();
  void createDefaultSubviews();

  void layoutSubviews() override;
  void locationDefault();
  void locationTheme01();
  void setCurrentLocation(int location);

  void useBtnPressed(const Ref<Button> &button);
  void titlePreviewBtnPressed(const Ref<Button> &button);

  Ref<ImageView> imageView() const { return imageView_; }
  Ref<Button> imageBtn() const { return imageBtn_; }
  Ref<ImageView> imageBtnImg() const { return imageBtnImg_; }
  Ref<ImageView> titleBgImgView() const { return titleBgImgView_; }
  Ref<Label> titleLabel() const { return titleLabel_; }
  Ref<Label> subTitleLabel() const { return subTitleLabel_; }
  Ref<Button> useBtn() const { return useBtn_; }
  const std::string &themeUID() const { return themeUID_; }
  void setThemeUID(const std::string &id) { themeUID_ = id; }
  int currentView() const { return currentView_; }
  int currentLocation() const { return currentLocation_; }
  Ref<ThemeCellViewDelegate> themeDelegate() const { return themeDelegate_.lock(); }
  void setThemeDelegate(const Ref<ThemeCellViewDelegate> &d) { themeDelegate_ = d; }

private:
  Ref<ImageView> imageView_;
  Ref<Button> imageBtn_;
  Ref<ImageView> imageBtnImg_;
  Ref<ImageView> titleBgImgView_;
  Ref<Label> titleLabel_;
  Ref<Label> subTitleLabel_;
  Ref<Button> useBtn_;
  std::string themeUID_;
  int currentView_ = 0;
  int currentLocation_ = 0;
  Weak<ThemeCellViewDelegate> themeDelegate_;
};
