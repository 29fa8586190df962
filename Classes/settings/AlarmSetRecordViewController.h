// The recorder: a name field, a time display and one row of buttons that follows the states
// ready (Record) -> waiting 0.7 s -> recording (Finish; the display counts seconds) ->
// recorded (Play and Save) -> playing (the display counts the playback) -> recorded. Save adds
// the recording under its name to the shared recordings list and leaves; leaving in any other
// way deletes the recording. A start still waiting when the screen goes, or when Finish comes
// first, is cancelled, so nothing records without the screen.
#pragma once

#include "Classes/settings/AlarmBaseViewController.h"
#include "Platform/ui/TextField.h"

class AvRecorder;
class Button;
class Label;
class Timer;

class AlarmSetRecordViewController : public AlarmBaseViewController, public TextFieldDelegate {
public:
  // The wait between the Record button's click and the start, so the click is not recorded.
  static constexpr double kStartDelay = 0.7;
  // The wait between the Play button's click and the playback.
  static constexpr double kPlayDelay = 1.0;

  ~AlarmSetRecordViewController() override;
  void initWithDictionary_withMode(const Value &dictionary, char mode);
  void loadView() override;
  void viewWillDisappear(bool animated) override;
  // The panel picture at (x, y) in its own size.
  Ref<ImageView> createBackgroundView_withLocY(double x, double y);
  void createRecordViews();
  void createRecordStartButton();
  void createRecordFinishButton();
  void createRecordPlayButton();
  void createRecordSaveButton();
  // The default name: the localised format filled with the smallest number no recording's name
  // has.
  std::string getNewRecordName() const;

  void recordStartButtonPressed(const Ref<Object> &sender);
  void startRecord();
  void doRecording();
  void recordFinishButtonPressed(const Ref<Object> &sender);
  void recordPlayButtonPressed(const Ref<Object> &sender);
  void afterClickSoundPlaying();
  void doPlaying();
  void recordSaveButtonPressed(const Ref<Object> &sender);
  // Lists the take under its name and says so; NO (and the user is told) when the list could
  // not be written.
  bool saveToRecordFileList();

  Ref<TextField> textField() const { return textField_; }
  Ref<Label> timeLabel() const { return timeLabel_; }
  Ref<Button> startBtn() const { return startBtn_; }
  Ref<Button> finishBtn() const { return finishBtn_; }
  Ref<Button> playBtn() const { return playBtn_; }
  Ref<Button> saveBtn() const { return saveBtn_; }
  Ref<AvRecorder> recorder() const { return recorder_; }
  const std::string &strRecordFileName() const { return strRecordFileName_; }
  const std::string &strKey() const { return strKey_; }
  bool isSaving() const { return isSaving_; }
  bool isStartPending() const { return startPending_; }

private:
  Ref<Button> makeButton(const std::string &background, const std::string &selected,
                         const std::string &titleKey, double x, const std::string &selector,
                         void (AlarmSetRecordViewController::*action)(const Ref<Object> &));
  void stopLabelTimer();
  void startLabelTimer(double interval, const std::string &selector,
                       void (AlarmSetRecordViewController::*tick)());

  Ref<TextField> textField_;
  Ref<Label> timeLabel_;
  Ref<Button> startBtn_, finishBtn_, playBtn_, saveBtn_;
  double buttonLocX_ = 10, buttonLocY_ = 130;
  Ref<AvRecorder> recorder_;
  Ref<Timer> labelTimer_;
  bool isSaving_ = false;
  bool startPending_ = false;
  std::string strKey_;
  std::string strRecordFileName_;
  Ref<ImageView> roundImgView01_, roundImgView02_;
  // The target of the screen's delayed performs and timers, which must not keep it alive.
  Ref<Object> token_ = make<Object>();
};
