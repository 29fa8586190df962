// Layer animations: basic (from/to) animations of a key path, transitions, timing curves.
//
// Animations run on the process clock (Clock::now()): a layer's presentation values are
// interpolated at the current time, and the end of an animation is a run-loop timer, so a test
// on the virtual clock sees each step by RunLoop::main().advance().
#pragma once

#include "Platform/base/Object.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/Geometry.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

class Layer;

// A value an animation moves between. monostate = "not given".
using AnimationValue = std::variant<std::monostate, double, Point, Size, Rect, Transform3D, Color>;

// Interpolates two values of the same kind (t in 0...1); a missing or different kind gives b.
AnimationValue interpolateValue(const AnimationValue &a, const AnimationValue &b, double t);
std::string describe(const AnimationValue &v);
// Transforms interpolate through their parts (translation, scale, rotation, perspective).
Transform3D interpolateTransform3D(const Transform3D &a, const Transform3D &b, double t);
// Parts of a transform by key-path suffix: "rotation.x", "rotation.y", "rotation.z",
// "rotation" (z), "scale", "scale.x"..., "translation" (a Size), "translation.x"...
// Rotation angles are Euler angles (x, then y, then z). Unknown parts read as monostate.
AnimationValue transformComponent(const Transform3D &t, const std::string &part);
Transform3D transformWithComponent(const Transform3D &t, const std::string &part, const AnimationValue &v);

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

// Cubic-Bezier timing function from (0,0) to (1,1).
struct TimingFunction {
  double c1x = 0, c1y = 0, c2x = 1, c2y = 1;
  static TimingFunction linear() { return {0, 0, 1, 1}; }
  static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
  static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
  static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
  static TimingFunction defaultTiming() { return {0.25, 0.1, 0.25, 1}; }
  static TimingFunction forCurve(AnimationCurve c);
  // The eased progress for linear progress t (0...1).
  double evaluate(double t) const;
  bool operator==(const TimingFunction &o) const {
    return c1x == o.c1x && c1y == o.c1y && c2x == o.c2x && c2y == o.c2y;
  }
};

class Animation;

// Optional operations: animationDidStart(anim), animationDidStop_finished(anim, finished).
class AnimationDelegate {
public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStart(const Ref<Animation> &) {}
  virtual void animationDidStop_finished(const Ref<Animation> &, bool) {}
};

enum class FillMode { Removed, Forwards, Backwards, Both };

class Animation : public Object {
public:
  static constexpr double kRepeatForever = INFINITY;

  // Timing. beginTime 0 means "when added"; otherwise an absolute process-clock time.
  double duration = 0.25;
  double beginTime = 0;
  double delay = 0;       // added to the start when beginTime is 0 (view animation blocks)
  double repeatCount = 0; // 0 and 1 both mean one pass; kRepeatForever repeats forever
  bool autoreverses = false;
  double speed = 1;
  TimingFunction timingFunction = TimingFunction::defaultTiming();
  bool removedOnCompletion = true;
  FillMode fillMode = FillMode::Removed;

  // Called once when the animation ends (finished) or is removed/replaced early (not finished).
  std::function<void(bool finished)> completion;
  // The platform delegate is kept alive by the animation until it ends.
  Ref<Object> delegate;

  // One pass (forward, plus the reverse when autoreversing).
  double passDuration() const { return duration * (autoreverses ? 2 : 1); }
  // Total active time (infinite for repeatCount infinite).
  double activeDuration() const;
  double endTime() const { return startTime_ + activeDuration(); }
  // Eased progress 0...1 at the given time (clamped outside the active time).
  double progressAt(double now) const;

  // Internal: the layer and key it runs under.
  Weak<Layer> layer_;
  std::string key_;
  double startTime_ = 0;
  bool ended_ = false;
  // Touches to the animating view are dropped while it runs (view animations without
  // AllowUserInteraction).
  bool blocksInteraction = false;
  // Captured when added: the value the animation starts from when fromValue is missing.
  AnimationValue capturedFrom_;
  Ref<Object> endTimer_;
  void end(bool finished);
  Ref<Animation> copyAnimation() const;

protected:
  virtual Ref<Animation> makeCopy() const;
};

// A from/to animation of one key path ("position", "position.x", "bounds", "opacity",
// "transform", "transform.rotation.x", "transform.scale", "backgroundColor", ...).
class BasicAnimation : public Animation {
public:
  static Ref<BasicAnimation> animationWithKeyPath(const std::string &keyPath);
  std::string keyPath;
  AnimationValue fromValue; // missing: the presentation value when added
  AnimationValue toValue;   // missing: the model value
  AnimationValue byValue;
  bool additive = false;
  // The animated value at the given time (monostate before the start with no backwards fill).
  AnimationValue valueAt(double now, const AnimationValue &modelValue) const;

protected:
  Ref<Animation> makeCopy() const override;
};

// A transition between two states of a layer: "fade", "push", "moveIn", "reveal", or the view
// transitions "flipFromLeft", "flipFromRight", "curlUp", "curlDown"; subtype "fromTop",
// "fromBottom", "fromLeft", "fromRight". Stored under the key "transition"; it only records.
class Transition : public Animation {
public:
  static Ref<Transition> animation();
  std::string type = "fade";
  std::string subtype;

  // Every transition added to any layer, oldest first (tests and the console read them).
  struct Record {
    std::string type, subtype;
    double duration;
    double startTime;
    std::string layerDescription;
  };
  static const std::vector<Record> &recorded();
  static void record(const Record &r);

protected:
  Ref<Animation> makeCopy() const override;
};
