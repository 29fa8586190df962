// The root screen of the settings tabs' "more" tab: a grouped table of the preferences and
// extras (RowDataGenerator::createMoreDataList). Its rows open the recommended-apps, notice,
// how-to and about pages, the sharing sheet, the theme list, the alarm delivery choices, the
// screen-lock and iCloud screens, the store's review page and the support mail; the switch rows
// and the AirPlay row act by themselves. Rows are told apart by their titles, not positions.
//
// Full-screen pages are pushed on the navigation controller that holds the tab-bar controller,
// so they cover the tab bar; the two delivery choice screens on the tab's own one. The confirm
// button closes the whole settings tabs through the main screen.
#pragma once

#include "Platform/base/Value.h"
#include "Platform/ui/ActionSheet.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/ViewController.h"

class MainViewController;
class NavigationController;

class MoreViewController : public ViewController,
                           public TableViewDataSource,
                           public TableViewDelegate,
                           public AlertViewDelegate,
                           public ActionSheetDelegate,
                           public TabBarControllerDelegate {
public:
  static constexpr long kContactAlertTag = 9898, kRecommendSheetTag = 7777, kEventSheetTag = 7776;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  long numberOfSectionsInTableView(const Ref<TableView> &) override;
  long tableView_numberOfRowsInSection(const Ref<TableView> &, long section) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  double tableView_heightForHeaderInSection(const Ref<TableView> &, long) override { return 0; }
  double tableView_heightForFooterInSection(const Ref<TableView> &, long) override { return 3; }
  Ref<View> tableView_viewForFooterInSection(const Ref<TableView> &, long) override;
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                     const IndexPath &indexPath) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                         const IndexPath &indexPath) override;

  void reloadDataTableView();
  Ref<MainViewController> modalDelegate() const { return modalDelegate_.lock(); }
  void setModalDelegate(const Ref<MainViewController> &d) { modalDelegate_ = d; }
  void confirmBtnPressed();
  void tabBarController_didSelectViewController(const Ref<TabBarController> &tabBarController,
                                                const Ref<ViewController> &viewController) override;

  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;
  void beforeSendMailGuideMessage();
  void sendMailOnDevice();
  void sendMailAppOnDevice(const std::string &address);
  void liteSendMailOnDeviceForEvent();
  void actionSheet_clickedButtonAtIndex(const Ref<ActionSheet> &sheet, long index) override;
  void completedRecommendFriendWithState(const Value &state);

  // The contact mail's body: five empty lines for the user, then the diagnostics.
  static std::string contactMailBody();
  // The navigation controller full-screen pages are pushed on: the one holding the tab-bar
  // controller (this screen's own when it is not in one).
  Ref<NavigationController> outerNavigationController() const;
  // The view that holds the tab bar (this screen's view when there is no tab bar).
  Ref<View> tabBarSuperview();

  Ref<TableView> dataTableView() const { return dataTableView_; }
  const Value &dataArray() const { return dataArray_; }

private:
  void showRecommendSheet();
  void showContactAlert();
  Ref<TableView> dataTableView_;
  Value dataArray_ = Value::array();
  Weak<MainViewController> modalDelegate_;
};
