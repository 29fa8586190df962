#include "Classes/mainscreen/FlipClockLand_Th02.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/mainscreen/FlipCardSupport.h"
#include "Classes/mainscreen/FlipClock_Th02.h"
#include "Classes/mainscreen/FlipView.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

FlipClockLand_Th02::~FlipClockLand_Th02() {
  timerOn_ = false;
  FlipCardSupport::endFace(this, flipTimer_);
}

void FlipClockLand_Th02::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  FlipCardSupport::observeClockChanges(self<FlipClockLand_Th02>(), &FlipClockLand_Th02::restartFlipClock, true);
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
    ampmView_ = FlipCardSupport::makePicture();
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
  if (!flipHourView_)
    flipHourView_ = FlipCardSupport::addCard(*this, Rect{{55, 40}, cardSize()}, folderName_);
  FlipCardSupport::showCard(*flipHourView_, hour_, FlipClock_Th02::hourImages(NSDateModule::timeIs24HourFormat()));
}

void FlipClockLand_Th02::createFlipClockMin() {
  if (!flipMinView_)
    flipMinView_ = FlipCardSupport::addCard(*this, Rect{{258, 40}, cardSize()}, folderName_);
  FlipCardSupport::showCard(*flipMinView_, min_, FlipClock_Th02::minuteImages());
}

void FlipClockLand_Th02::makeUpAmPmClock(unsigned hour) {
  std::string name = NSDateModule::getAMPMState(long(hour)) == "AM" ? "/am.png" : "/pm.png";
  auto picture = folderName_.empty() ? nullptr : Image::imageWithContentsOfFile(folderName_ + name);
  if (!ampmView_) {
    ampmView_ = FlipCardSupport::makePicture();
    addSubview(ampmView_);
  }
  FlipCardSupport::showPicture(*ampmView_, picture, Point{390, 19});
}

void FlipClockLand_Th02::startTimer() {
  cancelFlipTimer();
  flipTimer_ = FlipCardSupport::startTicking(
      self<FlipClockLand_Th02>(), [](Object &face) { static_cast<FlipClockLand_Th02 &>(face).flipClock(); });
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
  if (FlipCardSupport::flipTo(flipHourView_, unsigned(c.hour), hour_) && !NSDateModule::timeIs24HourFormat())
    makeUpAmPmClock(hour_);
  FlipCardSupport::flipTo(flipMinView_, unsigned(c.minute), min_);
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

void FlipClockLand_Th02::cancelFlipTimer() { FlipCardSupport::stopTicking(flipTimer_); }
