/*
 * Runs the screen of one ringing alarm or snooze. It looks up the row for a uid, copies it into a
 * snapshot and shows the clock and buttons; the control that makes the sound is created by a
 * delayed set-up call. Button presses, keys and notification actions go through the same two press
 * handlers. Closing marks the screen as closing, lets the animation run, then ends the control and
 * takes the view away. The delayed calls share token_, so cancelling on it drops whatever is still
 * waiting, while closing_ and removed_ stop a late set-up.
 */
#include "CAlarmOnViewControl_iPhone.h"

#include "AlarmData.h"
#include "AlarmManager.h"
#include "DeviceObject.h"
#include "ShakeSoundPlayer.h"

#include "Classes/alarm/Alarm.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/DebugControlTower.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Screen.h"

#include <cstdlib>

namespace {

// Text counts by its leading number, so "300" gives 300 and "2,4" gives 2. Nil, or text that
// starts with no number, gives 0, which the callers here take as "no snooze" or "no shaking".
long alarmInteger(const Value &v) {
  if (v.type() == Value::Type::String)
    return std::strtol(v.stringValue().c_str(), nullptr, 10);
  return v.isNil() ? 0 : long(v.intValue());
}

std::string valueText(const Value &v) { return v.isNil() ? std::string() : v.description(); }

} // namespace

// Only this screen's own delayed calls hang on token_; the control keeps a token of its own and
// cancels its calls itself.
CAlarmOnViewControl_iPhone::~CAlarmOnViewControl_iPhone() {
  RunLoop::main().cancelPreviousPerformRequests(token_.get());
  if (alarmOnView_)
    alarmOnView_->cancelClocks();
}

void CAlarmOnViewControl_iPhone::initWithAlarmUID(const std::string &uid) { initWithUID(uid, 0); }

void CAlarmOnViewControl_iPhone::initWithSnoozeUID(const std::string &uid) { initWithUID(uid, 1); }

// Mode 1 reads the Snooze entity, any other mode the Alarm entity. The mode also goes to the
// control, whose alarmOff deletes the row of a non-repeating snooze but only switches off a
// non-repeating alarm.
void CAlarmOnViewControl_iPhone::initWithUID(const std::string &given, long mode) {
  View::initWithFrame(Screen::mainScreen()->bounds());
  setBackgroundColor(Color::black());
  alarmMode_ = mode;
  // Everything from the first colon on is cut off: "abc:3" looks up "abc". Without a colon, find
  // gives npos and the whole text is kept.
  std::string uid = given.substr(0, given.find(':'));
  const char *entity = mode == 1 ? "Snooze" : "Alarm";
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
      entity, "uid", Value(uid));
  alarmData_ = make<AlarmData>();
  // When several rows share the uid, the last one counts. When there is none, the snapshot stays
  // empty and the ring still goes ahead: the control answers an empty sound mode with its fallback
  // sound.
  Ref<ManagedObject> row = rows && !rows->empty() ? rows->back() : nullptr;
  if (row) {
    if (mode == 1)
      alarmData_->initWithSnooze(row);
    else
      alarmData_->initWithAlarm(row);
  } else {
    Log::line("CAlarmOnViewControl no " + std::string(entity) + " row for " + uid);
  }

  auto log = DebugControlTower::sharedDebugControlTower();
  if (mode == 0) {
    log->setIsSnoozeModeOn(false);
    log->setParamAlarmOnMode();
    log->setParamAlarmCurrentDate(Clock::now());
    // Missing values become empty text, so a ring without its row logs just a colon and a space
    // here.
    log->setParamAlarmDate(valueText(alarmData_->timeHour) + ":" + valueText(alarmData_->timeMin) + " " +
                           valueText(alarmData_->timeAMPM));
    log->setParamAlarmType(alarmData_->soundMode.isNil() ? "" : alarmData_->soundMode.stringValue());
  } else {
    log->setIsSnoozeModeOn(true);
  }

  // The screen shows its clock and buttons at once; the sound starts a second later.
  shakeGoal_ = static_cast<unsigned long>(std::max(0L, alarmInteger(alarmData_->shakeCount)));
  // The shake goal has to be known by now, because it decides whether the shake button is created
  // and what its title says.
  subviewsCreate();
  subviewsMakeUp();
  Weak<CAlarmOnViewControl_iPhone> weak = self<CAlarmOnViewControl_iPhone>();
  RunLoop::main().performAfter(1.0, token_, "initiailzeAlarmOnView", [weak] {
    if (auto me = weak.lock())
      me->initiailzeAlarmOnView();
  });
}

