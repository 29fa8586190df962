/*
 * Builds and updates table rows that hold a title and a check picture. Both cell classes make
 * their subviews through one shared helper when they are initialised, then take text and mark from
 * the screen that shows them, so a reused row has to be given both again. On a layout pass the
 * base class runs first and the check is then set against the right edge. SelectCell sizes its
 * label to the text, while MoreSelectCell stretches its label over the row.
 */
#include "Classes/more/SelectCell.h"

#include "Classes/more/MoreLook.h"
#include "Platform/ui/Font.h"

namespace {

// The check rows' common parts: background, Helvetica 16 label shrinking down to 6, hidden check.
void buildCheckRow(TableViewCell &cell, Ref<Label> &label, Ref<ImageView> &check) {
  cell.setBackgroundColor(SettingsAppearance::cellBackgroundColor());
  // The null tests let a second call run without adding another label or check to the cell; such a
  // call sets the background and hides the check again.
  if (!label) {
    label = SettingsAppearance::cellLabel("Helvetica", 16, 6);
    cell.contentView()->addSubview(label);
  }
  if (!check) {
    check = more_look::makeCheck();
    cell.contentView()->addSubview(check);
  }
  check->setHidden(true);
}

void placeCheck(const TableViewCell &cell, const Ref<ImageView> &check) {
  Rect frame = check->frame();
  // Leaves 10 to the right of the picture: a content width of 300 and a picture 20 wide give x =
  // 270.
  frame.origin.x = cell.contentView()->bounds().size.width - (frame.size.width + 10);
  check->setFrame(frame);
}

std::vector<std::string> withChecked(std::vector<std::string> flags, const Ref<ImageView> &check) {
  // The null test covers a cell asked for its flags before its check has been made.
  if (check && !check->isHidden())
    flags.push_back("checked");
  return flags;
}

} // namespace

void SelectCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::Gray);
  createSelectCell();
}

void SelectCell::createSelectCell() { buildCheckRow(*this, baseTextLabel_, checkImgView_); }

void SelectCell::makeUpTextLabel_withKey(const std::string &title, const Value &key) {
  // hasKey_ is kept apart from strKey_ so that a row cleared by nil matches no selection, not even
  // an empty one. An empty string touches neither field.
  if (key.isNil()) {
    strKey_.clear();
    hasKey_ = false;
  } else if (!key.stringValue().empty()) {
    strKey_ = key.stringValue();
    hasKey_ = true;
  }
  makeUpBaseTextLabel(title);
}

void SelectCell::makeUpBaseTextLabel(const std::string &text) {
  // Measured with the font the label has now, so a later font change needs this call again. A text
  // 60 wide gets a label 65 wide.
  double width = baseTextLabel_->font()->widthOfText(text);
  baseTextLabel_->setFrame(Rect{10, 0, width + 5, 44});
  baseTextLabel_->setText(text);
}

void SelectCell::makeUpCheckOnOff(bool on) { checkImgView_->setHidden(!on); }

void SelectCell::createSelectAccessory() {
  setAccessoryView(SettingsAppearance::pictureView("%@/common/icon_arrow.png"));
}

void SelectCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  placeCheck(*this, checkImgView_);
}

std::vector<std::string> SelectCell::consoleFlags() const {
  return withChecked(TableViewCell::consoleFlags(), checkImgView_);
}

void MoreSelectCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                   const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::Gray);
  createSelectCell();
}

void MoreSelectCell::createSelectCell() { buildCheckRow(*this, baseTextLabel_, checkImgView_); }

void MoreSelectCell::accessBaseTextLabelWithText(const std::string &text) { baseTextLabel_->setText(text); }

void MoreSelectCell::accessCheckOnState(bool on) {
  // Picture and flag change together here; setIsCheckedState changes the flag alone.
  checkImgView_->setHidden(!on);
  isCheckedState_ = on;
}

void MoreSelectCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  // Leaves 10 at either side: a content width of 300 gives a label 280 wide.
  baseTextLabel_->setFrame(Rect{10, 0, contentView()->bounds().size.width - 20, 44});
  placeCheck(*this, checkImgView_);
}

std::vector<std::string> MoreSelectCell::consoleFlags() const {
  return withChecked(TableViewCell::consoleFlags(), checkImgView_);
}
