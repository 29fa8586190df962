/*
 * Records the layer properties changed between begin and commit and turns the differences into
 * animations. begin pushes a block on a stack; layerWillChange saves a property's starting value
 * in the innermost block; commit pops that block, compares the saved values with the layers'
 * current ones and adds the animations. The animations of one block share a Group, which reports
 * their end once.
 */
#include "Platform/ui/ViewAnimation.h"

#include "Platform/base/RunLoop.h"
#include "Platform/ui/Layer.h"
#include "Platform/ui/View.h"

#include <vector>

namespace {

// The weak reference lets a layer die while its block is open; ptr only serves to compare
// identity.
struct Change {
  Weak<Layer> layer;
  const Layer *ptr;
  std::string keyPath;
  AnimationValue from;
};

struct Block {
  ViewAnimation::Options options;
  std::vector<Change> changes;
};

std::vector<Block> &stack() {
  static std::vector<Block> s;
  return s;
}
bool enabled = true;
int suspended = 0;

// Ends the group of one block: completion and didStop once every animation has stopped.
struct Group {
  int remaining = 0;
  bool finished = true;
  ViewAnimation::Options options;
  void stopped(bool f) {
    finished = finished && f;
    // With three animations remaining goes 3, 2, 1, 0, and only the third stop reports the end.
    if (--remaining > 0)
      return;
    fire();
  }
  void fire() {
    // Taking the options out first leaves empty callbacks behind, so a second fire does nothing,
    // even from inside a callback.
    auto o = std::move(options);
    options = {};
    if (o.didStop)
      o.didStop(o.animationID, finished, o.context);
    if (o.completion)
      o.completion(finished);
  }
};

// A plain object the run loop can hold for a delayed group end.
class GroupHolder : public Object {
public:
  std::shared_ptr<Group> group;
};

} // namespace

void ViewAnimation::begin(const Options &o) { stack().push_back(Block{o, {}}); }

// The pointer leads into the stack's storage: another begin may move it and commit ends it, so
// don't keep it across either.
ViewAnimation::Options *ViewAnimation::current() {
  return stack().empty() ? nullptr : &stack().back().options;
}

bool ViewAnimation::isCollecting() { return !stack().empty() && enabled && suspended == 0; }

void ViewAnimation::setEnabled(bool e) { enabled = e; }
bool ViewAnimation::isEnabled() { return enabled; }
// Calls must pair up: after two suspend(true) and one suspend(false) the count is 1 and nothing is
// collected yet.
void ViewAnimation::suspend(bool s) { suspended += s ? 1 : -1; }

void ViewAnimation::layerWillChange(Layer &layer, const std::string &keyPath) {
  if (!isCollecting())
    return;
  // Only these properties animate in view animations; others change at once.
  static const char *animatable[] = {"position",          "bounds",         "opacity", "transform",
                                     "sublayerTransform", "backgroundColor"};
  bool ok = false;
  for (auto *a : animatable)
    ok = ok || keyPath == a;
  if (!ok)
    return;
  Block &b = stack().back();
  // Opacity set from 1 to 0.5 and then to 0 in one block keeps 1, so commit animates from 1 to 0.
  for (auto &c : b.changes)
    if (c.ptr == &layer && c.keyPath == keyPath)
      return; // the first value is where it starts
  Change c;
  c.layer = layer.self<Layer>();
  c.ptr = &layer;
  c.keyPath = keyPath;
  c.from = b.options.beginFromCurrentState ? layer.presentationValue(keyPath) : layer.modelValue(keyPath);
  b.changes.push_back(std::move(c));
}

ViewAnimation::Options ViewAnimation::fromBits(double duration, double delay, unsigned bits) {
  Options o;
  o.duration = duration;
  o.delay = delay;
  // Bits 16 to 19 hold the curve and bits 20 to 23 the transition: 0x220000 gives curve 2 and
  // flipFromRight.
  o.curve = AnimationCurve((bits >> 16) & 0xF);
  o.allowUserInteraction = bits & ViewAnimationOptionAllowUserInteraction;
  o.beginFromCurrentState = bits & ViewAnimationOptionBeginFromCurrentState;
  if (bits & ViewAnimationOptionRepeat)
    o.repeatCount = Animation::kRepeatForever;
  o.autoreverses = bits & ViewAnimationOptionAutoreverse;
  switch ((bits >> 20) & 0xF) {
  case 1:
    o.transitionType = "flipFromLeft";
    break;
  case 2:
    o.transitionType = "flipFromRight";
    break;
  case 3:
    o.transitionType = "curlUp";
    break;
  case 4:
    o.transitionType = "curlDown";
    break;
  case 5:
    o.transitionType = "fade";
    break;
  default:
    break;
  }
  return o;
}

void ViewAnimation::commit() {
  if (stack().empty())
    return;
  // The block leaves the stack before willStart runs, so changes made there go to the enclosing
  // block, if there is one.
  Block b = std::move(stack().back());
  stack().pop_back();
  Options &o = b.options;
  auto group = std::make_shared<Group>();
  std::vector<std::pair<Ref<Layer>, Ref<Animation>>> made;
  bool animate = enabled && o.duration > 0;
  for (auto &c : b.changes) {
    auto layer = c.layer.lock();
    if (!layer || !animate)
      continue;
    // A property set back to its starting value makes no animation and does not count towards the
    // group.
    AnimationValue to = layer->modelValue(c.keyPath);
    if (to == c.from)
      continue;
    auto anim = BasicAnimation::animationWithKeyPath(c.keyPath);
    anim->fromValue = c.from;
    anim->toValue = to;
    anim->duration = o.duration;
    anim->delay = o.delay;
    anim->timingFunction = TimingFunction::forCurve(o.curve);
    anim->repeatCount = o.repeatCount;
    anim->autoreverses = o.autoreverses;
    anim->blocksInteraction = !o.allowUserInteraction;
    // The model already holds the end value; without the backwards fill the layer would show it
    // during the delay, then jump back.
    if (o.delay > 0)
      anim->fillMode = FillMode::Backwards;
    made.emplace_back(layer, anim);
  }
  if (auto tv = o.transitionView.lock(); tv && animate && !o.transitionType.empty()) {
    auto t = Transition::animation();
    t->type = o.transitionType;
    t->duration = o.duration;
    t->delay = o.delay;
    t->blocksInteraction = !o.allowUserInteraction;
    made.emplace_back(tv->layer(), t);
  }
  group->options = o;
  // The count is complete before the first animation is added, so an early stop cannot end the
  // group too soon.
  group->remaining = int(made.size());
  if (o.willStart)
    o.willStart(o.animationID, o.context);
  if (made.empty()) {
    // Nothing animates: the end is still reported, on the next turn of the run loop.
    if (!group->options.completion && !group->options.didStop)
      return;
    auto holder = make<GroupHolder>();
    holder->group = group;
    RunLoop::main().performAfter(0, holder, "animationDidStop", [holder] { holder->group->fire(); });
    return;
  }
  for (auto &[layer, anim] : made) {
    anim->completion = [group](bool f) { group->stopped(f); };
    auto basic = std::dynamic_pointer_cast<BasicAnimation>(anim);
    std::string key = basic ? basic->keyPath : "transition";
    layer->addAnimation(anim, key);
  }
}
