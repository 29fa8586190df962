/*
 * Records a take, plays it back and lists it under a name. Start waits a short delay, then the
 * recorder runs while a timer shows the elapsed time; finish brings up the play and save buttons;
 * save enters the name and file in the record list and pops the screen. One label timer serves
 * both recording and playback, and the delayed calls share token_, so they can be cancelled
 * together. isSaving_ decides whether leaving the screen keeps the take or deletes it.
 */
#include "Classes/settings/AlarmSetRecordViewController.h"

#include "Classes/alarm/AudioSessionControlTower.h"
#include "Classes/alarm/AvRecorder.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"

namespace {
// Minutes are not carried into hours: 75 gives "01:15" and 3725 gives "62:05".
std::string minutesSeconds(long seconds) { return strFormat("%02d:%02d", seconds / 60, seconds % 60); }
} // namespace

// After a save, viewWillDisappear returns before it stops the label timer, so a timer still
// repeating from playback is ended here. The closures hold the screen weakly, but the timer itself
// would go on firing.
AlarmSetRecordViewController::~AlarmSetRecordViewController() {
  RunLoop::main().cancelPreviousPerformRequests(token_.get());
  if (labelTimer_)
    labelTimer_->invalidate();
}

void AlarmSetRecordViewController::initWithDictionary_withMode(const Value &dictionary, char mode) {
  initWithAlarmDictonary(dictionary);
  // Mode 'a' selects the alarm's entry; any other character selects the timer's.
  strKey_ = mode == 'a' ? "alarmSoundName" : "timerSoundName";
}

void AlarmSetRecordViewController::loadView() {
  loadBaseView();
  roundImgView01_ = createBackgroundView_withLocY(10, 10);
  roundImgView02_ = createBackgroundView_withLocY(10, 70);
  setNavTitleText(LS("ADDALARMSOUND_TABLEVIEW_CELL_RECORD"));
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  createRecordViews();
  isSaving_ = false;
  recorder_ = make<AvRecorder>();
}

Ref<ImageView> AlarmSetRecordViewController::createBackgroundView_withLocY(double x, double y) {
  return SettingsAppearance::addRoundBackgroundView(view(), x, y);
}

void AlarmSetRecordViewController::createRecordViews() {
  textField_ = make<TextField>();
  textField_->initWithFrame(Rect{18, 11, 290, 42});
  // The proposed name is only a placeholder; saveToRecordFileList falls back to it when the field
  // is left empty.
  textField_->setPlaceholder(getNewRecordName());
  textField_->setReturnKeyType(ReturnKeyType::Default);
  textField_->setKeyboardAppearance(KeyboardAppearance::Alert);
  textField_->setClearButtonMode(TextFieldViewMode::Always);
  textField_->setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
  textField_->setTextColor(Color::lightGray());
  textField_->setBackgroundColor(Color::clear());
  textField_->setDelegate(self<AlarmSetRecordViewController>());
  view()->addSubview(textField_);
  textField_->becomeFirstResponder();

  timeLabel_ = SettingsAppearance::cellLabel("HelveticaNeue-Bold", 17);
  timeLabel_->setFrame(Rect{18, 72, 290, 42});
  timeLabel_->setTextAlignment(TextAlignment::Center);
  timeLabel_->setText("00:00");
  view()->addSubview(timeLabel_);

  createRecordStartButton();
}

// The button takes its size from the background picture, so without a picture it is zero by zero
// and cannot be tapped. An empty selected name leaves out the selected picture. The action is a
// member pointer called through a weak reference, so the closure does not keep the screen alive.
Ref<Button>
AlarmSetRecordViewController::makeButton(const std::string &background, const std::string &selected,
                                         const std::string &titleKey, double x, const std::string &selector,
                                         void (AlarmSetRecordViewController::*action)(const Ref<Object> &)) {
  auto image = Image::imageNamed(background);
  Size s = image ? image->size() : Size{0, 0};
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame(Rect{x, buttonLocY_, s.width, s.height});
  button->setBackgroundImage_forState(image, ControlStateNormal);
  if (!selected.empty())
    button->setBackgroundImage_forState(Image::imageNamed(selected), ControlStateSelected);
  button->setTitle_forState(LS(titleKey), ControlStateNormal);
  button->titleLabel()->setFont(Font::fontWithName("Helvetica-Bold", 16));
  Weak<AlarmSetRecordViewController> weak = self<AlarmSetRecordViewController>();
  button->addTarget(
      self<AlarmSetRecordViewController>(), selector,
      [weak, action](const Ref<Object> &sender) {
        if (auto me = weak.lock())
          ((*me).*action)(sender);
      },
      ControlEventTouchUpInside);
  view()->addSubview(button);
  return button;
}

