#include "Platform/media/VolumeView.h"

#include "Platform/audio/SystemVolume.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Slider.h"

namespace {
constexpr double kSliderWidth = 150;
}

void VolumeView::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::clear());
  slider_ = make<Slider>();
  slider_->initWithFrame(Rect{0, 0, kSliderWidth, kRouteButtonSize});
  slider_->setMinimumValue(0);
  slider_->setMaximumValue(1);
  slider_->setValue(SystemVolume::volume());
  slider_->addTarget(
      nullptr, "volumeChanged:",
      [](const Ref<Object> &sender) {
        if (auto s = cast<Slider>(sender))
          SystemVolume::setVolume(float(s->value()));
      },
      ControlEventValueChanged);
  addSubview(slider_);
  routeButton_ = Button::buttonWithType(ButtonType::Custom);
  routeButton_->setFrame(Rect{0, 0, kRouteButtonSize, kRouteButtonSize});
  routeButton_->setHidden(true);
  addSubview(routeButton_);
}

void VolumeView::setShowsVolumeSlider(bool shows) {
  showsVolumeSlider_ = shows;
  if (slider_)
    slider_->setHidden(!shows);
  setNeedsLayout();
}

void VolumeView::setShowsRouteButton(bool shows) {
  showsRouteButton_ = shows;
  setNeedsLayout();
}

Size VolumeView::sizeThatFits(Size) const {
  double width = (showsVolumeSlider_ ? kSliderWidth : 0) + (showsRouteButton_ ? kRouteButtonSize : 0);
  return Size{width, kRouteButtonSize};
}

void VolumeView::layoutSubviews() {
  View::layoutSubviews();
  Rect b = bounds();
  if (slider_) {
    slider_->setValue(SystemVolume::volume());
    double width = b.size.width - (showsRouteButton_ ? kRouteButtonSize : 0);
    slider_->setFrame(Rect{0, 0, width > 0 ? width : 0, b.size.height});
  }
  if (routeButton_) {
    routeButton_->setFrame(Rect{b.size.width - kRouteButtonSize, 0, kRouteButtonSize, kRouteButtonSize});
    routeButton_->setHidden(!showsRouteButton_ || !wirelessRoutesAvailable());
  }
}
