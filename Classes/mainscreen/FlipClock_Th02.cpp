/*
 * Adds a weekday card to the shared hour-and-minute face by extending its date reading, card
 * creation and tick, each of which also calls the base version. The weekday card takes its
 * pictures from the theme's portrait folder, while the hour, minute and AM or PM pictures come
 * from a fixed folder. The weekday is stored counting from 1, and the picture index is always one
 * less.
 */
#include "Classes/mainscreen/FlipClock_Th02.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/mainscreen/FlipCardSupport.h"
#include "Classes/mainscreen/FlipView.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

// The order matters: weekday 1 shows the first entry, Sunday, and weekday 7 the last, Saturday.
std::vector<std::string> FlipClock_Th02::weekDayImages() {
  return {"day_sun@2x.png", "day_mon@2x.png", "day_tue@2x.png", "day_wed@2x.png",
          "day_thu@2x.png", "day_fri@2x.png", "day_sat@2x.png"};
}

void FlipClock_Th02::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  // The handler is a base-class method, but restartFlipClock is virtual and calls the overridden
  // initializeDate and createCards, so the weekday is refreshed as well.
  FlipCardSupport::observeClockChanges<FlipClockFace>(self<FlipClockFace>(), &FlipClockFace::restartFlipClock,
                                                      true);
  makeUpMainFlipClock();
}

void FlipClock_Th02::initializeDate() {
  FlipClockFace::initializeDate();
  days_ = unsigned(NSDateModule::currentDateComponentWithDate(Clock::now()).weekday);
}

void FlipClock_Th02::createCards() {
  createFlipClockWeekDays();
  FlipClockFace::createCards();
}

void FlipClock_Th02::createFlipClockBackground() {
  if (!ampmView_) {
    ampmView_ = FlipCardSupport::makePicture();
    addSubview(ampmView_);
    ampmView_->setHidden(true);
  }
}

void FlipClock_Th02::createFlipClockWeekDays() {
  // The theme folder is read only when the card is first made; later calls keep the card and its
  // folder.
  if (!flipDayView_) {
    // A theme without a "flip_clock" folder gives a card without pictures.
    std::string folder =
        ThemeImageManager::defaultThemeImageManager()->getPortraitImagePathWithUID("flip_clock");
    auto size = folder.empty() ? nullptr : Image::imageWithContentsOfFile(folder + "/day_fri.png");
    flipDayView_ = FlipCardSupport::addCard(*this, Rect{{22, 21}, size ? size->size() : Size{}}, folder);
  }
  // The check for 0 keeps the unsigned subtraction from wrapping round to a huge index.
  FlipCardSupport::showCard(*flipDayView_, days_ > 0 ? days_ - 1 : 0, weekDayImages());
}

void FlipClock_Th02::createFlipClockHour() {
  if (!flipHourView_) {
    auto size = Image::imageNamed("images/alarmflip/m_01.png");
    flipHourView_ =
        FlipCardSupport::addCard(*this, Rect{{21, 55}, size ? size->size() : Size{}}, "images/alarmflip");
  }
  FlipCardSupport::showCard(*flipHourView_, hour_, hourImages(NSDateModule::timeIs24HourFormat()));
}

void FlipClock_Th02::createFlipClockMin() {
  if (!flipMinView_) {
    auto size = Image::imageNamed("images/alarmflip/m_01.png");
    flipMinView_ =
        FlipCardSupport::addCard(*this, Rect{{171, 55}, size ? size->size() : Size{}}, "images/alarmflip");
  }
  FlipCardSupport::showCard(*flipMinView_, min_, minuteImages());
}

void FlipClock_Th02::makeUpAmPmClock(unsigned hour) {
  auto picture = Image::imageNamed(
      NSDateModule::getAMPMState(long(hour)) == "AM" ? "images/alarmflip/am.png" : "images/alarmflip/pm.png");
  if (!ampmView_) {
    ampmView_ = FlipCardSupport::makePicture();
    addSubview(ampmView_);
  }
  FlipCardSupport::showPicture(*ampmView_, picture, Point{267, 37});
}

void FlipClock_Th02::flipClock() {
  FlipClockFace::flipClock();
  // Offset 1 turns the stored weekday into a picture index: from Saturday to Sunday days_ goes
  // from 7 to 1 and the card turns to index 0.
  FlipCardSupport::flipTo(
      flipDayView_, unsigned(NSDateModule::currentDateComponentWithDate(Clock::now()).weekday), days_, 1);
}
