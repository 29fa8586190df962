// The system's volume view: a slider for the system volume and the button that chooses the
// output route.
//
// The route button shows only while there is another route to choose, as on the phone. On the
// desktop the routes are the sound server's outputs (its sinks): the button shows while the
// server has more than one, and opens the list of their descriptions; the choice is kept in the
// settings and the program's sound goes there (SoundServer::chooseOutput). Without a sound server
// the button stays hidden; the view still takes its size.
#pragma once

#include "Platform/ui/ActionSheet.h"
#include "Platform/ui/View.h"

#include <string>
#include <vector>

class Button;
class Slider;

class VolumeView : public View, public ActionSheetDelegate {
public:
  ~VolumeView() override;
  static constexpr double kRouteButtonSize = 24;

  void initWithFrame(const Rect &frame) override;

  void setShowsVolumeSlider(bool shows);
  // Whether another route can be chosen now: the sound server has more than one output.
  static bool routesAvailable();
  // The list of outputs the route button opens (its buttons: the outputs' descriptions, then
  // "Cancel"); the one the user presses is chosen.
  void routeButtonPressed();
  void actionSheet_clickedButtonAtIndex(const Ref<ActionSheet> &sheet, long index) override;

  Ref<Button> routeButton() const { return routeButton_; }

  // The route button's square, with the slider's width (150) before it when it shows.
  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;

private:
  Ref<Slider> slider_;
  Ref<Button> routeButton_;
  bool showsVolumeSlider_ = true;
  bool showsRouteButton_ = true;
  std::vector<std::string> listed_; // the outputs the open list shows, in its order
  void updateRouteButton();
};
