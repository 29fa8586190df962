/*
 * Runs the radio channel screens: a root with countries, a country with its states or channels,
 * and a state with its channels, each with a second tab for a top 100. The base class builds the
 * tabs, the table and the search overlay; a subclass's viewDidLoad adds the titles and ends with
 * finishLoading, which presses the left tab to fill the list. All tabs share channelData_, which
 * holds either plain names or channel dictionaries. The left tab fills it at once, while the right
 * tab asks the shared catalogue manager and waits for its delegate call.
 */
#include "Classes/settings/ChannelCommonViewController.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/settings/RadioChannelCommonMethod.h"
#include "Classes/settings/RadioChannelViewController.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringSearch.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"

#include <algorithm>

namespace {

// Scheduling and cancelling the retry both go by this name together with the screen, so they have
// to use the same string.
constexpr const char *kTop100RetrySelector = "rightTabBtnPressed:";

Ref<ChannelDataManager> catalogue() { return ChannelDataManager::defaultChannelDataManager(); }

// The button takes its size from the normal picture, and without a picture its frame is empty. The
// highlighted state uses the normal picture too, so the look changes only with the selection.
Ref<Button> tabButton(const std::string &picture, const std::string &selectedPicture,
                      const std::string &titleKey) {
  auto image = SettingsAppearance::picture(picture);
  Size s = image ? image->size() : Size{0, 0};
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame(Rect{0, 0, s.width, s.height});
  button->setBackgroundColor(Color::clear());
  button->setTitle_forState(LS(titleKey), ControlStateNormal);
  button->titleLabel()->setFont(Font::fontWithName("HelveticaNeue-Bold", 14));
  button->setBackgroundImage_forState(image, ControlStateNormal);
  button->setBackgroundImage_forState(image, ControlStateHighlighted);
  button->setBackgroundImage_forState(SettingsAppearance::picture(selectedPicture), ControlStateSelected);
  return button;
}

} // namespace

void ChannelCommonViewController::initWithNavTitle(const std::string &title) {
  init();
  strNavTitle_ = title;
}

// Names the delegate calls this class answers itself; any other selector is left to the base
// class. A further callback that is looked up by name needs an entry here.
bool ChannelCommonViewController::respondsToSelector(const std::string &selector) const {
  return selector == "didClickSearchResultViewBackgroundForHiding" ||
         selector == "didLoadTop100ChannelList:" || selector == "channelDataManagerErrorState:" ||
         ViewController::respondsToSelector(selector);
}

// ---- building ----

void ChannelCommonViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  createNavigationRightButtonItem();
  createChannelSubviews();
}

void ChannelCommonViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (!dataTableView_)
    return;
  // Scrolls past the search bar, which is the table's header, so that the screen appears with its
  // first rows at the top. Without a search bar the offset is 0.
  dataTableView_->setContentOffset(Point{0, viewSearchBar_ ? viewSearchBar_->frame().height() : 0});
  dataTableView_->setScrollsToTop(true);
}

// A pushed child screen also makes this one disappear. The retry is therefore cancelled only if
// the screen is no longer on the navigation stack.
void ChannelCommonViewController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  if (!hasLeftNavigationStack())
    return;
  // Popped: the retried top-100 request ends here (the manager holds its delegate weakly, so
  // once the screen is released its replies reach nobody).
  RunLoop::main().cancelPreviousPerformRequests(this, kTop100RetrySelector);
}

