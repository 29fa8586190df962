// The ringing screen: a full-screen view over the main screen while an alarm or a snooze rings.
// It loads the ringing row into a snapshot and notes the ring in the ring log; one second later
// it builds its content (VAlarmOnView) and the ringing control (CAlarmOnControl), which starts
// the sound. Snooze and stop slide the buttons away and end the ring 0.35 s later, after which the
// screen hands itself back to the watcher.
//
// From the keyboard: Space (or S) snoozes where snooze is offered, Return stops where no shakes
// are still to do; with shakes to do no key stops the ring. The ring's desktop notification
// offers the same (attentionActions).
//
// A screen taken away before its set-up ran never sets up: its pending set-up, and the control's
// timers, are cancelled when it is taken away or goes. Main thread only.
#pragma once

#include "Classes/alarm/CAlarmOnControl.h"
#include "Classes/alarm/VAlarmOnView.h"
#include "Platform/device/Application.h"
#include "Platform/ui/View.h"

#include <mutex>
#include <string>

class AlarmData;

class CAlarmOnViewControl_iPhone : public View, public VAlarmOnViewDelegate, public CAlarmOnControlDelegate {
public:
  ~CAlarmOnViewControl_iPhone() override;

  void initWithAlarmUID(const std::string &uid);
  void initWithSnoozeUID(const std::string &uid);

  void initiailzeAlarmOnView();
  void makeAlarmControl();
  void subviewsCreate();
  void subviewsMakeUp();
  void doCloseAlarmOnView();
  void dismissAlarmOnView();
  void accessRemoveAlarmOnViewiPhone();
  void accessVolumeNotification();

  void VAlarmOnView_snoozeBtnPressed(VAlarmOnView &view, const Ref<Button> &button) override;
  void VAlarmOnView_closeAlarmButtonPressed(VAlarmOnView &view, const Ref<Button> &button) override;
  void CAlarmOnControl_currentShakeCount(CAlarmOnControl &control, unsigned long count) override;
  void CAlarmOnControlShakeModeCompleted() override;
  bool keyCommand_(const std::string &key) override;
  // What the ring's desktop notification offers: "snooze" where snooze is offered, "stop" once
  // no shakes are to do.
  std::vector<Application::AttentionAction> attentionActions();

  long alarmMode() const { return alarmMode_; }
  const Ref<AlarmData> &alarmData() const { return alarmData_; }
  const Ref<VAlarmOnView> &alarmOnView() const { return alarmOnView_; }
  const Ref<CAlarmOnControl> &alarmControl() const { return alarmControl_; }
  bool isClosing() const { return closing_; }
  bool snoozeOffered() const;
  bool stopOffered() const { return shakeGoal_ == 0 || shakesDone_; }

private:
  void initWithUID(const std::string &uid, long mode);

  long alarmMode_ = 0;
  Ref<AlarmData> alarmData_;
  Ref<VAlarmOnView> alarmOnView_;
  Ref<CAlarmOnControl> alarmControl_;
  unsigned long shakeGoal_ = 0;
  bool closing_ = false;
  bool shakesDone_ = false;
  bool removed_ = false;
  // Target of the screen's delayed performs.
  Ref<Object> token_ = make<Object>();
  // The control object's lock, held around the snooze registration and the start of the close.
  std::recursive_mutex controlLock_;
};
