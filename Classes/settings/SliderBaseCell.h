// A settings row with a title at the left and a picture slider (0 to 1) at the right. Dragging
// the slider tells the delegate each new value; setting the value from the data does not.
#pragma once

#include "Platform/ui/TableViewCell.h"

class Slider;

class SliderBaseCellDataDelegate {
public:
  virtual ~SliderBaseCellDataDelegate() = default;
  virtual void sliderBaseCellChangedData(float value) = 0;
};

class SliderBaseCell : public TableViewCell {
public:
  // The table cell's initializer, no selection style, then createSliderCell.
  void initAlarmSlider_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  // The common background, the title label (Helvetica 16, white, shrinking to 10) and the
  // slider at (190, 10, 100, 30) with its track and thumb pictures.
  void createSliderCell();
  void sliderValueChanged(const Ref<Object> &sender);
  // The title in a frame (10, 0, its width + 5, 44).
  void makeUpTitleLabel(const std::string &text);
  // The title, then the slider at the value (no action is sent).
  void makeUpTitleLabel_sliderValue(const std::string &text, const Value &value);
  void changeSliderState(bool enabled);
  void layoutSubviews() override;

  Ref<SliderBaseCellDataDelegate> dataDelegate() const { return dataDelegate_.lock(); }
  void setDataDelegate(const Ref<SliderBaseCellDataDelegate> &d) { dataDelegate_ = d; }
  Ref<Label> titleLabel() const { return titleLabel_; }
  Ref<Slider> slider() const { return slider_; }

private:
  Ref<Label> titleLabel_;
  Ref<Slider> slider_;
  Weak<SliderBaseCellDataDelegate> dataDelegate_;
};