void ChannelCommonViewController::createChannelSubviews() {
  Ref<View> v = view();
  if (!backgroundView_)
    backgroundView_ = SettingsAppearance::addBackgroundView(v, Screen::mainScreen()->bounds());
  Weak<ChannelCommonViewController> weak = self<ChannelCommonViewController>();
  if (!leftTabBtn_) {
    leftTabBtn_ =
        tabButton("%@/common/tab_menu5_1.jpg", "%@/common/tab_menu5_1_on.jpg", "RADIO_COUNTRY_CHANNEL_TEXT");
    leftTabBtn_->addTarget(
        self<ChannelCommonViewController>(), "leftTabBtnPressed:",
        [weak](const Ref<Object> &sender) {
          if (auto me = weak.lock())
            me->leftTabBtnPressed(sender);
        },
        ControlEventTouchUpInside);
    v->addSubview(leftTabBtn_);
  }
  if (!rightTabBtn_) {
    rightTabBtn_ =
        tabButton("%@/common/tab_menu5_2.jpg", "%@/common/tab_menu5_2_on.jpg", "RADIO_COUNTRY_TOP100_TEXT");
    Rect left = leftTabBtn_->frame(), f = rightTabBtn_->frame();
    rightTabBtn_->setFrame(Rect{left.x() + left.width(), 0, f.width(), f.height()});
    rightTabBtn_->addTarget(
        self<ChannelCommonViewController>(), "rightTabBtnPressed:",
        [weak](const Ref<Object> &sender) {
          if (auto me = weak.lock())
            me->rightTabBtnPressed(sender);
        },
        ControlEventTouchUpInside);
    v->addSubview(rightTabBtn_);
  }
  if (!barImgView_) {
    barImgView_ = SettingsAppearance::pictureView("%@/common/top_barline.jpg");
    Rect f = barImgView_->frame();
    barImgView_->setFrame(Rect{0, leftTabBtn_->frame().maxY(), f.width(), f.height()});
    v->addSubview(barImgView_);
  }
  if (!dataTableView_) {
    double top = barImgView_->frame().maxY();
    dataTableView_ = SettingsAppearance::addGroupedTable(v, Rect{0, top, 320, v->bounds().height() - top});
    dataTableView_->setScrollsToTop(true);
  }
  if (!viewSearchBar_) {
    UISearchBarCategory::install();
    viewSearchBar_ = make<SearchBar>();
    viewSearchBar_->initWithFrame(Rect{0, 0, 320, SearchBar::kHeight});
    viewSearchBar_->setDelegate(self<ChannelCommonViewController>());
    viewSearchBar_->setBarStyle(BarStyle::Black);
    viewSearchBar_->setKeyboardType(KeyboardType::ASCIICapable);
    viewSearchBar_->setShowsCancelButton(false);
    viewSearchBar_->setKeyboardAppearance(KeyboardAppearance::Alert);
    // As table header the bar scrolls with the rows, so a content offset equal to its height hides
    // it and an offset of 0 shows it.
    dataTableView_->setTableHeaderView(viewSearchBar_);
  }
  if (!searchResultView_) {
    searchResultView_ = make<ChannelSearchResultView>();
    searchResultView_->initWithFrame(Rect{0, 0, 320, 416});
    // The overlay stays hidden until showSearchBar brings it to the front.
    searchResultView_->setHidden(true);
    searchResultView_->setResultDelegate(self<ChannelCommonViewController>());
    v->addSubview(searchResultView_);
  }
}

void ChannelCommonViewController::createNavigationRightButtonItem() {
  // An item that is already there is kept.
  if (navigationItem()->rightBarButtonItem())
    return;
  auto item = make<BarButtonItem>();
  Weak<ChannelCommonViewController> weak = self<ChannelCommonViewController>();
  item->initWithImage_style_target_action(SettingsAppearance::picture("%@/common/icon_home.png"),
                                          BarButtonItemStyle::Bordered, self<ChannelCommonViewController>(),
                                          "homeBarButtonPressed:", [weak](const Ref<Object> &sender) {
                                            if (auto me = weak.lock())
                                              me->homeBarButtonPressed(sender);
                                          });
  navigationItem()->setRightBarButtonItem(item);
}

void ChannelCommonViewController::createNavigationLeftButtonItemWithText(const std::string &text) {
  Weak<ChannelCommonViewController> weak = self<ChannelCommonViewController>();
  SettingsAppearance::setNavLeftBackButtonItem(navigationItem(), text, self<ChannelCommonViewController>(),
                                               [weak] {
                                                 if (auto me = weak.lock())
                                                   me->backBtnPressed(nullptr);
                                               });
}

void ChannelCommonViewController::createNavigationTitleViewWithText(const std::string &text) {
  SettingsAppearance::setNavTitleText(navigationItem(), text);
}

