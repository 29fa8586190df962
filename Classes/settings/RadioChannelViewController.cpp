/*
 * Supplies the parts from which the channel screens are built and runs the search overlay over
 * them. A subclass calls the create methods from its loadView, the table before the search bar,
 * and fills dataArray_ itself. Touching the header bar opens the overlay through showSearchBar; a
 * tap on the overlay's background closes it in two animated steps, hideSearchBar and then
 * didHideAnimationStop. Table, header bar and overlay are shared state that all of these steps
 * change.
 */
#include "Classes/settings/RadioChannelViewController.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/settings/RadioShoutcastSearchResultView.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/TableView.h"

#include <algorithm>

namespace {
// Matched as prefixes of a screen's description. The leading "<" ties the match to the start of
// the class name, so "<RadioChannelListViewController" does not pass for "<RadioViewController".
constexpr const char *kHomeScreens[] = {"<RadioViewController", "<TimerSoundViewController",
                                        "<AlarmSetSoundViewController"};
} // namespace

bool RadioChannelViewController::popToChannelHomeOfNavigationController(
    const Ref<NavigationController> &nav) {
  if (!nav)
    return false;
  // Searches from the bottom of the stack, so with two matching screens the lower one wins.
  for (const auto &vc : nav->viewControllers()) {
    std::string d = vc->description();
    for (const char *prefix : kHomeScreens)
      if (strHasPrefix(d, prefix)) {
        // The pop changes the stack being walked, so the method returns at once instead of going
        // on with the loop.
        nav->popToViewController_animated(vc, true);
        return true;
      }
  }
  return false;
}

// A screen covered by another one is still in the stack and gives false. Without a navigation
// controller the answer is true.
bool RadioChannelViewController::hasLeftNavigationStack() const {
  auto nav = navigationController();
  if (!nav)
    return true;
  const auto &stack = nav->viewControllers();
  return std::none_of(stack.begin(), stack.end(), [this](const auto &vc) { return vc.get() == this; });
}

void RadioChannelViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Skips exactly the height of the header bar, or nothing when there is no bar. It runs at every
  // appearance, so a list returned to starts at its first row again.
  if (dataTableView_)
    dataTableView_->setContentOffset(Point{0, searchBar_ ? searchBar_->frame().height() : 0});
}

// When the stack holds no home screen, nothing is popped and the screen stays.
void RadioChannelViewController::homeBarButtonPressed(const Ref<Object> &) {
  popToChannelHomeOfNavigationController(navigationController());
}

void RadioChannelViewController::backBtnPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

// ---- building blocks ----

void RadioChannelViewController::setNavTitleText(const std::string &text) {
  SettingsAppearance::setNavTitleText(navigationItem(), text);
}

void RadioChannelViewController::setNavRightHomeBtn() {
  auto item = make<BarButtonItem>();
  Weak<RadioChannelViewController> weak = self<RadioChannelViewController>();
  item->initWithImage_style_target_action(SettingsAppearance::picture("%@/common/icon_home.png"),
                                          BarButtonItemStyle::Bordered, self<RadioChannelViewController>(),
                                          "homeBarButtonPressed:", [weak](const Ref<Object> &sender) {
                                            // The call is virtual, so a subclass's override runs,
                                            // such as the station list's, which adds the click.
                                            // The weak pointer keeps the button from holding the
                                            // screen that owns it.
                                            if (auto me = weak.lock())
                                              me->homeBarButtonPressed(sender);
                                          });
  navigationItem()->setRightBarButtonItem(item);
}

void RadioChannelViewController::setNavLeftBackButtonItem(const std::string &title) {
  Weak<RadioChannelViewController> weak = self<RadioChannelViewController>();
  SettingsAppearance::setNavLeftBackButtonItem(navigationItem(), title, self<RadioChannelViewController>(),
                                               [weak] {
                                                 if (auto me = weak.lock())
                                                   me->backBtnPressed(nullptr);
                                               });
}

void RadioChannelViewController::createChannelListView() {
  SettingsAppearance::addBackgroundView(view(), Screen::mainScreen()->bounds());
}

// Replaces dataTableView_ without connecting it; the subclass has to set the data source and
// delegate afterwards.
void RadioChannelViewController::createDataTableView(const Rect &frame) {
  tableViewHeight_ = frame.height();
  dataTableView_ = SettingsAppearance::addGroupedTable(view(), frame);
  dataTableView_->setScrollsToTop(true);
}

void RadioChannelViewController::createShoutcastLogoView() {
  bannerImgView_ = SettingsAppearance::pictureView("%@/shoutcast/banner.png");
  Rect f = bannerImgView_->frame();
  // 376 is the lower edge of the short table from createListTableView, so the banner begins where
  // the rows end.
  bannerImgView_->setFrame(Rect{0, 376, f.width(), f.height()});
  view()->addSubview(bannerImgView_);
}

