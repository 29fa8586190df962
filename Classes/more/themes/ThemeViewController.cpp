/*
 * Puts up the theme table and fills it once the list has been fetched. Loading the view builds the
 * subviews, shows an overlay on the key window and schedules doInitialize, which creates the data
 * manager. The manager answers through completedCreateThemeDataWithArray, and the rows kept in
 * dataArray_ then feed the table's count and cell methods. dataManager_ is set only from
 * doInitialize until the rows arrive or the screen is unloaded, left by the back button or
 * destroyed. Cells report back through the delegate methods for previews and refreshes.
 */
#include "Classes/more/themes/ThemeViewController.h"

#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/more/MoreLook.h"
#include "Classes/more/themes/ThemeGuideViewController.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Window.h"
#include "XRProjectSetting/Components/ReachabilityManager.h"

namespace {
// The isShown test comes first because the overlay found for the window is used without a null
// check. With no key window or no overlay this does nothing, so callers need not know whether one
// is up.
void removeKeyWindowOverlay() {
  auto key = Window::keyWindow();
  if (key && ActivityOverlay::isShown(key))
    ActivityOverlay::overlayInView(key)->removeAnimated();
}
} // namespace

ThemeViewController::~ThemeViewController() { releaseDataManager(); }

void ThemeViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  navigationItem()->setTitleView(BaseCommon::baseNavCustomTitleView(LS("MORE_THEME")));
  createThemeSubviews();
  // The overlay belongs to the key window, not to this screen's view, so it does not go away with
  // the view. An overlay that is already up is left as it is instead of a second one being laid
  // over it.
  if (auto key = Window::keyWindow(); key && !ActivityOverlay::isShown(key))
    ActivityOverlay::showInView(key, "Loading...");
  // The closures hold the screen weakly, so they do not keep it alive themselves and do nothing
  // once it is gone.
  Weak<ThemeViewController> weak = self<ThemeViewController>();
  navigationItem()->setLeftBarButtonItem(BaseCommon::baseNavLeftBackButtonWithTitle_target_selector(
      LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"), self<ThemeViewController>(), "backBtnPressed:", [weak] {
        if (auto me = weak.lock())
          me->backBtnPressed();
      }));
  // The screen and its overlay come on screen before the list request holds the main thread.
  RunLoop::main().performAfter(0.1, self<ThemeViewController>(), "doInitialize", [weak] {
    if (auto me = weak.lock())
      me->doInitialize();
  });
}

void ThemeViewController::createThemeSubviews() {
  Ref<View> v = view();
  // Each subview is made only while its member is null, so a repeated call adds no duplicates, and
  // after viewDidUnload both are made again. The picture is added first so that it lies behind the
  // table.
  if (!backgroundView_) {
    backgroundView_ = make<ImageView>();
    backgroundView_->initWithFrame(Screen::mainScreen()->bounds());
    backgroundView_->setImage(Image::imageWithContentsOfFile(
        strFormat("%@/%@/theme/bg_background.jpg", Bundle::resourcePath(), BaseCommon::getImagePath())));
    v->addSubview(backgroundView_);
  }
  if (!themeTableView_) {
    themeTableView_ = make<TableView>();
    themeTableView_->initWithFrame_style(Rect{0, 0, 320, 416}, TableViewStyle::Plain);
    themeTableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self<ThemeViewController>()));
    themeTableView_->setDataSource(
        std::static_pointer_cast<TableViewDataSource>(self<ThemeViewController>()));
    // Separators and background are cleared so that the picture behind the table shows through.
    themeTableView_->setSeparatorColor(Color::clear());
    themeTableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    themeTableView_->setBackgroundColor(Color::clear());
    v->addSubview(themeTableView_);
  }
}

void ThemeViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Done at each appearance and not once on load, because the bar is shared with the other screens
  // of the navigation controller, which may have restyled it meanwhile.
  more_look::showBlackNavigationBar(navigationController());
}

void ThemeViewController::viewDidUnload() {
  ViewController::viewDidUnload();
  if (themeTableView_)
    themeTableView_->removeFromSuperview();
  themeTableView_.reset();
  backgroundView_.reset();
  // Without this release a later doInitialize would stop at its guard and the reloaded view would
  // get no rows.
  releaseDataManager();
  dataArray_ = Value();
}

void ThemeViewController::releaseDataManager() {
  if (!dataManager_)
    return;
  // The delegate is cleared before the reference is dropped, so a manager that something else
  // still holds cannot report to this screen.
  dataManager_->setDataDelegate(nullptr);
  dataManager_.reset();
}

