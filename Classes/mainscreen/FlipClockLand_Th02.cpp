#include "Classes/mainscreen/FlipClockLand_Th02.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/mainscreen/FlipClock_Th02.h"
#include "Classes/mainscreen/FlipView.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

FlipClockLand_Th02::~FlipClockLand_Th02() {
  timerOn_ = false;
  NotificationCenter::defaultCenter().removeObserver(this);
  if (flipTimer_)
    flipTimer_->invalidate();
}

void FlipClockLand_Th02::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  Weak<FlipClockLand_Th02> weak = self<FlipClockLand_Th02>();
  auto restart = [weak](const Notification &) {
    if (auto face = weak.lock())
      face->restartFlipClock();
  };
  auto &nc = NotificationCenter::defaultCenter();
  nc.addObserver(this, TimeZone::DidChangeNotification, restart);
  nc.addObserver(this, kApplicationWillEnterForegroundNotification, restart);
  makeUpMainFlipClock();
}

void FlipClockLand_Th02::initializeDate() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
  hour_ = unsigned(c.hour);
  min_ = unsigned(c.minute);
}

void FlipClockLand_Th02::createFlipClockBackground() {
  folderName_ = ThemeImageManager::defaultThemeImageManager()->getLandscapeImagePathWithUID("flip_clock");
  if (!ampmView_) {
    ampmView_ = make<ImageView>();
    ampmView_->initWithFrame(Rect{});
    addSubview(ampmView_);
    ampmView_->setHidden(true);
  }
}

// A theme without a "flip_clock" folder gives cards of no size and without pictures.
Size FlipClockLand_Th02::cardSize() const {
  auto size = folderName_.empty() ? nullptr : Image::imageWithContentsOfFile(folderName_ + "/m_00.png");
  return size ? size->size() : Size{};
}

void FlipClockLand_Th02::createFlipClockHour() {
  if (!flipHourView_) {
    flipHourView_ = make<FlipView>();
    flipHourView_->initWithFrame_withImgPath(Rect{{55, 40}, cardSize()}, folderName_);
    addSubview(flipHourView_);
  }
  flipHourView_->setCurrentImgIndex(hour_);
  flipHourView_->makeUpFlipView(FlipClock_Th02::hourImages(NSDateModule::timeIs24HourFormat()));
}

void FlipClockLand_Th02::createFlipClockMin() {
  if (!flipMinView_) {
    flipMinView_ = make<FlipView>();
    flipMinView_->initWithFrame_withImgPath(Rect{{258, 40}, cardSize()}, folderName_);
    addSubview(flipMinView_);
  }
  flipMinView_->setCurrentImgIndex(min_);
  flipMinView_->makeUpFlipView(FlipClock_Th02::minuteImages());
}

void FlipClockLand_Th02::makeUpAmPmClock(unsigned hour) {
  std::string name = NSDateModule::getAMPMState(long(hour)) == "AM" ? "/am.png" : "/pm.png";
  auto picture = folderName_.empty() ? nullptr : Image::imageWithContentsOfFile(folderName_ + name);
  if (!ampmView_) {
    ampmView_ = make<ImageView>();
    ampmView_->initWithFrame(Rect{});
    addSubview(ampmView_);
  }
  ampmView_->setImage(picture);
  ampmView_->setFrame(Rect{{390, 19}, picture ? picture->size() : Size{}});
  ampmView_->setHidden(false);
}

void FlipClockLand_Th02::startTimer() {
  cancelFlipTimer();
  flipTimer_ = Timer::scheduledTimer(
      1.0, self<FlipClockLand_Th02>(), "flipClock:", [](Timer &t) {
        if (auto face = std::dynamic_pointer_cast<FlipClockLand_Th02>(t.target()))
          face->flipClock();
      },
      true);
}

void FlipClockLand_Th02::makeUpMainFlipClock() {
  initializeDate();
  createFlipClockBackground();
  createFlipClockHour();
  createFlipClockMin();
  if (!NSDateModule::timeIs24HourFormat())
    makeUpAmPmClock(hour_);
  timerOn_ = true;
  startTimer();
}

void FlipClockLand_Th02::flipClock() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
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
}

void FlipClockLand_Th02::restartFlipClock() {
  initializeDate();
  createFlipClockHour();
  createFlipClockMin();
  if (NSDateModule::timeIs24HourFormat()) {
    if (ampmView_)
      ampmView_->setHidden(true);
  } else {
    makeUpAmPmClock(hour_);
  }
  startTimer();
}

void FlipClockLand_Th02::pauseFlipClock() { cancelFlipTimer(); }

void FlipClockLand_Th02::cancelFlipTimer() {
  if (flipTimer_) {
    flipTimer_->invalidate();
    flipTimer_.reset();
  }
}
