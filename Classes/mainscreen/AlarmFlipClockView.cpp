#include "AlarmFlipClockView.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/mainscreen/FlipView.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

#include <cstdio>

namespace {

const char *const kFolder = "images/alarmflip";

std::string cardName(unsigned n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "m_%02u@2x.png", n);
  return buf;
}

Size cardSize() {
  Ref<Image> size = Image::imageWithContentsOfFile(Bundle::resourcePath() + "/images/alarmflip/m_01.png");
  return size ? size->size() : Size{128, 96};
}

} // namespace

std::vector<std::string> AlarmFlipClockView::hourImages(bool twentyFourHour) {
  std::vector<std::string> v;
  if (twentyFourHour) {
    for (unsigned h = 0; h < 24; ++h)
      v.push_back(cardName(h));
  } else {
    v.push_back(cardName(12));
    for (unsigned h = 1; h < 12; ++h)
      v.push_back(cardName(h));
  }
  return v;
}

std::vector<std::string> AlarmFlipClockView::minuteImages() {
  std::vector<std::string> v;
  for (unsigned m = 0; m < 60; ++m)
    v.push_back(cardName(m));
  return v;
}

AlarmFlipClockView::~AlarmFlipClockView() {
  timerOn_ = false;
  NotificationCenter::defaultCenter().removeObserver(this);
  if (flipTimer_)
    flipTimer_->invalidate();
}

void AlarmFlipClockView::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  Weak<AlarmFlipClockView> weak = self<AlarmFlipClockView>();
  NotificationCenter::defaultCenter().addObserver(this, kApplicationWillEnterForegroundNotification,
                                                  [weak](const Notification &) {
                                                    if (auto clock = weak.lock())
                                                      clock->doChangeFlipClock();
                                                  });
  makeUpMainFlipClock();
}

void AlarmFlipClockView::cancelAlarmFlipClock() {
  if (flipTimer_)
    flipTimer_->invalidate();
  flipTimer_.reset();
}

void AlarmFlipClockView::pauseFlipClock() { cancelAlarmFlipClock(); }

void AlarmFlipClockView::restartFlipClock() { startTimer(); }

void AlarmFlipClockView::doChangeFlipClock() {
  for (Ref<View> v : {Ref<View>(flipHourView_), Ref<View>(flipMinView_), Ref<View>(ampmView_)})
    if (v)
      v->removeFromSuperview();
  flipHourView_.reset();
  flipMinView_.reset();
  ampmView_.reset();
  makeUpMainFlipClock();
}

void AlarmFlipClockView::makeUpMainFlipClock() {
  initializeDate();
  createFlipClockBackground();
  createFlipClockHour();
  createFlipClockMin();
  if (!NSDateModule::timeIs24HourFormat())
    makeUpAmPmClock(hour_);
  timerOn_ = true;
  startTimer();
}

void AlarmFlipClockView::startTimer() {
  cancelAlarmFlipClock();
  flipTimer_ = Timer::scheduledTimer(
      1.0, self<AlarmFlipClockView>(), "flipClock:",
      [](Timer &t) {
        if (auto clock = std::dynamic_pointer_cast<AlarmFlipClockView>(t.target()))
          clock->flipClock();
      },
      true);
}

void AlarmFlipClockView::initializeDate() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
  hour_ = unsigned(c.hour);
  min_ = unsigned(c.minute);
}

void AlarmFlipClockView::createFlipClockBackground() {
  if (!background_) {
    Ref<Image> picture = Image::imageNamed("images/alarmflip/bg_flip.jpg");
    background_ = make<ImageView>();
    background_->initWithImage(picture);
    background_->setFrame(Rect{{0, 0}, picture ? picture->size() : Size{}});
    addSubview(background_);
  }
  if (!ampmView_) {
    ampmView_ = make<ImageView>();
    ampmView_->initWithFrame(Rect{});
    ampmView_->setHidden(true);
    insertSubview_aboveSubview(ampmView_, background_);
  }
}

void AlarmFlipClockView::createFlipClockHour() {
  Size s = cardSize();
  flipHourView_ = make<FlipView>();
  flipHourView_->initWithFrame_withImgPath(Rect{{14, 23}, s}, kFolder);
  flipHourView_->setCurrentImgIndex(hour_);
  flipHourView_->makeUpFlipView(hourImages(NSDateModule::timeIs24HourFormat()));
  addSubview(flipHourView_);
}

void AlarmFlipClockView::createFlipClockMin() {
  Size s = cardSize();
  flipMinView_ = make<FlipView>();
  flipMinView_->initWithFrame_withImgPath(Rect{{157, 23}, s}, kFolder);
  flipMinView_->setCurrentImgIndex(min_);
  flipMinView_->makeUpFlipView(minuteImages());
  addSubview(flipMinView_);
}

void AlarmFlipClockView::makeUpAmPmClock(unsigned hour) {
  if (!ampmView_)
    return;
  std::string name =
      NSDateModule::getAMPMState(long(hour)) == "AM" ? "images/alarmflip/am.png" : "images/alarmflip/pm.png";
  Ref<Image> picture = Image::imageNamed(name);
  ampmView_->setImage(picture);
  ampmView_->setFrame(Rect{{260, 8}, picture ? picture->size() : Size{}});
  ampmView_->setHidden(false);
}

void AlarmFlipClockView::flipClock() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
  if (unsigned(c.hour) != hour_) {
    if (flipHourView_)
      flipHourView_->flip();
    hour_ = unsigned(c.hour);
    if (!NSDateModule::timeIs24HourFormat())
      makeUpAmPmClock(hour_);
  }
  if (unsigned(c.minute) != min_) {
    if (flipMinView_)
      flipMinView_->flip();
    min_ = unsigned(c.minute);
  }
}
