// The preview pages of a theme: full pictures side by side in a paging scroll view, each centred
// in its own screen-wide column, with a page indicator and a close button. Presented modally in
// its own navigation controller by the theme list.
#pragma once

#include "Platform/ui/ScrollView.h"
#include "Platform/ui/ViewController.h"

#include <string>
#include <vector>

class PageControl;

class ThemeGuideViewController : public ViewController, public ScrollViewDelegate {
public:
  // imgPathData: the pages' pictures, relative to the bundle's resource folder, in page order.
  void initWithTitle_imgPathData(const std::string &title, const std::vector<std::string> &imgPathData);
  void loadView() override;
  // Adds one page centred on locX, 10 points above the scroll view's vertical centre.
  void createImageViewWithPath_withLocX(const std::string &path, double locX);
  void scrollViewDidScroll(const Ref<ScrollView> &scrollView) override;
  void confirmBtnPressed();

  const std::string &strTitle() const { return strTitle_; }
  const std::vector<std::string> &imgPathData() const { return imgPathData_; }
  Ref<ScrollView> scrollView() const { return scrollView_; }
  Ref<PageControl> pageControl() const { return pageControl_; }

private:
  std::string strTitle_;
  std::vector<std::string> imgPathData_;
  Ref<ScrollView> scrollView_;
  Ref<PageControl> pageControl_;
};
