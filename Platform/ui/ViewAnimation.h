// The view-animation machinery behind View::animateWithDuration and animation blocks:
// collects the layer properties changed inside a block and turns them into animations.
#pragma once

#include "Platform/ui/Animation.h"

#include <functional>
#include <string>

class Layer;
class View;

class ViewAnimation {
public:
  struct Options {
    std::string animationID;
    void *context = nullptr;
    double duration = 0.2;
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    double repeatCount = 0;
    bool autoreverses = false;
    bool beginFromCurrentState = false;
    bool allowUserInteraction = false;
    Ref<Object> delegate;
    std::function<void(const std::string &, void *)> willStart;
    std::function<void(const std::string &, bool, void *)> didStop;
    std::function<void(bool)> completion;
    // A transition of one view recorded with the block ("flipFromLeft"...).
    std::string transitionType;
    Weak<View> transitionView;
  };

  static void begin(const Options &o);
  static void commit();
  // The options of the innermost open block (begin...commit); null when none.
  static Options *current();
  static bool isCollecting();
  static void setEnabled(bool e);
  static bool isEnabled();
  // Called by a layer before a property changes.
  static void layerWillChange(Layer &layer, const std::string &keyPath);
  // Options from the animateWithDuration option bits.
  static Options fromBits(double duration, double delay, unsigned bits);
  // True between begin and commit of blocks whose changes apply without animation
  // (transitionWithView).
  static void suspend(bool s);
};
