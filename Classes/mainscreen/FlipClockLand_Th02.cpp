/*
 * Draws an hour-and-minute face from pictures in the theme's landscape folder. The background step
 * looks that folder up and must run before any card is made, because card size and card pictures
 * both depend on it. Cards are made once and kept, so a restart only gives them a new picture list
 * and index.
 */
#include "Classes/mainscreen/FlipClockLand_Th02.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/mainscreen/FlipCardSupport.h"
#include "Classes/mainscreen/FlipView.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

void FlipClockLand_Th02::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  FlipCardSupport::observeClockChanges<FlipClockFace>(self<FlipClockFace>(), &FlipClockFace::restartFlipClock,
                                                      true);
  makeUpMainFlipClock();
}

void FlipClockLand_Th02::createFlipClockBackground() {
  folderName_ = ThemeImageManager::defaultThemeImageManager()->getLandscapeImagePathWithUID("flip_clock");
  if (!ampmView_) {
    // Starts hidden because in 24-hour form nothing fills it; makeUpAmPmClock shows it when it
    // sets a picture.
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
  // The list is chosen anew on each call, so a switch between 12-hour and 24-hour form takes
  // effect at the next restart.
  FlipCardSupport::showCard(*flipHourView_, hour_, hourImages(NSDateModule::timeIs24HourFormat()));
}

void FlipClockLand_Th02::createFlipClockMin() {
  if (!flipMinView_)
    flipMinView_ = FlipCardSupport::addCard(*this, Rect{{258, 40}, cardSize()}, folderName_);
  FlipCardSupport::showCard(*flipMinView_, min_, minuteImages());
}

void FlipClockLand_Th02::makeUpAmPmClock(unsigned hour) {
  std::string name = NSDateModule::getAMPMState(long(hour)) == "AM" ? "/am.png" : "/pm.png";
  // Without a folder the picture is null, and showPicture then gives the view no size.
  auto picture = folderName_.empty() ? nullptr : Image::imageWithContentsOfFile(folderName_ + name);
  if (!ampmView_) {
    ampmView_ = FlipCardSupport::makePicture();
    addSubview(ampmView_);
  }
  FlipCardSupport::showPicture(*ampmView_, picture, Point{390, 19});
}
