/*
 * Runs a row whose switch is one button with two pictures, its selected flag holding on or off. A
 * tap goes from the button's closure to onOffBtnPressed, through flipSwitch, and on to the
 * delegate with the stored index path, so that path has to be set before a tap can name its row.
 * Layout then replaces the switch's x and the title's width with values taken from the content
 * width.
 */
#include "Classes/settings/OnOffBaseCell.h"

#include "Classes/settings/SettingsAppearance.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

void OnOffBaseCell::initAlarmSetWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                          const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  createOnOffCell();
}

void OnOffBaseCell::createOnOffCell() {
  setBackgroundColor(SettingsAppearance::cellBackgroundColor());
  titleLabel_ = SettingsAppearance::cellLabel("Helvetica", 16, 13);
  contentView()->addSubview(titleLabel_);

  auto on = SettingsAppearance::picture("%@/common/btn_switch_on.png");
  // Both pictures share one frame, sized by the on picture; without that picture it is 0 x 0.
  Size s = on ? on->size() : Size{0, 0};
  onOffButton_ = Button::buttonWithType(ButtonType::Custom);
  onOffButton_->setFrame(Rect{220, 6, s.width, s.height});
  onOffButton_->setImage_forState(SettingsAppearance::picture("%@/common/btn_switch_off.png"),
                                  ControlStateNormal);
  onOffButton_->setImage_forState(on, ControlStateSelected);
  // The cell owns the button, so a strong capture in its closure would keep the cell alive in a
  // cycle.
  Weak<OnOffBaseCell> weak = self<OnOffBaseCell>();
  onOffButton_->addTarget(
      self<OnOffBaseCell>(), "onOffBtnPressed:",
      [weak](const Ref<Object> &sender) {
        if (auto me = weak.lock())
          me->onOffBtnPressed(sender);
      },
      ControlEventTouchUpInside);
  contentView()->addSubview(onOffButton_);
}

void OnOffBaseCell::makeUpTitleLabel(const std::string &text) {
  titleLabel_->setFrame(Rect{15, 3, Font::fontWithName("Helvetica", 16)->widthOfText(text) + 5, 30});
  titleLabel_->setText(text);
  setNeedsLayout();
}

void OnOffBaseCell::makeUpTitleLabel_withIndexPath(const std::string &text, const IndexPath &indexPath) {
  indexPath_ = indexPath;
  // This call comes first because it sets a frame of its own, which the next line replaces.
  makeUpTitleLabel(text);
  titleLabel_->setFrame(Rect{10, 0, Font::fontWithName("Helvetica", 16)->widthOfText(text) + 5, 44});
  setNeedsLayout();
}

void OnOffBaseCell::makeUpOnOffButtonState(bool state) { onOffButton_->setSelected(state); }

bool OnOffBaseCell::flipSwitch() {
  SettingsAppearance::click();
  onOffButton_->setSelected(!onOffButton_->isSelected());
  return onOffButton_->isSelected();
}

void OnOffBaseCell::onOffBtnPressed(const Ref<Object> &) {
  bool state = flipSwitch();
  if (auto d = eventDelegate())
    d->onOffBaseCellButtonClickWithIndexPath_withState(indexPath_, state);
}

void OnOffBaseCell::makeUpAbailble(bool enabled) {
  onOffButton_->setEnabled(enabled);
  setBackgroundColor(XRProjectSetting::xrCommonHexColor_alpha(enabled ? "313131" : "E8E8E8", 0.6));
  setAlpha(enabled ? 1.0 : 0.5);
}

void OnOffBaseCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  if (!onOffButton_)
    return; // the table cell lays out while it is being made
  // With a content width of 320 and a switch 80 wide, the switch goes to x 230 and the title gets
  // a width of 220; a title at x 10 then ends where the switch begins.
  double contentWidth = contentView()->bounds().width();
  Rect s = onOffButton_->frame();
  onOffButton_->setFrame(Rect{contentWidth - s.width() - 10, s.y(), s.width(), s.height()});
  Rect t = titleLabel_->frame();
  titleLabel_->setFrame(Rect{t.x(), t.y(), contentWidth - s.width() - 20, t.height()});
}
