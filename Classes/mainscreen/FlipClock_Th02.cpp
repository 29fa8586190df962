#include "Classes/mainscreen/FlipClock_Th02.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/mainscreen/FlipView.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

#include <cstdio>

namespace {

std::string minuteName(unsigned n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "m_%02u@2x.png", n);
  return buf;
}

} // namespace

std::vector<std::string> FlipClock_Th02::hourImages(bool twentyFourHour) {
  std::vector<std::string> v;
  if (twentyFourHour) {
    for (unsigned h = 0; h < 24; ++h)
      v.push_back(minuteName(h));
  } else {
    v.push_back(minuteName(12));
    for (unsigned h = 1; h < 12; ++h)
      v.push_back(minuteName(h));
  }
  return v;
}

std::vector<std::string> FlipClock_Th02::minuteImages() {
  std::vector<std::string> v;
  for (unsigned m = 0; m < 60; ++m)
    v.push_back(minuteName(m));
  return v;
}

std::vector<std::string> FlipClock_Th02::weekDayImages() {
  return {"day_sun@2x.png", "day_mon@2x.png", "day_tue@2x.png", "day_wed@2x.png",
          "day_thu@2x.png", "day_fri@2x.png", "day_sat@2x.png"};
}

FlipClock_Th02::~FlipClock_Th02() {
  timerOn_ = false;
  NotificationCenter::defaultCenter().removeObserver(this);
  if (flipTimer_)
    flipTimer_->invalidate();
}

void FlipClock_Th02::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  Weak<FlipClock_Th02> weak = self<FlipClock_Th02>();
  auto restart = [weak](const Notification &) {
    if (auto face = weak.lock())
      face->restartFlipClock();
  };
  auto &nc = NotificationCenter::defaultCenter();
  nc.addObserver(this, TimeZone::DidChangeNotification, restart);
  nc.addObserver(this, kApplicationWillEnterForegroundNotification, restart);
  makeUpMainFlipClock();
}

void FlipClock_Th02::initializeDate() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
  days_ = unsigned(c.weekday);
  hour_ = unsigned(c.hour);
  min_ = unsigned(c.minute);
}

void FlipClock_Th02::createFlipClockBackground() {
  if (!ampmView_) {
    ampmView_ = make<ImageView>();
    ampmView_->initWithFrame(Rect{});
    addSubview(ampmView_);
    ampmView_->setHidden(true);
  }
}

void FlipClock_Th02::createFlipClockWeekDays() {
  if (!flipDayView_) {
    // A theme without a "flip_clock" folder gives a card without pictures.
    std::string folder = ThemeImageManager::defaultThemeImageManager()->getPortraitImagePathWithUID("flip_clock");
    auto size = folder.empty() ? nullptr : Image::imageWithContentsOfFile(folder + "/day_fri.png");
    flipDayView_ = make<FlipView>();
    flipDayView_->initWithFrame_withImgPath(Rect{{22, 21}, size ? size->size() : Size{}}, folder);
    addSubview(flipDayView_);
  }
  flipDayView_->setCurrentImgIndex(days_ > 0 ? days_ - 1 : 0);
  flipDayView_->makeUpFlipView(weekDayImages());
}

void FlipClock_Th02::createFlipClockHour() {
  if (!flipHourView_) {
    auto size = Image::imageNamed("images/alarmflip/m_01.png");
    flipHourView_ = make<FlipView>();
    flipHourView_->initWithFrame_withImgPath(Rect{{21, 55}, size ? size->size() : Size{}}, "images/alarmflip");
    addSubview(flipHourView_);
  }
  flipHourView_->setCurrentImgIndex(hour_);
  flipHourView_->makeUpFlipView(hourImages(NSDateModule::timeIs24HourFormat()));
}

void FlipClock_Th02::createFlipClockMin() {
  if (!flipMinView_) {
    auto size = Image::imageNamed("images/alarmflip/m_01.png");
    flipMinView_ = make<FlipView>();
    flipMinView_->initWithFrame_withImgPath(Rect{{171, 55}, size ? size->size() : Size{}}, "images/alarmflip");
    addSubview(flipMinView_);
  }
  flipMinView_->setCurrentImgIndex(min_);
  flipMinView_->makeUpFlipView(minuteImages());
}

void FlipClock_Th02::makeUpAmPmClock(unsigned hour) {
  auto picture = Image::imageNamed(NSDateModule::getAMPMState(long(hour)) == "AM" ? "images/alarmflip/am.png"
                                                                                  : "images/alarmflip/pm.png");
  if (!ampmView_) {
    ampmView_ = make<ImageView>();
    ampmView_->initWithFrame(Rect{});
    addSubview(ampmView_);
  }
  ampmView_->setImage(picture);
  ampmView_->setFrame(Rect{{267, 37}, picture ? picture->size() : Size{}});
  ampmView_->setHidden(false);
}

void FlipClock_Th02::startTimer() {
  pauseFlipClock();
  flipTimer_ = Timer::scheduledTimer(
      1.0, self<FlipClock_Th02>(), "flipClock:", [](Timer &t) {
        if (auto face = std::dynamic_pointer_cast<FlipClock_Th02>(t.target()))
          face->flipClock();
      },
      true);
}

void FlipClock_Th02::makeUpMainFlipClock() {
  initializeDate();
  createFlipClockBackground();
  createFlipClockWeekDays();
  createFlipClockHour();
  createFlipClockMin();
  if (!NSDateModule::timeIs24HourFormat())
    makeUpAmPmClock(hour_);
  timerOn_ = true;
  startTimer();
}

void FlipClock_Th02::flipClock() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
  // A card whose value changed turns to it, however far it moved (a missed minute, a
  // daylight-saving jump).
  if (unsigned(c.hour) != hour_) {
    if (flipHourView_)
      flipHourView_->flipToImgIndex(unsigned(c.hour));
    hour_ = unsigned(c.hour);
    if (!NSDateModule::timeIs24HourFormat())
      makeUpAmPmClock(hour_);
  }
  if (unsigned(c.minute) != min_) {
    if (flipMinView_)
      flipMinView_->flipToImgIndex(unsigned(c.minute));
    min_ = unsigned(c.minute);
  }
  if (unsigned(c.weekday) != days_) {
    if (flipDayView_)
      flipDayView_->flipToImgIndex(unsigned(c.weekday - 1));
    days_ = unsigned(c.weekday);
  }
}

void FlipClock_Th02::restartFlipClock() {
  initializeDate();
  createFlipClockHour();
  createFlipClockMin();
  createFlipClockWeekDays();
  if (NSDateModule::timeIs24HourFormat()) {
    if (ampmView_)
      ampmView_->setHidden(true);
  } else {
    makeUpAmPmClock(hour_);
  }
  startTimer();
}

void FlipClock_Th02::pauseFlipClock() {
  if (flipTimer_) {
    flipTimer_->invalidate();
    flipTimer_.reset();
  }
}
