// The shuffle switch row of the music-library song list: the switch tells its own delegate with
// the switch button (whose selected state is the new state); the row and eventDelegate of the
// base cell are not used.
#pragma once

#include "Classes/settings/OnOffBaseCell.h"

class AlarmSetSuffleCellDelegate {
public:
  virtual ~AlarmSetSuffleCellDelegate() = default;
  virtual void alarmSetShuffleCellButtonEvent(const Ref<Button> &button) = 0;
};

class AlarmSetSuffleCell : public OnOffBaseCell {
public:
  // The table cell's initializer, no selection style, then the base createOnOffCell.
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  // The title in a frame (10, 3, 260, 35).
  void makeUpTitleLabel(const std::string &text) override;
  void onOffBtnPressed(const Ref<Object> &sender) override;

  Ref<AlarmSetSuffleCellDelegate> shuffleDelegate() const { return shuffleDelegate_.lock(); }
  void setShuffleDelegate(const Ref<AlarmSetSuffleCellDelegate> &d) { shuffleDelegate_ = d; }

private:
  Weak<AlarmSetSuffleCellDelegate> shuffleDelegate_;
};
