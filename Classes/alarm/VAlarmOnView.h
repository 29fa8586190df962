// The content of the ringing screen: a flip clock, a snooze button with the snooze length, a
// stop button and, for shake-to-stop alarms, two shake buttons that cover snooze and stop until
// the device was shaken often enough. Laid out in fixed points from the top left.
//
// The ringing screen uses style 0, the full-screen layout with AlarmFlipClockView, on every device.
#pragma once

#include "Platform/ui/View.h"

#include <string>

class AlarmFlipClockView;
class Button;
class FlipHMView;
class Label;
class VAlarmOnView;

class VAlarmOnViewDelegate {
public:
  virtual ~VAlarmOnViewDelegate() = default;
  virtual void VAlarmOnView_snoozeBtnPressed(VAlarmOnView &view, const Ref<Button> &button) = 0;
  virtual void VAlarmOnView_closeAlarmButtonPressed(VAlarmOnView &view, const Ref<Button> &button) = 0;
};

class VAlarmOnView : public View {
public:
  static constexpr long kStylePhone = 0;

  ~VAlarmOnView() override;

  void initWithFrame_alarmStyle(const Rect &frame, long style);
  void createShakeButton();
  void layoutSubviews() override;
  void animationHideShakeButtons();
  void accessHideAnimationWithView_subtype(const Ref<View> &view, const std::string &subtype);
  void animationHideWithView_withSubType(const Ref<View> &view, const std::string &subtype);
  // Stops the clocks (their timers would otherwise keep them alive); the destructor calls it too.
  void cancelClocks();

  void snoozeBtnPressed(const Ref<Button> &button);
  void closeAlarmButtonPressed(const Ref<Button> &button);
  void shakeBottomBtnPressed(const Ref<Button> &button);

  long alarmStyle() const { return alarmStyle_; }
  void setAlarmViewDelegate(const Weak<VAlarmOnViewDelegate> &d) { alarmViewDelegate_ = d; }
  const Ref<Button> &snoozeBtn() const { return snoozeBtn_; }
  const Ref<Label> &snoozeLabel() const { return snoozeLabel_; }
  const Ref<Button> &closeBtn() const { return closeBtn_; }
  const Ref<AlarmFlipClockView> &filpiPhoneClock() const { return filpiPhoneClock_; }
  // Not used in this layout: it stays empty.
  const Ref<FlipHMView> &flipHMVClock() const { return flipHMVClock_; }
  const Ref<Button> &shakeTopBtn() const { return shakeTopBtn_; }
  const Ref<Label> &shakeTopLabel() const { return shakeTopLabel_; }
  const Ref<Button> &shakeBottomBtn() const { return shakeBottomBtn_; }
  const Ref<View> &backgroundView() const { return backgroundView_; }
  // The line that says the bundle is missing (null while it is there).
  const Ref<Label> &missingLabel() const { return missingLabel_; }
  // The view that shows the time.
  Ref<View> clockView() const;

private:
  void createiPhoneStyle();
  void layoutStyleiPhone();

  long alarmStyle_ = kStylePhone;
  Weak<VAlarmOnViewDelegate> alarmViewDelegate_;
  Ref<Button> snoozeBtn_;
  Ref<Label> snoozeLabel_;
  Ref<Button> closeBtn_;
  Ref<AlarmFlipClockView> filpiPhoneClock_;
  Ref<FlipHMView> flipHMVClock_;
  Ref<Button> shakeTopBtn_;
  Ref<Label> shakeTopLabel_;
  Ref<Button> shakeBottomBtn_;
  Ref<View> backgroundView_;
  Ref<Label> missingLabel_;
};