// Last step of a subclass's viewDidLoad, since it needs the table and the tabs that
// createChannelSubviews made. The left tab's override fills channelData_ here; the null sender
// tells it that nobody tapped, so there is no click.
void ChannelCommonViewController::finishLoading() {
  leftTabBtnPressed(nullptr);
  if (auto nav = navigationController()) {
    // The table was laid out to the bottom of the full view, so the height of the navigation bar
    // is taken off: with a bar of 44, a table of 374 becomes 330.
    Rect f = dataTableView_->frame();
    dataTableView_->setFrame(
        Rect{f.x(), f.y(), f.width(), f.height() - nav->navigationBar()->frame().height()});
  }
  dataTableView_->setDataSource(self<ChannelCommonViewController>());
  dataTableView_->setDelegate(self<ChannelCommonViewController>());
  dataTableView_->setScrollsToTop(true);
  // The reload inside the left tab's action ran before the data source was set, so the rows have
  // to be loaded again.
  dataTableView_->reloadData();
}

// ---- tabs and navigation ----

void ChannelCommonViewController::leftTabBtnPressed(const Ref<Object> &) {
  // This return ends only the base part. The overrides go on after it, so a tap on the selected
  // tab still fetches its list again.
  if (leftTabBtn_->isSelected())
    return;
  leftTabBtn_->setSelected(true);
  rightTabBtn_->setSelected(false);
}

void ChannelCommonViewController::rightTabBtnPressed(const Ref<Object> &) {
  if (rightTabBtn_->isSelected())
    return;
  rightTabBtn_->setSelected(true);
  leftTabBtn_->setSelected(false);
}

void ChannelCommonViewController::homeBarButtonPressed(const Ref<Object> &) {
  RadioChannelViewController::popToChannelHomeOfNavigationController(navigationController());
}

void ChannelCommonViewController::backBtnPressed(const Ref<Object> &) {
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

// A screen without a navigation controller counts as gone too. With one, the screen is looked for
// by identity in the whole stack, so a screen covered by a pushed child has not left.
bool ChannelCommonViewController::hasLeftNavigationStack() const {
  auto nav = navigationController();
  if (!nav)
    return true;
  const auto &stack = nav->viewControllers();
  return std::none_of(stack.begin(), stack.end(), [this](const auto &vc) { return vc.get() == this; });
}

// Pops only while this screen is on top. A late or second call would otherwise close whichever
// screen is on top by then.
void ChannelCommonViewController::popIfStillShown() {
  auto nav = navigationController();
  if (nav && nav->topViewController().get() == this)
    nav->popViewControllerAnimated(true);
}

Ref<View> ChannelCommonViewController::navigationBarHost() const {
  return RadioChannelCommonMethod::navigationBarHost(*this);
}

// The offset is set after the reload and without animation, so a new list starts at its first row
// with the search bar out of sight.
void ChannelCommonViewController::reloadHidingSearchBar() {
  dataTableView_->reloadData();
  dataTableView_->setContentOffset_animated(Point{0, viewSearchBar_->frame().height()}, false);
}

void ChannelCommonViewController::requestTop100(const std::optional<std::string> &country) {
  // A waiting retry is dropped first, so that a tap during the delay does not lead to a second
  // request later.
  RunLoop::main().cancelPreviousPerformRequests(this, kTop100RetrySelector);
  auto manager = catalogue();
  // The delegate is set anew for each request, because the manager is shared by the screens and
  // some of the callbacks clear it. It has to be in place before the request, so that the reply
  // comes to this screen.
  manager->setManagerDelegate(
      std::static_pointer_cast<ChannelDataManagerDelegate>(self<ChannelCommonViewController>()));
  manager->doRequestTop100ListWithCountry(country);
}

void ChannelCommonViewController::showNoConnectionAlert() {
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "", LS("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_TITLE"), self<ChannelCommonViewController>(),
      LS("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_BUTTON_OK"), {});
  alert->show();
}

