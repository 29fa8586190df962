/*
 * Builds the AirPlay row on top of the text row and places the system's route button at its right
 * edge, retrying later when the button cannot be made.
 */
#include "Classes/more/AirPlayCell.h"

#include "Platform/base/RunLoop.h"
#include "Platform/base/Log.h"
#include "Platform/media/VolumeView.h"

#include <exception>

void AirPlayCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  createBaseTextLabel();
}

void AirPlayCell::createBaseTextLabel() {
  SettingTextCell::createBaseTextLabel();
  // Makes repeated calls harmless: a retry or a second set-up does not add another button.
  if (mpVolumeView_)
    return;
  try {
    mpVolumeView_ = make<VolumeView>();
    mpVolumeView_->initWithFrame(Rect{});
    mpVolumeView_->setShowsVolumeSlider(false);
    mpVolumeView_->sizeToFit();
    contentView()->addSubview(mpVolumeView_);
  } catch (const std::exception &e) {
    Log::line(std::string("AirPlayCell: the route button could not be made (") + e.what() +
              "); trying again");
    // A later step may have thrown after the view was made; without the reset the guard above
    // would end the retry with a half-built view.
    mpVolumeView_.reset();
    Weak<AirPlayCell> weak = self<AirPlayCell>();
    RunLoop::main().performAfter(0.5, self<AirPlayCell>(), "createBaseTextLabel", [weak] {
      if (auto me = weak.lock())
        me->createBaseTextLabel();
    });
  }
}

void AirPlayCell::layoutSubviews() {
  SettingTextCell::layoutSubviews();
  if (!mpVolumeView_)
    return;
  Rect frame = mpVolumeView_->frame();
  // Leaves 34 points free at the right: with a content width of 320 and a button 40 wide, x is 320
  // - 74 = 246.
  frame.origin = Point{contentView()->bounds().size.width - (frame.size.width + 34), 12};
  mpVolumeView_->setFrame(frame);
}
