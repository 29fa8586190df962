#include "Classes/mainscreen/FlipClock_Th02.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/mainscreen/FlipCardSupport.h"
#include "Classes/mainscreen/FlipView.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

std::vector<std::string> FlipClock_Th02::hourImages(bool twentyFourHour) {
  return FlipCardSupport::hourNames("m_", "@2x.png", twentyFourHour);
}

std::vector<std::string> FlipClock_Th02::minuteImages() { return FlipCardSupport::minuteNames("m_", "@2x.png"); }

std::vector<std::string> FlipClock_Th02::weekDayImages() {
  return {"day_sun@2x.png", "day_mon@2x.png", "day_tue@2x.png", "day_wed@2x.png",
          "day_thu@2x.png", "day_fri@2x.png", "day_sat@2x.png"};
}

FlipClock_Th02::~FlipClock_Th02() {
  timerOn_ = false;
  FlipCardSupport::endFace(this, flipTimer_);
}

void FlipClock_Th02::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  FlipCardSupport::observeClockChanges(self<FlipClock_Th02>(), &FlipClock_Th02::restartFlipClock, true);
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
    ampmView_ = FlipCardSupport::makePicture();
    addSubview(ampmView_);
    ampmView_->setHidden(true);
  }
}

void FlipClock_Th02::createFlipClockWeekDays() {
  if (!flipDayView_) {
    // A theme without a "flip_clock" folder gives a card without pictures.
    std::string folder = ThemeImageManager::defaultThemeImageManager()->getPortraitImagePathWithUID("flip_clock");
    auto size = folder.empty() ? nullptr : Image::imageWithContentsOfFile(folder + "/day_fri.png");
    flipDayView_ = FlipCardSupport::addCard(*this, Rect{{22, 21}, size ? size->size() : Size{}}, folder);
  }
  FlipCardSupport::showCard(*flipDayView_, days_ > 0 ? days_ - 1 : 0, weekDayImages());
}

void FlipClock_Th02::createFlipClockHour() {
  if (!flipHourView_) {
    auto size = Image::imageNamed("images/alarmflip/m_01.png");
    flipHourView_ = FlipCardSupport::addCard(*this, Rect{{21, 55}, size ? size->size() : Size{}}, "images/alarmflip");
  }
  FlipCardSupport::showCard(*flipHourView_, hour_, hourImages(NSDateModule::timeIs24HourFormat()));
}

void FlipClock_Th02::createFlipClockMin() {
  if (!flipMinView_) {
    auto size = Image::imageNamed("images/alarmflip/m_01.png");
    flipMinView_ = FlipCardSupport::addCard(*this, Rect{{171, 55}, size ? size->size() : Size{}}, "images/alarmflip");
  }
  FlipCardSupport::showCard(*flipMinView_, min_, minuteImages());
}

void FlipClock_Th02::makeUpAmPmClock(unsigned hour) {
  auto picture = Image::imageNamed(NSDateModule::getAMPMState(long(hour)) == "AM" ? "images/alarmflip/am.png"
                                                                                  : "images/alarmflip/pm.png");
  if (!ampmView_) {
    ampmView_ = FlipCardSupport::makePicture();
    addSubview(ampmView_);
  }
  FlipCardSupport::showPicture(*ampmView_, picture, Point{267, 37});
}

void FlipClock_Th02::startTimer() {
  pauseFlipClock();
  flipTimer_ = FlipCardSupport::startTicking(self<FlipClock_Th02>(),
                                             [](Object &face) { static_cast<FlipClock_Th02 &>(face).flipClock(); });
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
  if (FlipCardSupport::flipTo(flipHourView_, unsigned(c.hour), hour_) && !NSDateModule::timeIs24HourFormat())
    makeUpAmPmClock(hour_);
  FlipCardSupport::flipTo(flipMinView_, unsigned(c.minute), min_);
  FlipCardSupport::flipTo(flipDayView_, unsigned(c.weekday), days_, 1);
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

void FlipClock_Th02::pauseFlipClock() { FlipCardSupport::stopTicking(flipTimer_); }
