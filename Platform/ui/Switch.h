// An on/off switch; a tap flips it and sends valueChanged.
#pragma once

#include "Platform/ui/Control.h"

class Switch : public Control {
public:
  static constexpr double kWidth = 94, kHeight = 27;
  // The size is always the switch's own.
  void initWithFrame(const Rect &frame) override;
  void setFrame(const Rect &frame) override;
  bool isOn() const { return on_; }
  void setOn(bool on) { setOn_animated(on, false); }
  void setOn_animated(bool on, bool animated);

  void endTrackingWithTouch(const Touch &touch, const Event *event) override;
  std::string consoleText() const override { return on_ ? "ON" : "OFF"; }
  std::vector<std::string> consoleFlags() const override;
  bool drawsContent() const override { return true; }
  void drawRect(const Rect &rect) override;

private:
  bool on_ = false;
  Color onTint_ = Color::rgba(0, 0.5, 0.96, 1);
};
