// The one row of a channel list that has no channels to show: a spinner while the list loads,
// or a centred message when it stays empty.
#pragma once

#include "Classes/settings/TextBaseCell.h"

class ActivityIndicatorView;

class ActiveLoadingCell : public TextBaseCell {
public:
  // The table cell's initializer, no selection style, the spinner, then the label.
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  void createActiveCell();
  // The loading state.
  void startActiveLoding();
  // The message state: the text centred, the spinner stopped.
  void makeUpBaseTextLabel(const std::string &text);
  // The spinner in the middle, the label over the whole row.
  void layoutSubviews() override;

  Ref<ActivityIndicatorView> active() const { return active_; }

private:
  Ref<ActivityIndicatorView> active_;
};
