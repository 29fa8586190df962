// The more menu's AirPlay row: an icon, a title and the system's route button (a volume view
// without its slider) at the right.
#pragma once

#include "Platform/ui/TableViewCell.h"

class VolumeView;

class AirPlayCell : public TableViewCell {
public:
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  // The background, label and icon once; then the route view when there is none yet. A route view
  // that cannot be made is tried again 0.5 s later.
  void createBaseTextLabel();
  void createAccessoryView();
  void makeUpBaseTextLabel(const std::string &text);
  void makeUpImageView(const std::string &path);
  void layoutSubviews() override;

  Ref<Label> baseTextLabel() const { return baseTextLabel_; }
  Ref<ImageView> iconImgView() const { return iconImgView_; }
  Ref<VolumeView> mpVolumeView() const { return mpVolumeView_; }

private:
  Ref<Label> baseTextLabel_;
  Ref<ImageView> iconImgView_;
  Ref<VolumeView> mpVolumeView_;
};
