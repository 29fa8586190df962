// The sleep-timer tab of the settings: the timer's sound, duration, volume and fade-out as rows,
// a start/stop button, the time left while the timer runs (refreshed every second) and a guide.
// The sound and duration rows open their screens, the fade-out row the shared choice screen, all
// pushed over the settings tabs with this screen's sleep-timer dictionary.
#pragma once

#include "Classes/alarm/TimerManager.h"
#include "Classes/settings/ImageBaseCell.h"
#include "Classes/settings/SliderBaseCell.h"
#include "Platform/base/Value.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/ViewController.h"

class Button;
class ImageView;
class Label;
class MainViewController;
class SystemMusicPlayer;
class Timer;
struct Notification;

// A row with an icon, a bold title and its value at the right.
class TimerMainCell : public ImageBaseCell {
public:
  // The cell with gray selection, the base cell's views and the value label (Helvetica 17,
  // secondary colour, right-aligned, shrinking to 6).
  void initWithTimer_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  void createBaseCell() override;
  void makeUpRightTextLabel_withFrame(const std::string &text, const Rect &frame);
  // The value runs from the title's width + 10 to the content's right edge.
  void layoutSubviews() override;
  Ref<Label> rightTextLabel() const { return rightTextLabel_; }

private:
  Ref<Label> rightTextLabel_;
};

// The volume row: an icon, a bold title and the slider at the right.
class TimerSliderCell : public SliderBaseCell {
public:
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  void makeUpBaseImageView(const std::string &imageName);
  void makeUpTitleLabel(const std::string &text);
  Ref<ImageView> baseImgView() const { return baseImgView_; }

private:
  Ref<ImageView> baseImgView_;
};

class TimerViewController : public ViewController,
                            public TableViewDataSource,
                            public TableViewDelegate,
                            public TimerManagerDelegate,
                            public SliderBaseCellDataDelegate {
public:
  static constexpr double kNoticeBoardHeight = 70;
  enum Row : long { kSoundRow, kDurationRow, kVolumeRow, kFadeRow, kRowCount };

  ~TimerViewController() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  // The running timer takes the sound chosen on the sound screen as soon as this screen shows.
  void checkChangeSoundMode();
  void dataReload();
  // The system volume moved: the volume slider follows.
  void controlMainVolume();
  void timerNotification(const Notification &n);
  void createTimerViews();
  void fitTableAboveTheTabBar();
  void createLeftTimeCheckTimer();
  void makeUpLeftTimeLabel();
  void makeUpWhenStopTimer();
  void changeStartEndButtonState(bool running);
  void startEndButtonPressed();
  void startTimer();
  void finishTimer();
  void sliderBaseCellChangedData(float value) override;
  void timerManagerClickConnectToWifi() override;
  void setNavTitleText(const std::string &text);
  void confirmBtnPressed(const Ref<Object> &sender);
  void createTableView();
  void setNavRightDisMissButton();
  void createBackgroundView();

  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override { return kRowCount; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;

  // The screen that closes the settings tabs (the main screen).
  Ref<MainViewController> modalDelegate() const { return modalDelegate_.lock(); }
  void setModalDelegate(const Ref<MainViewController> &d) { modalDelegate_ = d; }
  const Value &timerDic() const { return timerDic_; }
  Ref<TableView> dataTableView() const { return dataTableView_; }
  Ref<View> textFootView() const { return textFootView_; }
  Ref<Label> leftTimeLabel() const { return leftTimeLabel_; }
  Ref<Button> startEndButton() const { return startEndButton_; }
  Ref<Timer> leftTimeChecker() const { return leftTimeChecker_; }

private:
  // The view the radio's connecting overlay uses: the tab bar's superview.
  Ref<View> overlayView();
  void styleStartEndButton(bool running);
  Ref<SystemMusicPlayer> musicPlayer_;
  Value timerDic_;
  Ref<TableView> dataTableView_;
  std::string currentSoundName_;
  Ref<Label> leftTimeLabel_;
  Ref<ImageView> roundBgView_;
  Ref<View> timerView_;
  Ref<View> textFootView_;
  Ref<Button> startEndButton_;
  Ref<Timer> leftTimeChecker_;
  Weak<MainViewController> modalDelegate_;
  Weak<TimerManager> timerManager_;
  // The target of the refresh timer, which must not keep the screen alive.
  Ref<Object> token_ = make<Object>();
};
