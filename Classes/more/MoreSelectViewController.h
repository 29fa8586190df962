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

#include "Classes/more/SelectViewController.h"

class MoreSelectViewController : public SelectViewController {
public:
  void initAlarmSoundWithTitle(const std::string &title);
  void initBackgroundWithTitle(const std::string &title);
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void makeUpData() override;
  // Click, then pop.
  void backBtnPressed() override;

  void alarmEarphonePlayMessage();
  void alarmSpeakerPlayMessage();
  void backgroundMultitaskingModeMessage();
  void backgroundNotificationModeMessage();

  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                         const IndexPath &indexPath) override;

  char currentViewMode() const { return currentViewMode_; }
  const std::string &strTitle() const { return strTitle_; }

protected:
  void createBackgroundView() override;

private:
  void initWithMode(char mode, const std::string &title, const std::string &prefix,
                    const std::string &selected);
  char currentViewMode_ = 'a';
  std::string strTitle_;
};

class MoreDetailSelectViewController : public SelectViewController {
public:
  void loadView() override;
  void makeUpData() override;
  void backBtnPressed() override;
  Ref<View> createTableViewHeaderWithTitle(const std::string &title);

  long numberOfSectionsInTableView(const Ref<TableView> &) override;
  long tableView_numberOfRowsInSection(const Ref<TableView> &, long section) override;
  double tableView_heightForHeaderInSection(const Ref<TableView> &, long section) override;
  double tableView_heightForFooterInSection(const Ref<TableView> &, long) override { return 20; }
  Ref<View> tableView_viewForHeaderInSection(const Ref<TableView> &, long section) override;
  Ref<View> tableView_viewForFooterInSection(const Ref<TableView> &, long) override { return nullptr; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                     const IndexPath &indexPath) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                         const IndexPath &indexPath) override;

protected:
  void createBackgroundView() override;
};
