/*
 * Draws a one-label row for a list that can be edited and reordered. makeUpBaseTextLabel_isEditOn
 * sets the label's position, height and first width, then asks for a layout, in which
 * layoutSubviews replaces that width with one measured from the content view.
 */
#include "Classes/settings/AlarmSetListCell.h"

#include "Classes/settings/SettingsAppearance.h"
#include "Platform/ui/Font.h"

void AlarmSetListCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                     const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  createBaseTextLabel();
}

void AlarmSetListCell::createBaseTextLabel() {
  setBackgroundColor(SettingsAppearance::cellBackgroundColor());
  baseTextLabel_ = SettingsAppearance::cellLabel("Helvetica", 16, 12);
  contentView()->addSubview(baseTextLabel_);
}

void AlarmSetListCell::makeUpBaseTextLabel_isEditOn(const std::string &text, bool editing) {
  baseTextLabel_->setFrame(Rect{10, 0, editing ? 220.0 : 280.0, 44});
  baseTextLabel_->setBackgroundColor(Color::clear());
  baseTextLabel_->setText(text);
  setNeedsLayout();
}

void AlarmSetListCell::setEditing_animated(bool editing, bool animated) {
  TableViewCell::setEditing_animated(editing, animated);
  // Set after the base call, so these values have the last word on each change of mode.
  setShowsReorderControl(true);
  setShouldIndentWhileEditing(false);
  setSelectionStyle(TableViewCellSelectionStyle::None);
}

void AlarmSetListCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  if (!baseTextLabel_)
    return; // the table cell lays out while it is being made
  // Leaves 10 points on each side, and 10 more when there is a reorder grip: a content width of
  // 320 gives 300, or 290 with the grip.
  double width = contentView()->bounds().width() - 20;
  if (reorderControl())
    width -= 10;
  Rect f = baseTextLabel_->frame();
  baseTextLabel_->setFrame(Rect{f.x(), f.y(), width, f.height()});
}
