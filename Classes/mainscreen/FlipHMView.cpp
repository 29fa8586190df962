/*
 * Shows the time on picture cards whose lists are ordered so that the hour or the minute itself is
 * the position. createFlipHourMinView does the set-up: it reads the clock, makes the cards that
 * don't exist yet, sets each to that reading and restarts the timer. Both the first start and the
 * clock-change callback go through it. After that, each tick calls flipClock, which passes a fresh
 * reading along with hour_ and min_ so that a card turns when its value has changed.
 */
#include "FlipHMView.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/mainscreen/FlipCardSupport.h"
#include "Classes/mainscreen/FlipView.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Image.h"

std::vector<std::string> FlipHMView::hourImages(bool twentyFourHour) {
  return FlipCardSupport::hourNames("h_", ".png", twentyFourHour);
}

std::vector<std::string> FlipHMView::minuteImages() { return FlipCardSupport::minuteNames("h_", ".png"); }

// Twenty-four entries let the hour serve directly as the position: 11 gives the AM picture, 12 the
// PM one, and the step on from 23 wraps round to AM.
std::vector<std::string> FlipHMView::ampmImages() {
  std::vector<std::string> v(12, "h_am.png");
  v.insert(v.end(), 12, "h_pm.png");
  return v;
}

FlipHMView::~FlipHMView() {
  FlipCardSupport::endFace(this, flipTimer_);
}

void FlipHMView::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  FlipCardSupport::observeClockChanges(self<FlipHMView>(), &FlipHMView::doChangeFlipHMVView, true);
  // The folder has to be set before the cards are made, because makeCard builds its picture path
  // from it.
  strFolderName_ = "images_ipad/flip_h";
  createFlipHourMinView();
}

void FlipHMView::cancelFlipHMVTimer() { FlipCardSupport::stopTicking(flipTimer_); }

void FlipHMView::doChangeFlipHMVView() { createFlipHourMinView(); }

Ref<FlipView> FlipHMView::makeCard(const std::string &sizePicture) {
  // This picture is loaded just for its size; when it is null the card gets a zero size.
  Ref<Image> size = Image::imageNamed(strFolderName_ + "/" + sizePicture);
  return FlipCardSupport::addCard(*this, Rect{{0, 0}, size ? size->size() : Size{}}, strFolderName_);
}

void FlipHMView::createFlipHourMinView() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
  hour_ = unsigned(c.hour);
  min_ = unsigned(c.minute);
  createFlipClockHour();
  createFlipClockMin();
  createFlipAMPMClock();
  check24Hour();
  // This method runs again after a clock change, so the old timer must stop first; otherwise two
  // would tick at once.
  cancelFlipHMVTimer();
  flipTimer_ = FlipCardSupport::startTicking(
      self<FlipHMView>(), [](Object &clock) { static_cast<FlipHMView &>(clock).flipClock(); });
  setNeedsLayout();
}

void FlipHMView::createFlipClockHour() {
  if (!flipHourView_)
    flipHourView_ = makeCard("h_00.png");
  FlipCardSupport::showCard(*flipHourView_, hour_, hourImages(NSDateModule::timeIs24HourFormat()));
}

void FlipHMView::createFlipClockMin() {
  if (!flipMinView_)
    flipMinView_ = makeCard("h_00.png");
  FlipCardSupport::showCard(*flipMinView_, min_, minuteImages());
}

void FlipHMView::createFlipAMPMClock() {
  if (!flipAMPMView_)
    flipAMPMView_ = makeCard("h_am.png");
  FlipCardSupport::showCard(*flipAMPMView_, hour_, ampmImages());
  flipAMPMView_->setHidden(true);
}

void FlipHMView::check24Hour() {
  if (flipAMPMView_)
    flipAMPMView_->setHidden(NSDateModule::timeIs24HourFormat());
}

void FlipHMView::layoutSubviews() {
  View::layoutSubviews();
  locX_ = 0;
  // Codes 3 and 4 give the narrower gap: with an hour card 200 wide the minute card then starts at
  // 240, and at 260 otherwise.
  locXMargin_ = (interfaceOrientation_ == 3 || interfaceOrientation_ == 4) ? 40 : 60;
  if (flipHourView_) {
    Rect f = flipHourView_->frame();
    flipHourView_->setFrame(Rect{0, 0, f.width(), f.height()});
    locX_ += float(f.width()) + locXMargin_;
  }
  if (flipAMPMView_) {
    Rect f = flipAMPMView_->frame();
    flipAMPMView_->setFrame(Rect{0, 0, f.width(), f.height()});
  }
  if (flipMinView_) {
    Rect f = flipMinView_->frame();
    flipMinView_->setFrame(Rect{locX_, f.y(), f.width(), f.height()});
  }
}

void FlipHMView::flipClock() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
  if (FlipCardSupport::flipOn(flipHourView_, unsigned(c.hour), hour_) && flipAMPMView_)
    flipAMPMView_->flip(); // the AM/PM card turns with the hour
  FlipCardSupport::flipOn(flipMinView_, unsigned(c.minute), min_);
}