// Code 0 shows the alert, and the subclass decides what its dismissal does. Code 1 schedules
// another try; other codes are ignored.
void ChannelCommonViewController::channelDataManagerErrorState(int code) {
  if (code == 0) {
    showNoConnectionAlert();
  } else if (code == 1) {
    // The catalogue is still empty: the top 100 is asked again, for as long as the screen stays.
    if (hasLeftNavigationStack())
      return;
    Weak<ChannelCommonViewController> weak = self<ChannelCommonViewController>();
    RunLoop::main().performAfter(kTop100RetryDelay, self<ChannelCommonViewController>(), kTop100RetrySelector,
                                 [weak] {
                                   auto me = weak.lock();
                                   // The screen can be popped during the delay, so the stack is
                                   // checked again when the timer fires. The press then goes to
                                   // the subclass's override, which sends a new request; if that
                                   // ends in code 1 too, the next try is scheduled from here.
                                   if (!me || me->hasLeftNavigationStack())
                                     return;
                                   // The right tab's action again, as if it was pressed.
                                   me->rightTabBtnPressed(me->rightTabBtn_);
                                 });
  }
}

// ---- the search overlay ----

bool ChannelCommonViewController::searchBarShouldBeginEditing(const Ref<SearchBar> &) {
  showSearchBar();
  // The overlay's own bar has taken the keyboard; the header bar does not take it back.
  return false;
}

// The table scrolls its header bar away while the overlay moves up to y 0, so the overlay takes
// the bar's place. It is brought to the front and unhidden within the animation block; the step
// named for after the animation is called right after the commit.
void ChannelCommonViewController::showSearchBar() {
  viewSearchBar_->setShowsCancelButton_animated(true, true);
  auto overlay = searchResultView_;
  View::beginAnimations();
  dataTableView_->setContentOffset(Point{0, viewSearchBar_->frame().height()});
  Rect f = overlay->frame();
  overlay->setFrame(Rect{f.x(), 0, f.width(), f.height()});
  view()->bringSubviewToFront(overlay);
  overlay->showChannelSearchResultView();
  overlay->setHidden(false);
  View::commitAnimations();
  overlay->showSearchResultViewAfterAnimation();
  // The covered table gives up scroll-to-top while the overlay is open; didHideAnimationStop gives
  // it back.
  dataTableView_->setScrollsToTop(false);
}

// Reverses showSearchBar: the table returns to offset 0, which shows the header bar, and the
// overlay slides down by the height of that bar. The overlay is hidden only in the completion,
// since hiding it earlier would cut the animation short.
void ChannelCommonViewController::hideSearchBar() {
  viewSearchBar_->setShowsCancelButton_animated(false, true);
  searchResultView_->hideSearchResultViewAfterAnimation();
  Weak<ChannelCommonViewController> weak = self<ChannelCommonViewController>();
  // The animation block holds the table and the overlay directly, so it does not need the screen;
  // the completion does, and is skipped if the screen is gone.
  auto overlay = searchResultView_;
  auto table = dataTableView_;
  double barHeight = viewSearchBar_->frame().height();
  View::animateWithDuration(
      View::kDefaultAnimationDuration,
      [table, overlay, barHeight] {
        table->setContentOffset_animated(Point{0, 0}, false);
        Rect f = overlay->frame();
        overlay->setFrame(Rect{f.x(), barHeight, f.width(), f.height()});
        overlay->hideChannelSearchResultView();
      },
      [weak](bool) {
        if (auto me = weak.lock())
          me->didHideAnimationStop();
      });
}

// Sending the overlay to the back undoes the bringSubviewToFront of showSearchBar.
void ChannelCommonViewController::didHideAnimationStop() {
  searchResultView_->setHidden(true);
  view()->sendSubviewToBack(searchResultView_);
  dataTableView_->setScrollsToTop(true);
}

void ChannelCommonViewController::didClickSearchResultViewBackgroundForHiding() {
  hideSearchBar();
  // The table is held weakly, so the delayed reload does not keep it alive and is dropped if it
  // has gone.
  Weak<TableView> table = dataTableView_;
  RunLoop::main().performAfter(0.5, self<ChannelCommonViewController>(), "reloadData", [table] {
    if (auto t = table.lock())
      t->reloadData();
  });
}