void CAlarmOnViewControl_iPhone::initiailzeAlarmOnView() {
  // Stopped meanwhile: the ring is over before it began.
  if (removed_ || closing_)
    return;
  // The views normally exist already and are not built twice; the call after it only writes the
  // titles again.
  subviewsCreate();
  subviewsMakeUp();
  makeAlarmControl();
  alarmControl_->alarmOn();
  if (shakeGoal_ != 0) {
    // The delegate is set before shakeOn, which resets the count to 0 and starts listening, so the
    // first counted shake already reaches this screen.
    alarmControl_->setAlarmCtlDelegate(
        Weak<CAlarmOnControlDelegate>(Ref<CAlarmOnControlDelegate>(self<CAlarmOnViewControl_iPhone>())));
    alarmControl_->shakeOn();
  }
}

// Safe to call repeatedly: the first call makes the control, later ones keep it. Making it starts
// no sound; that takes alarmOn.
void CAlarmOnViewControl_iPhone::makeAlarmControl() {
  if (alarmControl_)
    return;
  alarmControl_ = make<CAlarmOnControl>();
  alarmControl_->initWithAlarmData_alarmMode(alarmData_, alarmMode_);
}

void CAlarmOnViewControl_iPhone::subviewsCreate() {
  if (alarmOnView_)
    return;
  // One layout on every device: the full-screen style with its flip clock.
  alarmOnView_ = make<VAlarmOnView>();
  alarmOnView_->initWithFrame_alarmStyle(Rect{0, 0, bounds().width(), bounds().height()},
                                         VAlarmOnView::kStylePhone);
  alarmOnView_->setAlarmViewDelegate(
      Weak<VAlarmOnViewDelegate>(Ref<VAlarmOnViewDelegate>(self<CAlarmOnViewControl_iPhone>())));
  if (alarmInteger(alarmData_->snooze) == 0) {
    alarmOnView_->snoozeBtn()->setHidden(true);
    alarmOnView_->snoozeLabel()->setHidden(true);
  }
  if (shakeGoal_ != 0)
    alarmOnView_->createShakeButton();
  addSubview(alarmOnView_);
}

void CAlarmOnViewControl_iPhone::subviewsMakeUp() {
  alarmOnView_->snoozeLabel()->setText(Alarm_Common::getStringForAlarmSnoozeButton(alarmData_->snooze));
  if (shakeGoal_ != 0 && alarmOnView_->shakeBottomBtn())
    alarmOnView_->shakeBottomBtn()->setTitle_forState(
        strFormat(LSOr("ALARMING_SHAKINGOFF_REMAIN_NUMBER", "%d shakes to go"), long(shakeGoal_)),
        ControlStateNormal);
}

// Until the set-up has made the control, a snooze press does nothing and the screen stays. The
// lock is recursive, so the handler can hold it through the close.
void CAlarmOnViewControl_iPhone::VAlarmOnView_snoozeBtnPressed(VAlarmOnView &, const Ref<Button> &) {
  std::lock_guard<std::recursive_mutex> guard(controlLock_);
  if (closing_ || !alarmControl_)
    return;
  alarmControl_->registSnooze();
  doCloseAlarmOnView();
}

void CAlarmOnViewControl_iPhone::VAlarmOnView_closeAlarmButtonPressed(VAlarmOnView &, const Ref<Button> &) {
  std::lock_guard<std::recursive_mutex> guard(controlLock_);
  doCloseAlarmOnView();
}

void CAlarmOnViewControl_iPhone::doCloseAlarmOnView() {
  // A second press while the buttons slide away would end the ring twice.
  if (closing_)
    return;
  closing_ = true;
  // The main screen shows through while the buttons and the clock slide away.
  setBackgroundColor(Color::clear());
  alarmOnView_->accessHideAnimationWithView_subtype(alarmOnView_->snoozeBtn(), "fromTop");
  alarmOnView_->accessHideAnimationWithView_subtype(alarmOnView_->closeBtn(), "fromBottom");
  alarmOnView_->accessHideAnimationWithView_subtype(alarmOnView_->clockView(), "fromTop");
  // A Stop before the set-up ran still ends the alarm (its state, a one-time alarm turned off):
  // the control is made for that, and the set-up never runs.
  makeAlarmControl();
  Ref<CAlarmOnControl> control = alarmControl_;
  Weak<CAlarmOnViewControl_iPhone> weak = self<CAlarmOnViewControl_iPhone>();
  // Queued ahead of the dismissal because dismissAlarmOnView cancels everything on token_ and
  // would drop an alarmOff still waiting. The 0.35 s leave the sliding views time to move.
  RunLoop::main().performAfter(0.35, token_, "alarmOff", [control] { control->alarmOff(); });
  RunLoop::main().performAfter(0.35, token_, "dismissAlarmOnView", [weak] {
    if (auto me = weak.lock())
      me->dismissAlarmOnView();
  });
}