void AlarmSetRecordViewController::createRecordStartButton() {
  startBtn_ =
      makeButton("images/record/btn_record.png", "images/record/btn_record_on.png",
                 "ADDALARMSOUNDRECORD_BUTTON_TITLE_RECORD_START", buttonLocX_,
                 "recordStartButtonPressed:", &AlarmSetRecordViewController::recordStartButtonPressed);
}

void AlarmSetRecordViewController::createRecordFinishButton() {
  finishBtn_ =
      makeButton("images/record/btn_finish.png", "images/record/btn_finish_on.png",
                 "ADDALARMSOUNDRECORD_BUTTON_TITLE_RECORD_STOP", buttonLocX_,
                 "recordFinishButtonPressed:", &AlarmSetRecordViewController::recordFinishButtonPressed);
}

void AlarmSetRecordViewController::createRecordPlayButton() {
  playBtn_ = makeButton("images/record/btn_play.png", "", "ADDALARMSOUNDRECORD_BUTTON_TITLE_RECORD_PLAY",
                        buttonLocX_,
                        "recordPlayButtonPressed:", &AlarmSetRecordViewController::recordPlayButtonPressed);
}

void AlarmSetRecordViewController::createRecordSaveButton() {
  // Save stands 10 points to the right of play, so play has to be created first: if play is 140
  // wide, save starts at buttonLocX_ + 150.
  double playWidth = playBtn_ ? playBtn_->frame().width() : 0;
  saveBtn_ = makeButton("images/record/btn_save.png", "", "ADDALARMSOUNDRECORD_BUTTON_TITLE_RECORD_SAVE",
                        buttonLocX_ + playWidth + 10,
                        "recordSaveButtonPressed:", &AlarmSetRecordViewController::recordSaveButtonPressed);
}

// Collects the names of the recordings already listed, item 0 of each entry as
// saveToRecordFileList writes it, and passes them with the default name to BaseCommon, which
// returns the name to propose.
std::string AlarmSetRecordViewController::getNewRecordName() const {
  Value names = Value::array();
  Value list = DataManager::getRecordListFile();
  for (const Value &entry : list.arrayRef())
    for (const std::string &key : entry.keys())
      names.append(entry.get(key).at(0));
  return BaseCommon::getNewIndex_withData(LS("ADDALARMSOUNDRECORD_DEFAULT_FIRST_RECORD_NAME"), names);
}

void AlarmSetRecordViewController::stopLabelTimer() {
  if (labelTimer_)
    labelTimer_->invalidate();
  labelTimer_ = nullptr;
}

void AlarmSetRecordViewController::startLabelTimer(double interval, const std::string &selector,
                                                   void (AlarmSetRecordViewController::*tick)()) {
  // Only one timer may write to timeLabel_, so starting one ends the one before, also when play is
  // tapped again during playback.
  stopLabelTimer();
  Weak<AlarmSetRecordViewController> weak = self<AlarmSetRecordViewController>();
  labelTimer_ = Timer::scheduledTimer(
      interval, token_, selector,
      [weak, tick] {
        if (auto me = weak.lock())
          ((*me).*tick)();
      },
      true);
}

void AlarmSetRecordViewController::recordStartButtonPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  startBtn_->setHidden(true);
  createRecordFinishButton();
  startPending_ = true;
  Weak<AlarmSetRecordViewController> weak = self<AlarmSetRecordViewController>();
  // The finish button is already on screen during this wait, so finish can be pressed before
  // startRecord runs; the selector name is what lets it cancel just this call.
  RunLoop::main().performAfter(kStartDelay, token_, "startRecord", [weak] {
    if (auto me = weak.lock())
      me->startRecord();
  });
}

void AlarmSetRecordViewController::startRecord() {
  startPending_ = false;
  recorder_->startRecorder();
  // The name stays empty until recording has been started, which is how saveToRecordFileList knows
  // that there is no take.
  strRecordFileName_ = recorder_->getNewRecordFileName();
  startLabelTimer(1.0, "doRecording", &AlarmSetRecordViewController::doRecording);
}

void AlarmSetRecordViewController::doRecording() {
  // Cut to whole seconds: 61.9 shows as "01:01".
  timeLabel_->setText(minutesSeconds(long(recorder_->getCurrentRecordingTime())));
}

void AlarmSetRecordViewController::recordFinishButtonPressed(const Ref<Object> &) {
  // Finish before the start came: the start is cancelled and nothing records.
  RunLoop::main().cancelPreviousPerformRequests(token_.get(), "startRecord");
  startPending_ = false;
  finishBtn_->setHidden(true);
  recorder_->stopRecorder();
  stopLabelTimer();
  createRecordPlayButton();
  createRecordSaveButton();
  // Comes after the recorder has stopped and before the click, which the other button handlers
  // make first.
  AudioSessionControlTower::sharedAudioSessionControlTower()->baseAudioSession();
  SettingsAppearance::click();
}

