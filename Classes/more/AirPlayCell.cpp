#include "Classes/more/AirPlayCell.h"

#include "Classes/more/MoreLook.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Log.h"
#include "Platform/media/VolumeView.h"

#include <exception>

void AirPlayCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  createBaseTextLabel();
}

void AirPlayCell::createBaseTextLabel() {
  setBackgroundColor(SettingsAppearance::cellBackgroundColor());
  if (!baseTextLabel_) {
    baseTextLabel_ = SettingsAppearance::cellLabel("HelveticaNeue-Bold", 17, 10);
    contentView()->addSubview(baseTextLabel_);
  }
  if (!iconImgView_) {
    iconImgView_ = make<ImageView>();
    iconImgView_->initWithFrame(Rect{});
    contentView()->addSubview(iconImgView_);
  }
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
    mpVolumeView_.reset();
    Weak<AirPlayCell> weak = self<AirPlayCell>();
    RunLoop::main().performAfter(0.5, self<AirPlayCell>(), "createBaseTextLabel", [weak] {
      if (auto me = weak.lock())
        me->createBaseTextLabel();
    });
  }
}

void AirPlayCell::createAccessoryView() {
  setAccessoryView(SettingsAppearance::pictureView("%@/common/icon_arrow.png"));
}

void AirPlayCell::makeUpBaseTextLabel(const std::string &text) {
  baseTextLabel_->setFrame(Rect{40, 0, 230, 44});
  baseTextLabel_->setText(text);
}

void AirPlayCell::makeUpImageView(const std::string &path) { more_look::setIcon(iconImgView_, path); }

void AirPlayCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  if (!mpVolumeView_)
    return;
  Rect frame = mpVolumeView_->frame();
  frame.origin = Point{contentView()->bounds().size.width - (frame.size.width + 34), 12};
  mpVolumeView_->setFrame(frame);
}
