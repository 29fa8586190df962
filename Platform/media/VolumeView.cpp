/*
 * Shows a slider tied to the system volume and a button that lists the sound server's outputs. The
 * slider writes the volume as it moves and reads it back at layout. The button is hidden or shown
 * again when the server announces a change of outputs and at layout; pressing it records the
 * output names in the order of the sheet's buttons, and the sheet's answer is turned back into a
 * name through that record.
 */
#include "Platform/media/VolumeView.h"

#include "Platform/audio/SoundServer.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/Slider.h"

#include <cairo.h>

namespace {
constexpr double kSliderWidth = 150;

// The route button's picture: a screen with the triangle of a sound sent to it, in light grey
// (dimmed while pressed), drawn at twice the button's size for sharp edges on a doubled display.
Ref<Image> routeGlyph(double alpha) {
  constexpr double kScale = 2;
  // 24 points at scale 2 make a picture of 48 by 48 pixels; after cairo_scale the coordinates
  // below are in the button's 24 points.
  const int side = int(VolumeView::kRouteButtonSize * kScale);
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t *cr = cairo_create(s);
  cairo_scale(cr, kScale, kScale);
  cairo_set_source_rgba(cr, 0.92, 0.92, 0.92, alpha);
  // The screen, open at the bottom where the triangle stands.
  cairo_set_line_width(cr, 2);
  // The outline runs from x 8 round to x 16 and leaves the bottom open between them; the
  // triangle's tip at (12, 14) reaches up through that gap from its base at y 21.
  cairo_move_to(cr, 8, 17);
  cairo_line_to(cr, 4, 17);
  cairo_line_to(cr, 4, 4);
  cairo_line_to(cr, 20, 4);
  cairo_line_to(cr, 20, 17);
  cairo_line_to(cr, 16, 17);
  cairo_stroke(cr);
  cairo_move_to(cr, 12, 14);
  cairo_line_to(cr, 18, 21);
  cairo_line_to(cr, 6, 21);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  Ref<Image> image = Image::imageWithSurface(s, kScale);
  cairo_surface_destroy(s);
  return image;
}
} // namespace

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
  routeButton_->setImage_forState(routeGlyph(1.0), ControlStateNormal);
  routeButton_->setImage_forState(routeGlyph(0.5), ControlStateHighlighted);
  // Weak because the view owns the button and the button keeps this handler: a strong reference
  // would close a ring and the view would not be freed.
  Weak<VolumeView> weak = self<VolumeView>();
  routeButton_->addTarget(
      nullptr, "routeButtonPressed:",
      [weak](const Ref<Object> &) {
        if (auto me = weak.lock())
          me->routeButtonPressed();
      },
      ControlEventTouchUpInside);
  addSubview(routeButton_);
  // The handler holds a plain `this`, so the destructor has to remove the observer before the view
  // is gone.
  NotificationCenter::defaultCenter().addObserver(this, SoundServer::kOutputsDidChange,
                                                  [this](const Notification &) { updateRouteButton(); });
  updateRouteButton();
}

VolumeView::~VolumeView() { NotificationCenter::defaultCenter().removeObserver(this); }

bool VolumeView::routesAvailable() {
  return SoundServer::shared().isOpen() && SoundServer::shared().outputs().size() > 1;
}

// The button needs both the view's own setting and a second output. The null check covers a call
// before initWithFrame has made the button.
void VolumeView::updateRouteButton() {
  if (routeButton_)
    routeButton_->setHidden(!showsRouteButton_ || !routesAvailable());
}

void VolumeView::routeButtonPressed() {
  // Names are recorded when the sheet is built, so an output that comes or goes while the sheet is
  // open does not shift what a button stands for.
  listed_.clear();
  std::vector<std::string> titles;
  // The output the sound goes to now carries a check mark.
  const std::string playing = SoundServer::shared().sink().name;
  for (const SoundServer::Output &o : SoundServer::shared().outputs()) {
    listed_.push_back(o.name);
    // Compared by name, while the user sees the description; two outputs with the same description
    // stay distinct in `listed_`.
    titles.push_back(o.name == playing ? "\u2713 " + o.description : o.description);
  }
  if (listed_.size() < 2)
    return;
  auto sheet = make<ActionSheet>();
  sheet->initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
      LS("Sound output"), self<VolumeView>(), LS("Cancel"), "", titles);
  sheet->showInView(self<VolumeView>());
}

void VolumeView::actionSheet_clickedButtonAtIndex(const Ref<ActionSheet> &sheet, long index) {
  long first = sheet->firstOtherButtonIndex();
  // The test against `first` comes before the cast, since a negative difference would become a
  // huge size_t. With the first output button at 1, index 3 chooses listed_[2].
  if (index == sheet->cancelButtonIndex() || index < first || size_t(index - first) >= listed_.size())
    return;
  SoundServer::shared().chooseOutput(listed_[size_t(index - first)]);
}

void VolumeView::setShowsVolumeSlider(bool shows) {
  showsVolumeSlider_ = shows;
  if (slider_)
    slider_->setHidden(!shows);
  setNeedsLayout();
}

Size VolumeView::sizeThatFits(Size) const {
  // The proposed size is ignored: 150 + 24 gives 174 wide with both parts, 24 with the button
  // alone, and the height stays 24.
  double width = (showsVolumeSlider_ ? kSliderWidth : 0) + (showsRouteButton_ ? kRouteButtonSize : 0);
  return Size{width, kRouteButtonSize};
}

void VolumeView::layoutSubviews() {
  View::layoutSubviews();
  Rect b = bounds();
  if (slider_) {
    // Read again at layout because the volume can be changed elsewhere and this view observes only
    // the outputs.
    slider_->setValue(SystemVolume::volume());
    // The button's space is kept even while it is hidden for want of a second output, so the
    // slider does not change width when outputs come and go. A view 200 wide gives a slider of
    // 176; one narrower than 24 gives 0, not a negative width.
    double width = b.size.width - (showsRouteButton_ ? kRouteButtonSize : 0);
    slider_->setFrame(Rect{0, 0, width > 0 ? width : 0, b.size.height});
  }
  if (routeButton_) {
    routeButton_->setFrame(Rect{b.size.width - kRouteButtonSize, 0, kRouteButtonSize, kRouteButtonSize});
    updateRouteButton();
  }
}