void RadioChannelViewController::createListTableView(bool withBanner) {
  if (!withBanner) {
    createDataTableView(Rect{0, 0, 320, 416});
    return;
  }
  createDataTableView(Rect{0, 0, 320, 376});
  createShoutcastLogoView();
}

void RadioChannelViewController::createSearchBar() {
  UISearchBarCategory::install();
  // Each part is made only once, so repeated calls are harmless. The bar becomes the table's
  // header only during its creation; if the table is made later, the bar is not attached to it.
  if (!searchBar_) {
    searchBar_ = make<SearchBar>();
    searchBar_->initWithFrame(Rect{0, 0, 320, SearchBar::kHeight});
    searchBar_->setDelegate(self<RadioChannelViewController>());
    searchBar_->setBarStyle(BarStyle::Black);
    searchBar_->setKeyboardType(KeyboardType::ASCIICapable);
    searchBar_->setShowsCancelButton(false);
    searchBar_->setKeyboardAppearance(KeyboardAppearance::Alert);
    if (dataTableView_)
      dataTableView_->setTableHeaderView(searchBar_);
  }
  if (!searchResultView_) {
    searchResultView_ = make<RadioShoutcastSearchResultView>();
    searchResultView_->initWithShoutCastFrame(Rect{0, 0, 320, 416});
    searchResultView_->setHidden(true);
    searchResultView_->setResultDelegate(self<RadioChannelViewController>());
    view()->addSubview(searchResultView_);
  }
}

// ---- the search overlay ----

bool RadioChannelViewController::searchBarShouldBeginEditing(const Ref<SearchBar> &) {
  showSearchBar();
  // The overlay's own bar has taken the keyboard; the header bar does not take it back.
  return false;
}

// Needs createSearchBar to have run, which makes bar and overlay together; checking the overlay
// therefore covers searchBar_ too.
void RadioChannelViewController::showSearchBar() {
  if (!searchResultView_)
    return;
  searchBar_->setShowsCancelButton_animated(true, true);
  auto overlay = searchResultView_;
  auto table = dataTableView_;
  View::beginAnimations();
  table->setContentOffset(Point{0, 0});
  view()->bringSubviewToFront(overlay);
  overlay->showChannelSearchResultView();
  overlay->setHidden(false);
  View::commitAnimations();
  overlay->showSearchResultViewAfterAnimation();
  // The table gives up scroll-to-top while the overlay lies over it; didHideAnimationStop hands it
  // back.
  table->setScrollsToTop(false);
}

void RadioChannelViewController::hideSearchBar() {
  if (!searchResultView_)
    return;
  searchBar_->setShowsCancelButton_animated(false, true);
  searchResultView_->hideSearchResultViewAfterAnimation();
  Weak<RadioChannelViewController> weak = self<RadioChannelViewController>();
  auto overlay = searchResultView_;
  auto table = dataTableView_;
  // First step of closing: the overlay plays its own hiding while the table returns to the top.
  // The overlay and table are held strongly so that they last through the animation, the screen
  // only weakly.
  View::animateWithDuration(
      View::kDefaultAnimationDuration,
      [table, overlay] {
        table->setContentOffset_animated(Point{0, 0}, false);
        overlay->hideChannelSearchResultView();
      },
      [weak](bool) {
        if (auto me = weak.lock())
          me->didHideAnimationStop();
      });
}

// Second step: over one second the overlay is hidden and moved behind the other views, where it
// waits for the next showSearchBar. Only after that does the table react to scroll-to-top again.
void RadioChannelViewController::didHideAnimationStop() {
  auto overlay = searchResultView_;
  auto table = dataTableView_;
  Weak<View> container = view();
  View::animateWithDuration(
      1.0,
      [overlay, container] {
        overlay->setHidden(true);
        if (auto v = container.lock())
          v->sendSubviewToBack(overlay);
      },
      [table](bool) { table->setScrollsToTop(true); });
}

void RadioChannelViewController::didClickSearchResultViewBackgroundForHiding() {
  hideSearchBar();
  Weak<TableView> table = dataTableView_;
  // The reload waits half a second and makes the table ask for its cells anew; in the station
  // lists this looks up the favourite state again.
  RunLoop::main().performAfter(0.5, self<RadioChannelViewController>(), "reloadData", [table] {
    if (auto t = table.lock())
      t->reloadData();
  });
}

// Null in every other mode, the country lists included. In the two directory modes it is also null
// until the first stations have arrived.
Value RadioChannelViewController::getTargetSearchingData() {
  if (currentViewMode_ == "selectShoutcast" || currentViewMode_ == "selectShoutcastTopStation")
    return dataArray_;
  return Value();
}

bool RadioChannelViewController::respondsToSelector(const std::string &selector) const {
  return selector == "didClickSearchResultViewBackgroundForHiding" ||
         ViewController::respondsToSelector(selector);
}
