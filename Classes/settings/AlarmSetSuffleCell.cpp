/*
 * Builds the complete switch row in the initializer and, on a press, flips the switch before it
 * tells the delegate, so the button handed over already carries the new state.
 */
#include "Classes/settings/AlarmSetSuffleCell.h"

void AlarmSetSuffleCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                       const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  OnOffBaseCell::createOnOffCell();
}

void AlarmSetSuffleCell::makeUpTitleLabel(const std::string &text) {
  titleLabel_->setFrame(Rect{10, 3, 260, 35});
  titleLabel_->setText(text);
  setNeedsLayout();
}

void AlarmSetSuffleCell::onOffBtnPressed(const Ref<Object> &) {
  flipSwitch();
  // With no delegate left the switch still flips.
  if (auto d = shuffleDelegate())
    d->alarmSetShuffleCellButtonEvent(onOffButton_);
}
