// The alarm list, the first tab of the settings: every stored alarm as a row (time and name,
// repeat summary, on/off switch) ordered by time of day, then a row that adds an alarm. Edit
// mode deletes alarms (with their notifications and music list) or opens them for editing; the
// confirm button closes the settings tabs. The list shows the store's rows each time it appears.
//
// Remote-control mode keeps the alarms off: switching one on asks first (and leaves the mode on
// confirmation); switching one off there changes that alarm alone and arms no other.
#pragma once

#include "Classes/settings/OnOffBaseCell.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/ViewController.h"

#include <vector>

class BarButtonItem;
class ImageView;
class MainViewController;
class ManagedObject;

// One alarm row: time and name, the repeat summary under it, the switch (hidden in edit mode,
// where the arrow shows instead).
class AlarmOnOffCell : public OnOffBaseCell, public AlertViewDelegate {
public:
  static constexpr long kRemoteControlAlertTag = 9999;

  void initAlarmOnOffCell_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  void createOnOffCell() override;
  void createAccessoryView();
  void makeUpCellData_withIndexPath(const Ref<ManagedObject> &alarm, const IndexPath &ip);
  void setEditing_animated(bool editing, bool animated) override;
  void layoutSubviews() override;
  // In remote-control mode switching an alarm on asks first.
  void onOffBtnPressed(const Ref<Object> &sender) override;
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;

  Ref<Label> subTitleLabel() const { return subTitleLabel_; }
  Ref<ImageView> accImgView() const { return accImgView_; }

private:
  void flipAndTell();
  Ref<Label> subTitleLabel_;
  Ref<ImageView> accImgView_;
  Ref<ManagedObject> db_alramData_;
};

class AlarmViewController : public ViewController,
                            public TableViewDataSource,
                            public TableViewDelegate,
                            public OnOffBaseCellDelegate {
public:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  // Fetch, count, reload, the left button and the watcher restarted.
  void reloadAlarmData();
  void createLeftEditBarButton();
  void editBarButtonPressed(const Ref<Object> &sender);
  void setNavRightDisMissButton();
  void confirmBtnPressed(const Ref<Object> &sender);
  void onOffBaseCellButtonClickWithIndexPath_withState(const IndexPath &ip, bool state) override;

  long numberOfSectionsInTableView(const Ref<TableView> &) override { return 1; }
  long tableView_numberOfRowsInSection(const Ref<TableView> &table, long) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;
  TableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(const Ref<TableView> &table,
                                                                    const IndexPath &) override;
  void tableView_commitEditingStyle_forRowAtIndexPath(const Ref<TableView> &table,
                                                      TableViewCellEditingStyle style,
                                                      const IndexPath &ip) override;
  bool respondsToSelector(const std::string &selector) const override;

  // The screen that closes the settings tabs (the main screen).
  Ref<MainViewController> modalDelegate() const { return modalDelegate_.lock(); }
  void setModalDelegate(const Ref<MainViewController> &d) { modalDelegate_ = d; }
  const std::vector<Ref<ManagedObject>> &dataArray() const { return dataArray_; }
  long dataTotalCount() const { return dataTotalCount_; }
  Ref<TableView> dataTableView() const { return dataTableView_; }
  Ref<BarButtonItem> editBarButton() const { return editBarButton_.lock(); }

private:
  void fetchAlarms();
  // Sets the left button from the count: none without alarms, else the Edit button.
  void refreshLeftButton();
  void restartWatcher();
  void setEditMode(bool editing);
  // Pushes the editing screen over the settings tabs.
  void openEditingScreen(const Value &dictionary, const std::string &uid);

  Ref<TableView> dataTableView_;
  std::vector<Ref<ManagedObject>> dataArray_;
  long dataTotalCount_ = 0;
  Weak<BarButtonItem> editBarButton_;
  Weak<MainViewController> modalDelegate_;
};
