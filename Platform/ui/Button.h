// A button: title, title colour, image and background image per state.
#pragma once

#include "Platform/ui/Control.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"

#include <map>

// Custom has the value 0 and is the type a button holds until another is set.
enum class ButtonType { Custom = 0, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

class Button : public Control {
public:
  static Ref<Button> buttonWithType(ButtonType type);
  void initWithFrame(const Rect &frame) override;

  // Per-state values. A state without its own value uses the normal state's.
  void setTitle_forState(const std::string &title, unsigned state);
  std::string titleForState(unsigned state) const;
  void setTitleColor_forState(const Color &c, unsigned state);
  Color titleColorForState(unsigned state) const;
  Color titleShadowColorForState(unsigned state) const;
  void setImage_forState(const Ref<Image> &image, unsigned state);
  Ref<Image> imageForState(unsigned state) const;
  void setBackgroundImage_forState(const Ref<Image> &image, unsigned state);
  Ref<Image> backgroundImageForState(unsigned state) const;

  // Values of the current state.
  std::string currentTitle() const { return titleForState(state()); }
  // state() can combine bits, so a button both highlighted and selected asks for state 5 (1 | 4),
  // not for one of the two states.
  Color currentTitleColor() const { return titleColorForState(state()); }
  Ref<Image> currentImage() const { return imageForState(state()); }
  Ref<Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

  // The label and image view laid out by the button (made on first use).
  Ref<Label> titleLabel();
  // Not const, since the first call stores the new view in imageView_.
  Ref<ImageView> imageView();
  void setShowsTouchWhenHighlighted(bool b) { showsTouchWhenHighlighted_ = b; }

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  // Follows the state: a button held down reports the title for the highlighted state.
  std::string consoleText() const override { return currentTitle(); }
  std::string consoleImageName() const override;
  std::string description() const override;

protected:
  // Control calls this after it has changed the flag, so state() already gives the new value here.
  // Setting a flag to the value it has does not lead here.
  void stateDidChange() override;

private:
  void refreshContent();
  ButtonType type_ = ButtonType::Custom;
  // Keyed by the state number, where 0 is normal and bits add up: 6 means disabled and selected
  // together.
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, Color> shadowColors_;
  std::map<unsigned, Ref<Image>> images_;
  std::map<unsigned, Ref<Image>> backgrounds_;
  // Null until titleLabel() first makes it.
  Ref<Label> titleLabel_;
  Ref<ImageView> imageView_;
  EdgeInsets contentEdgeInsets_, titleEdgeInsets_, imageEdgeInsets_;
  bool showsTouchWhenHighlighted_ = false;
};