void AlarmSetRecordViewController::recordPlayButtonPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  Weak<AlarmSetRecordViewController> weak = self<AlarmSetRecordViewController>();
  RunLoop::main().performAfter(kPlayDelay, token_, "afterClickSoundPlaying", [weak] {
    if (auto me = weak.lock())
      me->afterClickSoundPlaying();
  });
}

void AlarmSetRecordViewController::afterClickSoundPlaying() {
  // The first tick cannot run until this method has returned to the run loop, so the preview has
  // been requested by the time doPlaying asks for its position.
  startLabelTimer(0.1, "doPlaying", &AlarmSetRecordViewController::doPlaying);
  ShakeSoundPlayer::recordPreSoundPlayer(strRecordFileName_);
}

void AlarmSetRecordViewController::doPlaying() {
  long total = long(ShakeSoundPlayer::getTotalTime());
  float position = ShakeSoundPlayer::getCurrentPlayTime();
  long current = long(position);
  // A position of exactly 0 is taken as the end of playback: the ticks stop and the label shows
  // the length alone. During playback, 3.7 of 12.4 seconds reads "00:03 / 00:12".
  if (position == 0) {
    stopLabelTimer();
    timeLabel_->setText(minutesSeconds(total));
    return;
  }
  timeLabel_->setText(minutesSeconds(current) + " / " + minutesSeconds(total));
}

void AlarmSetRecordViewController::recordSaveButtonPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  // Set before the pop, because viewWillDisappear checks it and would otherwise delete the file
  // that was just listed.
  isSaving_ = true;
  if (!saveToRecordFileList()) {
    // Not listed: the take stays on this screen, to be saved again or left (which deletes it).
    isSaving_ = false;
    return;
  }
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

bool AlarmSetRecordViewController::saveToRecordFileList() {
  // Finish came before recording began, so there is nothing to list; true lets the caller close
  // the screen.
  if (strRecordFileName_.empty())
    return true;
  auto tell = [](const std::string &title, const std::string &message, const std::string &button) {
    auto alert = make<AlertView>();
    alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(title, message, nullptr, button,
                                                                              {});
    alert->show();
  };
  if (!recorder_->recordedSound()) {
    // Only silence came in (no microphone): nothing to ring with, so nothing is kept.
    recorder_->removeToRecordingFile();
    strRecordFileName_.clear();
    tell(LS("ADDALARMSOUNDRECORD_ALERTVIEW_NOTHING_RECORDED_TITLE"),
         LS("ADDALARMSOUNDRECORD_ALERTVIEW_NOTHING_RECORDED_MESSAGE"),
         LS("ADDALARMSOUNDRECORD_ALERTVIEW_RECORDFILE_SAVED_BUTTON_OK"));
    // True although nothing was listed, so that the screen closes. The file is already removed,
    // and isSaving_ is still set, so viewWillDisappear does not remove it again.
    return true;
  }
  std::string name = textField_->text().empty() ? textField_->placeholder() : textField_->text();
  // The order matters: getNewRecordName reads the name from item 0. An empty key coming back is
  // treated as a failed save.
  std::string key = DataManager::saveToRecordListFile(Value::array({name, strRecordFileName_}));
  if (key.empty()) {
    tell(LS("ALERTVIEW_RECORDING_NOT_SAVED_TITLE"), LS("ALERTVIEW_RECORDING_NOT_SAVED_MESSAGE"),
         LS("ALERTVIEW_BUTTON_OK"));
    return false;
  }
  // A take whose file stopped growing (a full disk) is saved as far as it got, and the user hears so.
  tell(LS("ADDALARMSOUNDRECORD_ALERTVIEW_RECORDFILE_SAVED_TITLE"),
       recorder_->isTakeCutShort() ? LS("ADDALARMSOUNDRECORD_ALERTVIEW_RECORDFILE_CUT_SHORT") : "",
       LS("ADDALARMSOUNDRECORD_ALERTVIEW_RECORDFILE_SAVED_BUTTON_OK"));
  return true;
}

void AlarmSetRecordViewController::viewWillDisappear(bool animated) {
  AlarmBaseViewController::viewWillDisappear(animated);
  // A start still waiting would record with no screen to finish it.
  RunLoop::main().cancelPreviousPerformRequests(token_.get(), "startRecord");
  startPending_ = false;
  // Once the save has gone through, the file belongs to the record list and must stay.
  if (isSaving_)
    return;
  // The recorder is stopped before its file is removed, so that it is not still writing to the
  // take being discarded.
  recorder_->stopRecorder();
  stopLabelTimer();
  recorder_->removeToRecordingFile();
}
