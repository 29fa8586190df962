/*
 * Builds a table row from a title label and a picture slider, and carries values both ways. The
 * initializer creates both views, so it has to run before the make-up methods, which use them
 * unchecked. A title and value go in through makeUpTitleLabel_sliderValue, while a drag comes back
 * through sliderValueChanged to the data delegate. Each layout pass puts the slider back at the
 * right edge.
 */
#include "Classes/settings/SliderBaseCell.h"

#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Value.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Slider.h"

void SliderBaseCell::initAlarmSlider_reuseIdentifier(TableViewCellStyle style,
                                                     const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  createSliderCell();
}

void SliderBaseCell::createSliderCell() {
  setBackgroundColor(SettingsAppearance::cellBackgroundColor());
  titleLabel_ = SettingsAppearance::cellLabel("Helvetica", 16, 10);
  contentView()->addSubview(titleLabel_);

  slider_ = make<Slider>();
  slider_->initWithFrame(Rect{190, 10, 100, 30});
  slider_->setMinimumTrackImage_forState(SettingsAppearance::picture("%@/common/slider_on.png"),
                                         ControlStateNormal);
  slider_->setMaximumTrackImage_forState(SettingsAppearance::picture("%@/common/slider_off.png"),
                                         ControlStateNormal);
  slider_->setThumbImage_forState(SettingsAppearance::picture("%@/common/slider_btn.png"),
                                  ControlStateNormal);
  slider_->setMinimumValue(0);
  slider_->setMaximumValue(1);
  // The cell owns the slider, so an action that held the cell strongly would form a cycle and
  // neither would be released. With the weak reference, an action that outlives the cell does
  // nothing.
  Weak<SliderBaseCell> weak = self<SliderBaseCell>();
  slider_->addTarget(
      self<SliderBaseCell>(), "sliderValueChanged:",
      [weak](const Ref<Object> &sender) {
        if (auto me = weak.lock())
          me->sliderValueChanged(sender);
      },
      ControlEventValueChanged);
  contentView()->addSubview(slider_);
}

void SliderBaseCell::sliderValueChanged(const Ref<Object> &) {
  // Without a live delegate the new value is dropped here.
  if (auto d = dataDelegate())
    d->sliderBaseCellChangedData(float(slider_->value()));
}

void SliderBaseCell::makeUpTitleLabel(const std::string &text) {
  titleLabel_->setFrame(Rect{10, 0, Font::fontWithName("Helvetica", 16)->widthOfText(text) + 5, 44});
  titleLabel_->setText(text);
}

void SliderBaseCell::makeUpTitleLabel_sliderValue(const std::string &text, const Value &value) {
  makeUpTitleLabel(text);
  slider_->setValue(value.doubleValue());
}

void SliderBaseCell::changeSliderState(bool enabled) { slider_->setEnabled(enabled); }

void SliderBaseCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  if (!slider_)
    return; // the table cell lays out while it is being made
  // Only x changes: with a content width of 320 and a slider 100 wide, x becomes 320 - 100 - 10 =
  // 210.
  Rect f = slider_->frame();
  slider_->setFrame(Rect{contentView()->bounds().width() - f.width() - 10, f.y(), f.width(), f.height()});
}
