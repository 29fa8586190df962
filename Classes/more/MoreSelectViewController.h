// The alarm delivery choice screens of the more menu, each two rows with a check mark: mode 'a'
// how a ringing alarm plays with earphones connected ("howToPlayAlarm": "howToAlarm_0" in the
// earphones, "howToAlarm_1" on the speaker), mode 'b' how alarms reach the user in the
// background ("backgroundAlarm": "background_0" multitasking, "background_1" notification). A
// row stands for "<prefix>_<row>"; every tap explains the chosen way and stores it through
// DetailSet. Nothing else happens at that moment: the value is read when an alarm starts to
// sound, or at the next move to the background.
//
// MoreDetailSelectViewController chooses the notification-mode sound ("backgroundAlarmSound").
#pragma once

#include "Platform/base/Value.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/ViewController.h"

class ImageView;
class SelectCell;

class MoreSelectViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
  void initAlarmSoundWithTitle(const std::string &title);
  void initBackgroundWithTitle(const std::string &title);
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void makeUpData();
  void setNavTitleText(const std::string &text);
  void setNavLeftBackButtonItem(const std::string &text);
  void backBtnPressed();

  void alarmEarphonePlayMessage();
  void alarmSpeakerPlayMessage();
  void backgroundMultitaskingModeMessage();
  void backgroundNotificationModeMessage();

  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  double tableView_heightForHeaderInSection(const Ref<TableView> &, long) override { return 0; }
  double tableView_heightForFooterInSection(const Ref<TableView> &, long) override { return 0; }
  Ref<View> tableView_viewForFooterInSection(const Ref<TableView> &, long) override;
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                     const IndexPath &indexPath) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                         const IndexPath &indexPath) override;

  char currentViewMode() const { return currentViewMode_; }
  const std::string &strTitle() const { return strTitle_; }
  const std::string &strKeyPreFix() const { return strKeyPreFix_; }
  const std::string &strSelectedKey() const { return strSelectedKey_; }
  const IndexPath &selectIndexPath() const { return selectIndexPath_; }
  const Value &dataArray() const { return dataArray_; }
  Ref<TableView> dataTableView() const { return dataTableView_; }

private:
  void initWithMode(char mode, const std::string &title, const std::string &prefix,
                    const std::string &selected);
  char currentViewMode_ = 'a';
  std::string strTitle_, strKeyPreFix_, strSelectedKey_;
  IndexPath selectIndexPath_ = IndexPath::none();
  Value dataArray_ = Value::array();
  Ref<TableView> dataTableView_;
};

class MoreDetailSelectViewController : public ViewController,
                                       public TableViewDataSource,
                                       public TableViewDelegate {
public:
  void loadView() override;
  void makeUpData();
  void backBtnPressed();
  Ref<View> createTableViewHeaderWithTitle(const std::string &title);

  long numberOfSectionsInTableView(const Ref<TableView> &) override;
  long tableView_numberOfRowsInSection(const Ref<TableView> &, long section) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  double tableView_heightForHeaderInSection(const Ref<TableView> &, long section) override;
  double tableView_heightForFooterInSection(const Ref<TableView> &, long) override { return 20; }
  Ref<View> tableView_viewForHeaderInSection(const Ref<TableView> &, long section) override;
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                     const IndexPath &indexPath) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                         const IndexPath &indexPath) override;

  const std::string &strSelectedKey() const { return strSelectedKey_; }
  const IndexPath &selectIndexPath() const { return selectIndexPath_; }
  const Value &dataArray() const { return dataArray_; }
  Ref<TableView> dataTableView() const { return dataTableView_; }

private:
  std::string strSelectedKey_;
  IndexPath selectIndexPath_ = IndexPath::none();
  Value dataArray_ = Value::array();
  Ref<TableView> dataTableView_;
};

// A choice screen's row shows the mark when its key is the selection; the marked row is noted.
void markSelectionCell(const Ref<SelectCell> &cell, const IndexPath &ip, const std::string &selectedKey,
                       IndexPath &marked);
// The check-mark step of a choice screen's tap: when the row is not the marked one, the tapped
// cell's key becomes the selection and the mark moves there. Returns the tapped cell.
Ref<SelectCell> moveSelectionMark(const Ref<TableView> &table, const IndexPath &tapped, IndexPath &marked,
                                  std::string &selectedKey);
