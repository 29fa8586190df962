/*
 * Runs the life of an hour-and-minute face, leaving the placing of cards and pictures to the
 * derived class. Making the face reads the time, prepares the background, then creates the cards
 * and starts the timer; a restart does the same without the background step. The stored hour and
 * minute are what the cards show, and each tick compares the clock with them.
 */
#include "Classes/mainscreen/FlipClockFace.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/mainscreen/FlipCardSupport.h"
#include "Classes/mainscreen/FlipView.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/ImageView.h"

std::vector<std::string> FlipClockFace::hourImages(bool twentyFourHour) {
  return FlipCardSupport::hourNames("m_", "@2x.png", twentyFourHour);
}

std::vector<std::string> FlipClockFace::minuteImages() {
  return FlipCardSupport::minuteNames("m_", "@2x.png");
}

FlipClockFace::~FlipClockFace() {
  timerOn_ = false;
  FlipCardSupport::endFace(this, flipTimer_);
}

void FlipClockFace::initializeDate() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
  hour_ = unsigned(c.hour);
  min_ = unsigned(c.minute);
}

void FlipClockFace::createCards() {
  createFlipClockHour();
  createFlipClockMin();
}

void FlipClockFace::makeUpMainFlipClock() {
  initializeDate();
  createFlipClockBackground();
  createCards();
  if (!NSDateModule::timeIs24HourFormat())
    makeUpAmPmClock(hour_);
  timerOn_ = true;
  startTimer();
}

void FlipClockFace::restartFlipClock() {
  initializeDate();
  createCards();
  if (NSDateModule::timeIs24HourFormat()) {
    if (ampmView_)
      ampmView_->setHidden(true);
  } else {
    makeUpAmPmClock(hour_);
  }
  startTimer();
}

void FlipClockFace::flipClock() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
  // flipTo stores the new hour before the right side of the && runs, so the AM or PM picture is
  // chosen from the new hour: going from 11 to 12, makeUpAmPmClock gets 12.
  if (FlipCardSupport::flipTo(flipHourView_, unsigned(c.hour), hour_) && !NSDateModule::timeIs24HourFormat())
    makeUpAmPmClock(hour_);
  FlipCardSupport::flipTo(flipMinView_, unsigned(c.minute), min_);
}

void FlipClockFace::startTimer() {
  // The old timer must go first, or two would tick and the dropped one would still hold the face.
  pauseFlipClock();
  flipTimer_ = FlipCardSupport::startTicking(
      self<FlipClockFace>(), [](Object &face) { static_cast<FlipClockFace &>(face).flipClock(); });
}

void FlipClockFace::pauseFlipClock() { FlipCardSupport::stopTicking(flipTimer_); }