// Picks what a search runs over. With the right tab selected it is the list held in channelData_;
// otherwise it is all channels of the country if one is set, and else the whole catalogue. A state
// screen also sets a country name, so its left tab searches the whole country and not just the
// state.
Value ChannelCommonViewController::getTargetSearchingData() {
  if (rightTabBtn_ && rightTabBtn_->isSelected())
    return channelData_;
  if (!aCountryName_.empty())
    return catalogue()->getCountryChannelListWithCountry(aCountryName_);
  return catalogue()->channelList();
}

// ---- the table ----

long ChannelCommonViewController::tableView_numberOfRowsInSection(const Ref<TableView> &, long) {
  // Anything but an array counts as no rows, so the cell method can index channelData_ without a
  // check of its own.
  return channelData_.isArray() ? long(channelData_.count()) : 0;
}

Ref<TableViewCell> ChannelCommonViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                                const IndexPath &ip) {
  const Value &row = channelData_.at(size_t(ip.row));
  // Name rows also stay on screen while the other tab's list is still on its way.
  if (showsNameRows() || !row.isDictionary())
    return RadioChannelCommonMethod::nameCell(table, row.stringValue());
  return ChannelSearchResultView::catalogueChannelCell(table, row, playedIndexPath_, ip);
}

void ChannelCommonViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                    const IndexPath &ip) {
  table->deselectRowAtIndexPath_animated(ip, true);
  // The state screen can empty channelData_ without reloading the table, so a row still on display
  // may have no entry behind it any more.
  if (!channelData_.isArray() || size_t(ip.row) >= channelData_.count())
    return;
  const Value &row = channelData_.at(size_t(ip.row));
  // Name rows lead to the next screen and are handled by the subclass; channel rows start playing
  // and take over the play mark.
  if (showsNameRows()) {
    SettingsAppearance::click();
    didSelectNameRow(row.stringValue());
    return;
  }
  // A name row left from the other tab while the channels are on their way is no channel.
  if (!row.isDictionary())
    return;
  SettingsAppearance::click();
  ChannelSearchResultView::playCatalogueChannel(row, navigationBarHost());
  RadioChannelCommonMethod::movePlayMark(table, playedIndexPath_, ip);
}

// ==== the root: countries and the top 100 of every country ====

void ChannelRootViewController::viewDidLoad() {
  ChannelCommonViewController::viewDidLoad();
  createNavigationLeftButtonItemWithText(LS("NAVIGATION_BACK_BUTTON_TEXT"));
  createNavigationTitleViewWithText(strNavTitle_);
  auto manager = catalogue();
  // The manager is told where to show its loading state, and which view to disable, before the
  // update is requested. finishLoading then lists the countries that the catalogue has at this
  // point.
  manager->setLoadingOnView(navigationBarHost());
  manager->setDisableInteractionView(view());
  manager->doRequestUpdateChannelList();
  finishLoading();
}

bool ChannelRootViewController::showsNameRows() const { return leftTabBtn_ && leftTabBtn_->isSelected(); }

// A null sender marks the call from finishLoading, which makes no click. A waiting retry is
// cancelled, as it would otherwise switch the screen back to the right tab.
void ChannelRootViewController::leftTabBtnPressed(const Ref<Object> &sender) {
  if (sender)
    SettingsAppearance::click();
  RunLoop::main().cancelPreviousPerformRequests(this, kTop100RetrySelector);
  ChannelCommonViewController::leftTabBtnPressed(sender);
  catalogue()->setManagerDelegate(
      std::static_pointer_cast<ChannelDataManagerDelegate>(self<ChannelCommonViewController>()));
  Value countries = catalogue()->getCountryList();
  // A result that is no array becomes an empty list, so the rows of the other tab do not stay.
  channelData_ = countries.isArray() ? countries : Value::array();
  reloadHidingSearchBar();
}

// Only the tab changes at once. channelData_ keeps the country names until
// didLoadTop100ChannelList brings the channels, which is why the table methods also test each row
// for being a dictionary. No country is passed, so the request covers all of them.
void ChannelRootViewController::rightTabBtnPressed(const Ref<Object> &sender) {
  SettingsAppearance::click();
  ChannelCommonViewController::rightTabBtnPressed(sender);
  requestTop100(std::nullopt);
}

