/*
 * Builds the clock from two cards and an AM/PM picture at fixed points over a background. The
 * base's hour_ and min_ feed the cards both when they are made and when flipClock compares them
 * with the time. A rebuild drops the cards and the AM/PM picture but keeps the background.
 */
#include "AlarmFlipClockView.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/mainscreen/FlipCardSupport.h"
#include "Classes/mainscreen/FlipView.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

namespace {

const char *const kFolder = "images/alarmflip";

// One card picture gives the size for both cards; 128 x 96 stands in when it cannot be loaded.
Size cardSize() {
  Ref<Image> size = Image::imageWithContentsOfFile(Bundle::resourcePath() + "/images/alarmflip/m_01.png");
  return size ? size->size() : Size{128, 96};
}

} // namespace

void AlarmFlipClockView::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  FlipCardSupport::observeClockChanges(self<AlarmFlipClockView>(), &AlarmFlipClockView::doChangeFlipClock,
                                       false);
  makeUpMainFlipClock();
}

void AlarmFlipClockView::doChangeFlipClock() {
  // The old views must leave the view tree before their references are dropped, or they would stay
  // on screen under the new ones.
  for (Ref<View> v : {Ref<View>(flipHourView_), Ref<View>(flipMinView_), Ref<View>(ampmView_)})
    if (v)
      v->removeFromSuperview();
  flipHourView_.reset();
  flipMinView_.reset();
  ampmView_.reset();
  makeUpMainFlipClock();
}

void AlarmFlipClockView::createFlipClockBackground() {
  if (!background_) {
    Ref<Image> picture = Image::imageNamed("images/alarmflip/bg_flip.jpg");
    background_ = make<ImageView>();
    background_->initWithImage(picture);
    background_->setFrame(Rect{{0, 0}, picture ? picture->size() : Size{}});
    addSubview(background_);
  }
  // Tested apart from the background, because a rebuild clears this picture alone. It goes in
  // right above the background, so cards added later lie over it.
  if (!ampmView_) {
    ampmView_ = FlipCardSupport::makePicture();
    ampmView_->setHidden(true);
    insertSubview_aboveSubview(ampmView_, background_);
  }
}

void AlarmFlipClockView::createFlipClockHour() {
  Size s = cardSize();
  flipHourView_ = make<FlipView>();
  flipHourView_->initWithFrame_withImgPath(Rect{{14, 23}, s}, kFolder);
  FlipCardSupport::showCard(*flipHourView_, hour_, hourImages(NSDateModule::timeIs24HourFormat()));
  addSubview(flipHourView_);
}

void AlarmFlipClockView::createFlipClockMin() {
  Size s = cardSize();
  flipMinView_ = make<FlipView>();
  flipMinView_->initWithFrame_withImgPath(Rect{{157, 23}, s}, kFolder);
  FlipCardSupport::showCard(*flipMinView_, min_, minuteImages());
  addSubview(flipMinView_);
}

void AlarmFlipClockView::makeUpAmPmClock(unsigned hour) {
  if (!ampmView_)
    return;
  std::string name =
      NSDateModule::getAMPMState(long(hour)) == "AM" ? "images/alarmflip/am.png" : "images/alarmflip/pm.png";
  Ref<Image> picture = Image::imageNamed(name);
  FlipCardSupport::showPicture(*ampmView_, picture, Point{260, 8});
}

void AlarmFlipClockView::flipClock() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
  // flipOn must stay the first operand: the hour card has to turn in 24-hour form too, where only
  // the AM/PM picture is left out.
  if (FlipCardSupport::flipOn(flipHourView_, unsigned(c.hour), hour_) && !NSDateModule::timeIs24HourFormat())
    makeUpAmPmClock(hour_);
  FlipCardSupport::flipOn(flipMinView_, unsigned(c.minute), min_);
}
