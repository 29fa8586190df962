// A settings row with a title at the left and a picture switch at the right (selected = on). A
// tap on the switch clicks, flips it and tells the delegate the row and the new state; setting
// the state from the data (makeUpOnOffButtonState) tells nobody, so building or reloading a
// table sends no events. A screen that must refuse or confirm a change overrides
// onOffBtnPressed.
#pragma once

#include "Platform/ui/TableView.h"
#include "Platform/ui/TableViewCell.h"

class OnOffBaseCellDelegate {
public:
  virtual ~OnOffBaseCellDelegate() = default;
  // The switch of a row was tapped and has flipped to the state.
  virtual void onOffBaseCellButtonClickWithIndexPath_withState(const IndexPath &indexPath, bool state) = 0;
};

class OnOffBaseCell : public TableViewCell {
public:
  // The table cell's initializer, no selection style, then createOnOffCell.
  void initAlarmSetWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  // The common background, the title label (Helvetica 16, white, shrinking to 13) and the
  // switch at (220, 6) in the size of its on picture.
  virtual void createOnOffCell();
  // The title in a frame (15, 3, its width + 5, 30).
  virtual void makeUpTitleLabel(const std::string &text);
  // Keeps the row, sends makeUpTitleLabel (a subclass's runs), then the frame (10, 0, width + 5,
  // 44).
  void makeUpTitleLabel_withIndexPath(const std::string &text, const IndexPath &indexPath);
  // The switch shows the state; nobody is told.
  void makeUpOnOffButtonState(bool state);
  // The switch's action: click, flip, tell the delegate.
  virtual void onOffBtnPressed(const Ref<Object> &sender);
  // Enables or greys out the switch and the row.
  void makeUpAbailble(bool enabled);
  void layoutSubviews() override;

  Ref<OnOffBaseCellDelegate> eventDelegate() const { return eventDelegate_.lock(); }
  void setEventDelegate(const Ref<OnOffBaseCellDelegate> &d) { eventDelegate_ = d; }
  const IndexPath &indexPath() const { return indexPath_; }
  void setIndexPath(const IndexPath &ip) { indexPath_ = ip; }
  Ref<Label> titleLabel() const { return titleLabel_; }
  Ref<Button> onOffButton() const { return onOffButton_; }

protected:
  // Click and flip; the new state.
  bool flipSwitch();
  Ref<Label> titleLabel_;
  Ref<Button> onOffButton_;
  IndexPath indexPath_ = IndexPath::none();
  Weak<OnOffBaseCellDelegate> eventDelegate_;
};
