/*
 * Shows either a spinner or a message in one row: one call blanks the label and spins, the other
 * sets the text and stops the spinner. Both use views made by the initializer, so that has to run
 * first.
 */
#include "Classes/settings/ActiveLoadingCell.h"

#include "Classes/settings/SettingsAppearance.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Label.h"

#include <cmath>

void ActiveLoadingCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                      const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  createActiveCell();
  createBaseTextLabel();
}

void ActiveLoadingCell::createActiveCell() {
  setBackgroundColor(SettingsAppearance::cellBackgroundColor());
  active_ = make<ActivityIndicatorView>();
  active_->initWithActivityIndicatorStyle(ActivityIndicatorViewStyle::White);
  contentView()->addSubview(active_);
}

void ActiveLoadingCell::startActiveLoding() {
  // The label covers the whole row, so an old message has to be blanked or it would show along
  // with the spinner.
  baseTextLabel_->setText("");
  active_->startAnimating();
}

void ActiveLoadingCell::makeUpBaseTextLabel(const std::string &text) {
  baseTextLabel_->setTextAlignment(TextAlignment::Center);
  baseTextLabel_->setText(text);
  active_->stopAnimating();
}

void ActiveLoadingCell::layoutSubviews() {
  TextBaseCell::layoutSubviews();
  Rect content = contentView()->bounds();
  // Rounded down to whole points: a content view of 320 by 45 puts the spinner's centre at (160,
  // 22).
  active_->setCenter(Point{std::floor(content.width() / 2), std::floor(content.height() / 2)});
  baseTextLabel_->setFrame(Rect{0, 0, content.width(), content.height()});
}
