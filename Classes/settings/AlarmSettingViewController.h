// The alarm editing screen: the ten settings of one alarm, new or stored, as rows; seven open a
// sub-screen that edits the alarm dictionary in place, one is a volume slider, two are switches.
// Nothing is stored until the user saves: then the dictionary becomes the alarm's row (created,
// or updated for a stored alarm), the alarm is switched on and the enabled alarms' notifications
// are made again, unless remote-control mode keeps alarms off. Back asks whether to save.
#pragma once

#include "Classes/settings/AlarmBaseViewController.h"
#include "Classes/settings/OnOffBaseCell.h"
#include "Classes/settings/SliderBaseCell.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/TableView.h"

#include <mutex>

// A row with the title at the left and the current value at the right.
class AlarmSettingCell : public TableViewCell {
public:
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  // The common background and both labels (the value in the secondary colour, right-aligned).
  void createBaseTextLabel();
  void createAccessoryView();
  // The title in a frame (10, 0, its width + 5, 44).
  void makeUpBaseTextLabel(const std::string &text);
  void makeUpRightTextLabel(const std::string &text);
  // The value fills the space right of the title up to the content's right edge.
  void layoutSubviews() override;
  Ref<Label> baseTextLabel() const { return baseTextLabel_; }
  Ref<Label> rightTextLabel() const { return rightTextLabel_; }

private:
  Ref<Label> baseTextLabel_, rightTextLabel_;
};

class AlarmSettingViewController : public AlarmBaseViewController,
                                   public TableViewDataSource,
                                   public TableViewDelegate,
                                   public AlertViewDelegate,
                                   public OnOffBaseCellDelegate,
                                   public SliderBaseCellDataDelegate {
public:
  enum Row : long {
    kNameRow,
    kTimeRow,
    kRepeatRow,
    kSoundRow,
    kSnoozeRow,
    kVolumeRow,
    kVolumeRampRow,
    kVolumeFixRow,
    kVibrationRow,
    kShakeRow,
    kRowCount
  };
  static constexpr long kLeaveAlertTag = 9999;

  ~AlarmSettingViewController() override;
  // The dictionary edited and the uid of the stored alarm (empty for a new one).
  void initWithAlarmDictonary_withAlarmUid(const Value &dictionary, const std::string &uid);
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void createAlarmSettingView();

  // The value shown at the right of a row.
  std::string valueTextOfRow(long row) const;

  void onOffBaseCellButtonClickWithIndexPath_withState(const IndexPath &ip, bool state) override;
  void sliderBaseCellChangedData(float value) override;
  void alertMessageVolumeMode();
  void saveBtnPressed(const Ref<Object> &sender);
  void backBtnPressed(const Ref<Object> &sender) override;
  void alertView_clickedButtonAtIndex(const Ref<AlertView> &alert, long index) override;
  void doSaveAlarm();
  void doNotSaveAlarm();

  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override { return kRowCount; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;

  const std::string &strAlarmUid() const { return strAlarmUid_; }
  Ref<TableView> dataTableView() const { return dataTableView_; }

private:
  // The screen a row opens (null for the slider and switch rows).
  Ref<ViewController> subScreenOfRow(long row);
  std::string strAlarmUid_;
  Value cellTitleData_;
  Ref<TableView> dataTableView_;
  std::recursive_mutex saveLock_;
};