void ChannelRootViewController::homeBarButtonPressed(const Ref<Object> &sender) {
  SettingsAppearance::click();
  ChannelCommonViewController::homeBarButtonPressed(sender);
}

void ChannelRootViewController::backBtnPressed(const Ref<Object> &sender) {
  SettingsAppearance::click();
  ChannelCommonViewController::backBtnPressed(sender);
}

void ChannelRootViewController::didSelectNameRow(const std::string &name) {
  auto country = make<ChannelCountryViewController>();
  country->initWithCountryName(name);
  if (auto nav = navigationController())
    nav->pushViewController_animated(country, true);
}

// An empty reply leaves the old rows in place and shows an alert. Its tag lets the dismissal
// handler tell it from the no-connection alert.
void ChannelRootViewController::didLoadTop100ChannelList(const Value &list) {
  if (list.isArray() && list.count() > 0) {
    channelData_ = list;
    reloadHidingSearchBar();
    return;
  }
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "", "Error!", self<ChannelCommonViewController>(), "OK", {});
  alert->setTag(kEmptyTop100AlertTag);
  alert->show();
}

// After this the manager has no delegate until a press on either tab sets one again.
void ChannelRootViewController::didLoadDelayResumeView() { catalogue()->setManagerDelegate({}); }

// Dismissing the alert for an empty top 100 goes back to the countries; passing the button as
// sender makes this sound like a tap. Any other alert, such as the no-connection one, closes the
// screen.
void ChannelRootViewController::alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long) {
  if (alert && alert->tag() == kEmptyTop100AlertTag) {
    leftTabBtnPressed(leftTabBtn_);
    return;
  }
  popIfStillShown();
}

// ==== a country: its states or its channels, and its top 100 ====

void ChannelCountryViewController::initWithCountryName(const std::string &country) {
  init();
  aCountryName_ = country;
}

void ChannelCountryViewController::viewDidLoad() {
  ChannelCommonViewController::viewDidLoad();
  createNavigationLeftButtonItemWithText(LS("NAVIGATION_BACK_BUTTON_TEXT"));
  createNavigationTitleViewWithText(aCountryName_);
  finishLoading();
}

// The left tab shows names only if the country is divided into states; otherwise its rows are
// channels, as they are in the right tab.
bool ChannelCountryViewController::showsNameRows() const {
  return isStateListOn_ && leftTabBtn_ && leftTabBtn_->isSelected();
}

// Fills channelData_ in one of two shapes: state names if the channels carry states, or else the
// channel dictionaries sorted by "name". isStateListOn_ has to change along with it, because the
// table uses it to choose the kind of cell and the effect of a tap. If the country has no
// channels, both stay as they were.
void ChannelCountryViewController::doChannelCountryData() {
  auto manager = catalogue();
  Value channels = manager->getCountryChannelListWithCountry(aCountryName_);
  if (!channels.isArray() || channels.count() == 0)
    return;
  if (manager->isHaveStateWithChannelList(channels)) {
    channelData_ = manager->getCountryStateListWithCountryData(channels);
    isStateListOn_ = true;
  } else {
    channelData_ = sortedArrayUsingLocalizedCompare(channels, "name");
    isStateListOn_ = false;
  }
}

void ChannelCountryViewController::leftTabBtnPressed(const Ref<Object> &sender) {
  if (sender)
    SettingsAppearance::click();
  RunLoop::main().cancelPreviousPerformRequests(this, kTop100RetrySelector);
  // The selection has to be set before the reload, because showsNameRows reads it while the cells
  // are built.
  ChannelCommonViewController::leftTabBtnPressed(sender);
  doChannelCountryData();
  reloadHidingSearchBar();
}

void ChannelCountryViewController::rightTabBtnPressed(const Ref<Object> &sender) {
  SettingsAppearance::click();
  ChannelCommonViewController::rightTabBtnPressed(sender);
  // The same request as on the root, limited to this country.
  requestTop100(aCountryName_);
}

void ChannelCountryViewController::homeBarButtonPressed(const Ref<Object> &sender) {
  SettingsAppearance::click();
  ChannelCommonViewController::homeBarButtonPressed(sender);
}