void CAlarmOnViewControl_iPhone::dismissAlarmOnView() {
  removed_ = true;
  RunLoop::main().cancelPreviousPerformRequests(token_.get());
  if (alarmOnView_)
    alarmOnView_->cancelClocks();
  // Leaving the watcher or the superview may release the last reference, so this one keeps the
  // object alive until the method returns.
  Ref<CAlarmOnViewControl_iPhone> keep = self<CAlarmOnViewControl_iPhone>();
  auto watcher = AlarmManager::sharedAlarmManager();
  if (watcher->ringingView().get() == this)
    watcher->removeShowAlarmOnview();
  else
    removeFromSuperview(); // already let go by the watcher (a new ring replaces this one)
}

// Ends the ring at once, without the sliding animation. Cancelling also drops an alarmOff queued
// by a close in progress, which is why it is called directly; a control that has already ended
// ignores the call.
void CAlarmOnViewControl_iPhone::accessRemoveAlarmOnViewiPhone() {
  // Taken away before the set-up: the set-up must not run later and start a ring no screen
  // could stop.
  RunLoop::main().cancelPreviousPerformRequests(token_.get());
  if (alarmControl_)
    alarmControl_->alarmOff();
  dismissAlarmOnView();
}

void CAlarmOnViewControl_iPhone::accessVolumeNotification() {
  if (alarmControl_)
    alarmControl_->accessAlarmControlVolumeNotification();
}

// Called for each shake that does not hit the goal: with a goal of 5, the second shake shows 3 to
// go.
void CAlarmOnViewControl_iPhone::CAlarmOnControl_currentShakeCount(CAlarmOnControl &, unsigned long count) {
  ShakeSoundPlayer::soundPlayerShakeSoundEffect();
  if (alarmOnView_ && alarmOnView_->shakeBottomBtn())
    alarmOnView_->shakeBottomBtn()->setTitle_forState(
        strFormat(LSOr("ALARMING_SHAKINGOFF_REMAIN_NUMBER", "%d shakes to go"),
                  long(shakeGoal_) - long(count)),
        ControlStateNormal);
}

void CAlarmOnViewControl_iPhone::CAlarmOnControlShakeModeCompleted() {
  shakesDone_ = true;
  if (alarmOnView_)
    alarmOnView_->animationHideShakeButtons();
  // Stop is offered now: the ring's notification says so too.
  if (AlarmManager::sharedAlarmManager()->ringingView().get() == this)
    Application::shared().setUserAttentionActions(attentionActions());
}

bool CAlarmOnViewControl_iPhone::snoozeOffered() const { return alarmInteger(alarmData_->snooze) != 0; }

// Returns whether the key is used up, not whether it did something: Space with no snooze offered
// changes nothing and still returns true. Before the views exist no key is taken.
bool CAlarmOnViewControl_iPhone::keyCommand_(const std::string &key) {
  if (!alarmOnView_)
    return false;
  if ((key == " " || key == "s") && snoozeOffered()) {
    VAlarmOnView_snoozeBtnPressed(*alarmOnView_, alarmOnView_->snoozeBtn());
    return true;
  }
  if (key == "Return" && stopOffered()) {
    VAlarmOnView_closeAlarmButtonPressed(*alarmOnView_, alarmOnView_->closeBtn());
    return true;
  }
  // The ringing screen lies over everything: what it does not take goes no further.
  return key == " " || key == "s" || key == "Return";
}

// The list reflects what is offered at the moment of the call, so it has to be fetched again when
// that changes. The actions hold the screen weakly and do nothing once it is gone.
std::vector<Application::AttentionAction> CAlarmOnViewControl_iPhone::attentionActions() {
  Weak<CAlarmOnViewControl_iPhone> weak = self<CAlarmOnViewControl_iPhone>();
  std::vector<Application::AttentionAction> actions;
  if (snoozeOffered())
    actions.push_back({"snooze", LSOr("ALARMING_SNOOZE_ALARM", "Snooze"), [weak] {
                         if (auto me = weak.lock(); me && me->alarmOnView_)
                           me->VAlarmOnView_snoozeBtnPressed(*me->alarmOnView_,
                                                             me->alarmOnView_->snoozeBtn());
                       }});
  if (stopOffered())
    actions.push_back({"stop", LSOr("ALARMING_STOP_ALARM", "Stop"), [weak] {
                         if (auto me = weak.lock(); me && me->alarmOnView_)
                           me->VAlarmOnView_closeAlarmButtonPressed(*me->alarmOnView_,
                                                                    me->alarmOnView_->closeBtn());
                       }});
  return actions;
}
