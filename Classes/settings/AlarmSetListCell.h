// A song row of the music-library list: one text, narrower while the list edits, with the
// reorder grip and without indentation in edit mode.
#pragma once

#include "Platform/ui/TableViewCell.h"

class AlarmSetListCell : public TableViewCell {
public:
  // The table cell's initializer, no selection style, then createBaseTextLabel.
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  // The common background and the label (Helvetica 16, white, shrinking to 12).
  void createBaseTextLabel();
  // The text in a frame (10, 0, 220 while editing else 280, 44) on a clear background.
  void makeUpBaseTextLabel_isEditOn(const std::string &text, bool editing);
  void setEditing_animated(bool editing, bool animated) override;
  void layoutSubviews() override;

  Ref<Label> baseTextLabel() const { return baseTextLabel_; }

private:
  Ref<Label> baseTextLabel_;
};