void ChannelCountryViewController::backBtnPressed(const Ref<Object> &sender) {
  SettingsAppearance::click();
  ChannelCommonViewController::backBtnPressed(sender);
}

// The state goes along with its country, because the catalogue looks up a state's channels by both
// names.
void ChannelCountryViewController::didSelectNameRow(const std::string &state) {
  auto screen = make<ChannelStateViewController>();
  screen->initWithCountryName_stateName(aCountryName_, state);
  if (auto nav = navigationController())
    nav->pushViewController_animated(screen, true);
}

// An empty reply keeps the present rows and raises no alert, unlike on the root. The delegate is
// cleared in either case, and the next press on the right tab sets it again.
void ChannelCountryViewController::didLoadTop100ChannelList(const Value &list) {
  if (list.isArray() && list.count() > 0)
    channelData_ = list;
  catalogue()->setManagerDelegate({});
  reloadHidingSearchBar();
}

// Alerts are not told apart here: dismissing one closes the screen if it is still on top.
void ChannelCountryViewController::alertView_willDismissWithButtonIndex(const Ref<AlertView> &, long) {
  popIfStillShown();
}

// ==== a state: its channels, and the top 100 of its country ====

void ChannelStateViewController::initWithCountryName_stateName(const std::string &country,
                                                               const std::string &state) {
  init();
  aCountryName_ = country;
  aStateName_ = state;
}

void ChannelStateViewController::viewDidLoad() {
  ChannelCommonViewController::viewDidLoad();
  createNavigationLeftButtonItemWithText(LS("NAVIGATION_BACK_BUTTON_TEXT"));
  createNavigationTitleViewWithText(aStateName_);
  finishLoading();
}

// Also runs from finishLoading with a null sender, so an empty state is noticed while the screen
// is still loading.
void ChannelStateViewController::leftTabBtnPressed(const Ref<Object> &sender) {
  if (sender)
    SettingsAppearance::click();
  RunLoop::main().cancelPreviousPerformRequests(this, kTop100RetrySelector);
  ChannelCommonViewController::leftTabBtnPressed(sender);
  Value channels = catalogue()->getStateChannelListWithCountry_withStateName(aCountryName_, aStateName_);
  if (!channels.isArray() || channels.count() == 0) {
    // No visible channel in the state: the no-connection notice, and the screen closes.
    channelData_ = Value::array();
    showNoConnectionAlert();
    Weak<ChannelStateViewController> weak = self<ChannelStateViewController>();
    // The pop is posted to the run loop because this code can run inside viewDidLoad, while the
    // push of this very screen is still under way. When the alert is dismissed later,
    // popIfStillShown is called again and does nothing, as the screen is no longer on top.
    RunLoop::main().post([weak] {
      if (auto me = weak.lock())
        me->popIfStillShown();
    });
    return;
  }
  channelData_ = sortedArrayUsingLocalizedCompare(channels, "name");
  reloadHidingSearchBar();
}

void ChannelStateViewController::rightTabBtnPressed(const Ref<Object> &sender) {
  SettingsAppearance::click();
  ChannelCommonViewController::rightTabBtnPressed(sender);
  // The top 100 is requested for the whole country; the state name plays no part in it.
  requestTop100(aCountryName_);
}

void ChannelStateViewController::homeBarButtonPressed(const Ref<Object> &sender) {
  SettingsAppearance::click();
  ChannelCommonViewController::homeBarButtonPressed(sender);
}

void ChannelStateViewController::backBtnPressed(const Ref<Object> &sender) {
  SettingsAppearance::click();
  ChannelCommonViewController::backBtnPressed(sender);
}

// With an empty reply the state's own channels stay listed, although the right tab is selected.
void ChannelStateViewController::didLoadTop100ChannelList(const Value &list) {
  if (list.isArray() && list.count() > 0)
    channelData_ = list;
  catalogue()->setManagerDelegate({});
  reloadHidingSearchBar();
}

// Serves the notice for an empty state as well as the connection error; popIfStillShown makes it
// harmless if the posted pop came first.
void ChannelStateViewController::alertView_willDismissWithButtonIndex(const Ref<AlertView> &, long) {
  popIfStillShown();
}
