/*
 * Shows a row of pictures that the user swipes through page by page, and closes on a bar button.
 * initWithTitle_imgPathData must run before the view loads, since loadView reads the title and the
 * paths to build the pages. From then on scrollViewDidScroll turns the scroll offset into the page
 * indicator's position. The scroll view is fixed at 320 points wide, and the pages line up with
 * its paging while the root view has that width too.
 */
#include "Classes/more/themes/ThemeGuideViewController.h"

#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/PageControl.h"
#include "Platform/ui/Screen.h"

#include <cmath>

void ThemeGuideViewController::initWithTitle_imgPathData(const std::string &title,
                                                         const std::vector<std::string> &imgPathData) {
  init();
  strTitle_ = title;
  imgPathData_ = imgPathData;
}

void ThemeGuideViewController::loadView() {
  ViewController::loadView();
  Weak<ThemeGuideViewController> weak = self<ThemeGuideViewController>();
  auto close = make<BarButtonItem>();
  close->initWithTitle_style_target_action(LS("NAV_CLOSE_BTN"), BarButtonItemStyle::Bordered,
                                           self<ThemeGuideViewController>(),
                                           "confirmBtnPressed:", [weak](const Ref<Object> &) {
                                             if (auto me = weak.lock())
                                               me->confirmBtnPressed();
                                           });
  navigationItem()->setRightBarButtonItem(close);

  Ref<View> v = view();
  auto background = make<ImageView>();
  background->initWithFrame(Screen::mainScreen()->bounds());
  background->setImage(Image::imageWithContentsOfFile(
      strFormat("%@/%@/theme/bg_background.jpg", Bundle::resourcePath(), BaseCommon::getImagePath())));
  v->addSubview(background);
  navigationItem()->setTitleView(BaseCommon::baseNavCustomTitleView(strTitle_));

  scrollView_ = make<ScrollView>();
  scrollView_->initWithFrame(Rect{0, 0, 320, 416});
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setBackgroundColor(Color::clear());
  scrollView_->setPagingEnabled(true);
  scrollView_->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(self<ThemeGuideViewController>()));
  v->addSubview(scrollView_);

  Size area = scrollView_->frame().size;
  // The centre of the first column: a width of 320 gives 160, and the next pages follow at 480 and
  // 800 in a root view 320 points wide.
  double x = std::floor(area.width * 0.5);
  for (const std::string &path : imgPathData_) {
    createImageViewWithPath_withLocX(path, x);
    x += v->frame().size.width;
  }
  scrollView_->setContentSize(Size{area.width * double(imgPathData_.size()), area.height});

  pageControl_ = make<PageControl>();
  pageControl_->initWithFrame(Rect{0, 390, 320, 20});
  pageControl_->setBackgroundColor(Color::clear());
  pageControl_->setNumberOfPages(long(imgPathData_.size()));
  pageControl_->setCurrentPage(0);
  v->addSubview(pageControl_);
}

void ThemeGuideViewController::createImageViewWithPath_withLocX(const std::string &path, double locX) {
  auto picture = Image::imageWithContentsOfFile(strFormat("%@/%@", Bundle::resourcePath(), path));
  // A null picture gives a page of zero size, so its column stays empty and the later pages keep
  // their places.
  Size s = picture ? picture->size() : Size{0, 0};
  double height = scrollView_->frame().size.height;
  auto page = make<ImageView>();
  // A 300 by 380 picture at locX 160 gets x 160 - 150 = 10 and y 208 - (190 + 10) = 8.
  page->initWithFrame(Rect{locX - std::floor(s.width * 0.5),
                           std::floor(height * 0.5) - (std::floor(s.height * 0.5) + 10), s.width, s.height});
  page->setImage(picture);
  scrollView_->addSubview(page);
}

void ThemeGuideViewController::scrollViewDidScroll(const Ref<ScrollView> &scrollView) {
  double width = view()->frame().size.width;
  // The scroll view has its delegate before pageControl_ is made, so a scroll event during
  // loadView would find it null. A width of 0 must not reach the division.
  if (!pageControl_ || !(width > 0))
    return;
  // At width 320 an offset of 319 is page 0 and 320 is page 1; a pull past the left edge, say to
  // -40, gives -1 and is held at 0.
  double page = std::floor(scrollView->contentOffset().x / width);
  pageControl_->setCurrentPage(page > 0 ? long(page) : 0);
}

void ThemeGuideViewController::confirmBtnPressed() {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  dismissModalViewControllerAnimated(true);
}
