/*
 * Shows the favourite radio channels in a table and keeps them current through a data manager that
 * reports back to this controller as its delegate. viewDidLoad builds the background, navigation
 * bar and table, then the data object that drives the table. Each appearance registers for cloud
 * refreshes and calls createDataManager, which swaps in a new manager and asks it for the
 * favourites; they come back through radioDataManagerGetFavoriteListData. A cloud refresh swaps
 * the manager in the same way but starts a different load. A manager is cut off before it is
 * replaced, so a late answer from it cannot overwrite newer rows.
 */
#include "Classes/settings/RadioViewController.h"

#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/settings/RadioTableViewDataObject.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/TableView.h"

RadioViewController::~RadioViewController() {
  // The manager is created on appearance, not in viewDidLoad, so it is still null if the screen
  // was loaded but never shown.
  if (dataManager_)
    dataManager_->setDataDelegate({});
}

bool RadioViewController::respondsToSelector(const std::string &selector) const {
  // The string must match to the last character, the closing colon included; other selectors are
  // left to the base class.
  return selector == "radioDataManagerGetFavoriteListData:" || ViewController::respondsToSelector(selector);
}

void RadioViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  view()->setBackgroundColor(Color::black());
  createRadioBaseViews();
  radioTableViewObject_ = make<RadioTableViewDataObject>();
  // The table must exist by now: createRadioBaseViews sets dataTableView_ through
  // createDataTableView.
  radioTableViewObject_->initFromMainWithTableView(dataTableView_);
}

void RadioViewController::createRadioBaseViews() {
  createBackgroundView();
  setNavTitleText(LS("RADIOSTATION_TITLE"));
  if (auto nav = navigationController())
    nav->navigationBar()->setBarStyle(BarStyle::Black);
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  createDataTableView(Rect{0, 0, 320, 416});
}

void RadioViewController::createBackgroundView() {
  SettingsAppearance::addBackgroundView(view(), Screen::mainScreen()->bounds());
}

void RadioViewController::setNavTitleText(const std::string &text) {
  SettingsAppearance::setNavTitleText(navigationItem(), text);
}

void RadioViewController::setNavLeftBackButtonItem(const std::string &title) {
  // The navigation item holds the button and the button holds this closure, so a strong reference
  // here would form a cycle and keep the controller alive for good.
  Weak<RadioViewController> weak = self<RadioViewController>();
  SettingsAppearance::setNavLeftBackButtonItem(navigationItem(), title, self<RadioViewController>(), [weak] {
    // The locked reference also keeps the controller alive until backBtnPressed returns, although
    // the pop inside it takes the controller off the stack.
    if (auto me = weak.lock())
      me->backBtnPressed(nullptr);
  });
}

void RadioViewController::createDataTableView(const Rect &frame) {
  dataTableView_ = SettingsAppearance::addGroupedTable(view(), frame);
  dataTableView_->setTableFooterView(BaseCommon::createTableFooterGuideView(LS("NOTICEBOARD_RADIO")));
}

void RadioViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  Application::shared().setStatusBarHidden(false, false);
  if (auto nav = navigationController())
    nav->setNavigationBarHidden_animated(false, true);
  if (!BaseCommon::loadedUserDefault("radioCurrentChannelCountry").stringValue().empty())
    BaseCommon::savedUserDefault_withValue("radioCurrentChannelCountry", Value(""));
  // The list follows the cloud backup whenever it is shown, also after a screen pushed over it.
  if (auto tower = iCloudControlTower::defaultiCloudControlTower())
    tower->setICloudDelegate(
        std::static_pointer_cast<iCloudControlTowerDelegate>(self<RadioViewController>()));
  createDataManager();
}

void RadioViewController::replaceDataManager() {
  if (dataManager_) {
    // Both steps must come before the assignment below, after which the old manager can no longer
    // be reached through dataManager_. Pending delayed calls are cancelled and the delegate is
    // cleared.
    RunLoop::main().cancelPreviousPerformRequests(dataManager_.get());
    dataManager_->setDataDelegate({});
  }
  dataManager_ = make<RadioDataManager>();
  dataManager_->setDataDelegate(
      std::static_pointer_cast<RadioDataManagerDelegate>(self<RadioViewController>()));
}

void RadioViewController::createDataManager() {
  replaceDataManager();
  auto nav = navigationController();
  // The bar's superview lets the overlay lie over the navigation bar too; with no bar showing, the
  // screen's own view is used. backBtnPressed repeats this choice to find the overlay again, so
  // change both together.
  Ref<View> overlayView = !nav || nav->isNavigationBarHidden() ? view() : nav->navigationBar()->superview();
  dataManager_->doFavoriteRadio(overlayView);
}

void RadioViewController::radioDataManagerGetFavoriteListData(
    const std::optional<std::vector<Ref<ManagedObject>>> &favorites) {
  radioTableViewObject_->makeUpCurrentPlayingID();
  // A missing result is treated as an empty list, so the table is still made up with the channel
  // rows.
  radioTableViewObject_->makeUpData_channelData(favorites ? *favorites : std::vector<Ref<ManagedObject>>{},
                                                RowDataGenerator::getRadioChannelData());
  radioTableViewObject_->makeUpOnNavController(navigationController());
  radioTableViewObject_->createNavRightEditBtn();
}

void RadioViewController::didFinishRefreshiCloudData() {
  // The merged favourites, without seeding.
  replaceDataManager();
  dataManager_->doCreateRadioChannelData();
}

void RadioViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  // Pairs with the registration in viewWillAppear. A refresh that ends while the screen is hidden
  // is not reported here, but the next appearance loads the favourites again.
  if (auto tower = iCloudControlTower::defaultiCloudControlTower())
    tower->setICloudDelegate({});
}

void RadioViewController::backBtnPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  // Leaving stops the load first, so no favourites arrive while the screen is being popped.
  if (dataManager_) {
    RunLoop::main().cancelPreviousPerformRequests(dataManager_.get());
    dataManager_->setDataDelegate({});
  }
  auto nav = navigationController();
  Ref<View> overlayView = !nav || nav->isNavigationBarHidden() ? view() : nav->navigationBar()->superview();
  if (auto shown = ActivityOverlay::overlayInView(overlayView))
    shown->removeImmediately();
  // The navigation bar may have been shown or hidden since the load began, so the overlay can sit
  // in the other of the two possible places.
  if (auto shown = ActivityOverlay::overlayInView(view()))
    shown->removeImmediately();
  if (nav)
    nav->popViewControllerAnimated(true);
}
