// The more menu's AirPlay row: the text row's icon and title, without its arrow and selection,
// and the system's route button (a volume view without its slider) at the right.
#pragma once

#include "Classes/more/SettingTextCell.h"

class VolumeView;

class AirPlayCell : public SettingTextCell {
public:
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  // The background, label and icon once; then the route view when there is none yet. A route view
  // that cannot be made is tried again 0.5 s later.
  void createBaseTextLabel() override;
  void layoutSubviews() override;

private:
  Ref<VolumeView> mpVolumeView_;
};
