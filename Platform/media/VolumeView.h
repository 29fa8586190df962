// The system's volume view: a slider for the system volume and the button that chooses the
// output route for wireless players (AirPlay).
//
// The route button shows only while a wireless route can be chosen, as on the phone. This host
// has no wireless output routes (sound goes to the speaker, headphones or line out, which the
// device picks by itself), so the button stays hidden here; the view still takes its size.
#pragma once

#include "Platform/ui/View.h"

class Button;
class Slider;

class VolumeView : public View {
public:
  static constexpr double kRouteButtonSize = 24;

  void initWithFrame(const Rect &frame) override;

  bool showsVolumeSlider() const { return showsVolumeSlider_; }
  void setShowsVolumeSlider(bool shows);
  bool showsRouteButton() const { return showsRouteButton_; }
  void setShowsRouteButton(bool shows);
  // Whether a wireless route can be chosen now (never on this host).
  static bool wirelessRoutesAvailable() { return false; }

  Ref<Slider> volumeSlider() const { return slider_; }
  Ref<Button> routeButton() const { return routeButton_; }

  // The route button's square, with the slider's width (150) before it when it shows.
  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;

private:
  Ref<Slider> slider_;
  Ref<Button> routeButton_;
  bool showsVolumeSlider_ = true;
  bool showsRouteButton_ = true;
};