void ThemeViewController::doInitialize() {
  // A manager that is still set means a request is under way; a second one is not started.
  if (dataManager_)
    return;
  Weak<ThemeViewController> weak = self<ThemeViewController>();
  // Registered before the manager is created, so the way back is in place by the time the list
  // request begins.
  ReachabilityManager::defaultReachabilityManager()->setCallBackTarget_selector(
      self<ThemeViewController>(), "popThemeViewController", [weak] {
        if (auto me = weak.lock())
          me->popThemeViewController();
      });
  dataManager_ = make<ThemeDataManager>();
  dataManager_->initWithThemeDataDelegate(
      std::static_pointer_cast<ThemeDataManagerDelegate>(self<ThemeViewController>()));
}

void ThemeViewController::completedCreateThemeDataWithArray(const Value &rows) {
  // The overlay and the manager go whatever the result. An empty or non-array result leaves
  // dataArray_ and the table as they were.
  removeKeyWindowOverlay();
  releaseDataManager();
  if (rows.isArray() && rows.count() > 0) {
    dataArray_ = rows;
    if (themeTableView_)
      themeTableView_->reloadData();
  }
}

long ThemeViewController::tableView_numberOfRowsInSection(const Ref<TableView> &, long) {
  return dataArray_.isArray() ? long(dataArray_.count()) : 0;
}

Ref<TableViewCell> ThemeViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                                        const IndexPath &indexPath) {
  return getThemeCellWithTableView_indexPath(tableView, indexPath);
}

Ref<TableViewCell> ThemeViewController::getThemeCellWithTableView_indexPath(const Ref<TableView> &tableView,
                                                                            const IndexPath &indexPath) {
  // The second row has the theme layout and a reuse identifier of its own.
  bool themeLayout = indexPath.row == 1;
  std::string identifier = themeLayout ? kThemeLayoutCellIdentifier : kDefaultCellIdentifier;
  // A cell keeps the layout it was built with, so the two identifiers keep reuse apart: row 1 asks
  // for "ThemeCellIdentifier" and layout 1, while rows 0 and 2 ask for "BaseCellIdentifier" and
  // layout 0.
  auto cell = cast<ThemeCell_Land>(tableView->dequeueReusableCellWithIdentifier(identifier));
  if (!cell) {
    cell = make<ThemeCell_Land>();
    cell->initWithLandStyle_reuseIdentifier_currentView(TableViewCellStyle::Default, identifier,
                                                        themeLayout ? 1 : 0);
  }
  cell->setCellDelegate(std::static_pointer_cast<ThemeCommonCellDelegate>(self<ThemeViewController>()));
  // The cast to size_t turns a negative row into a huge number, so this one comparison rejects
  // rows at both ends.
  if (dataArray_.isArray() && size_t(indexPath.row) < dataArray_.count()) {
    const Value &row = dataArray_.at(size_t(indexPath.row));
    cell->makeUpThemeCellWithImgPath_title_subTitle_themeUID(
        row.get("themeCellImage").stringValue(), row.get("themeCellTitle").stringValue(),
        row.get("themeCellSubTitle").stringValue(), row.get("themeCellUID").stringValue());
  }
  return cell;
}

void ThemeViewController::themeCellForPreviewThemeID_withTitle(const std::string &themeID,
                                                               const std::string &title) {
  // Only this theme has preview pages; the request of any other row is ignored.
  if (themeID != "theme_02")
    return;
  auto guide = make<ThemeGuideViewController>();
  guide->initWithTitle_imgPathData(title, {"images/theme/bg_theme_1.jpg", "images/theme/bg_theme_2.jpg"});
  // The guide gets a navigation controller of its own, since it is presented modally and would
  // otherwise have no bar.
  auto nav = make<NavigationController>();
  nav->initWithRootViewController(guide);
  nav->navigationBar()->setBarStyle(BarStyle::Black);
  nav->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
  if (auto own = navigationController())
    own->presentModalViewController_animated(nav, true);
}

void ThemeViewController::themeCellForRefreshTableView() {
  removeKeyWindowOverlay();
  // The rows are not fetched again; the cells are filled anew from the dataArray_ already held.
  if (themeTableView_)
    themeTableView_->reloadData();
  BaseCommon::savedUserDefault_withValue("stateChangedThemeID", Value(true));
}

void ThemeViewController::backBtnPressed() {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  releaseDataManager();
  // The no-connection alert's follow-up would keep this screen alive after it has gone.
  ReachabilityManager::defaultReachabilityManager()->deleteCallBackValue();
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

// Reached through the callback registered in doInitialize, which is removed first so that it
// cannot ask for a second pop. The data manager is left to the destructor or viewDidUnload.
void ThemeViewController::popThemeViewController() {
  ReachabilityManager::defaultReachabilityManager()->deleteCallBackValue();
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}
