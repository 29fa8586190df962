// Animations on the virtual clock: presentation values, completion flags, replacement.
#include "Platform/base/RunLoop.h"
#include "Platform/ui/View.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test starts animations on a view or its layer, moves a virtual clock forward through the
// main run loop, and compares what the layer presents with what its model holds. A change made in
// an animation block reaches the model at once, while the presented value travels there as the
// clock advances. Completions are delivered by the run loop, so a test has to advance it, if only
// by zero, before it can see them. The later tests add animations to the layer by key path and
// check how transforms are blended.
class UiAnimationTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The clock is made virtual before the view exists, so time passes only when a test advances
    // the loop. The 100 by 100 view at the origin has its centre at (50, 50), where the movements
    // below start.
    RunLoop::setMainThread();
    Clock::useVirtual(700000000.0);
    v = make<View>();
    v->initWithFrame(rectMake(0, 0, 100, 100));
  }
  void TearDown() override {
    v->layer()->removeAllAnimations();
    // Removed animations still report on a later turn of the main loop, which the tests share;
    // advancing here runs what is left before the next test begins.
    RunLoop::main().advance(60);
  }
  Ref<View> v;
};

TEST_F(UiAnimationTest, ModelChangesAtOncePresentationFollowsTheCurve) {
  std::vector<bool> done;
  View::animateWithDuration(
      1.0, 0, ViewAnimationOptionCurveLinear,
      [&] {
        v->setCenter({150, 50});
        v->setAlpha(0);
      },
      [&](bool finished) { done.push_back(finished); });
  // No time has passed yet: the model already holds the end values while the presentation is still
  // at the start.
  EXPECT_EQ(v->center(), (Point{150, 50}));
  EXPECT_EQ(v->alpha(), 0);
  EXPECT_EQ(v->layer()->presentationPosition(), (Point{50, 50}));
  RunLoop::main().advance(0.25);
  // A quarter of the way from 50 to 150 is 75, and the opacity has gone a quarter of the way from
  // 1 to 0.
  EXPECT_NEAR(v->layer()->presentationPosition().x, 75, 1e-9);
  EXPECT_NEAR(v->layer()->presentationOpacity(), 0.75, 1e-9);
  EXPECT_TRUE(done.empty());
  RunLoop::main().advance(0.75);
  // Reaching exactly the full duration is enough to end the animation, and its completion runs
  // within that same advance.
  EXPECT_EQ(done, (std::vector<bool>{true}));
  EXPECT_FALSE(v->layer()->hasAnimations());
  EXPECT_EQ(v->layer()->presentationPosition(), (Point{150, 50}));
}

TEST_F(UiAnimationTest, CurvesShapeTheProgress) {
  struct Case {
    unsigned option;
    double lo, hi; // the presented x at half time lies in [lo, hi]
  } cases[] = {
      {ViewAnimationOptionCurveLinear, 99.99, 100.01},
      {ViewAnimationOptionCurveEaseIn, 50, 95},
      {ViewAnimationOptionCurveEaseOut, 105, 150},
      {ViewAnimationOptionCurveEaseInOut, 99.99, 100.01}, // symmetric
  };
  for (auto &c : cases) {
    // Set outside a block, this moves the view back without animating, so every curve starts from
    // 0 and would be at 100 halfway if it were linear.
    v->setCenter({0, 0});
    View::animateWithDuration(2.0, 0, c.option, [&] { v->setCenter({200, 0}); });
    RunLoop::main().advance(1.0);
    double x = v->layer()->presentationPosition().x;
    EXPECT_GE(x, c.lo) << c.option;
    EXPECT_LE(x, c.hi) << c.option;
    // The second half lets this animation end before the next curve is tried on the same property.
    RunLoop::main().advance(1.0);
  }
}

TEST_F(UiAnimationTest, ANewAnimationReplacesTheOldWhichEndsUnfinished) {
  std::vector<std::string> log;
  View::animateWithDuration(
      1.0,
      [&] {
        v->setCenter({200, 50});
      },
      [&](bool f) { log.push_back(f ? "1:YES" : "1:NO"); });
  RunLoop::main().advance(0.5);
  View::animateWithDuration(
      1.0, 0, ViewAnimationOptionBeginFromCurrentState | ViewAnimationOptionCurveLinear,
      [&] {
        v->setCenter({0, 50});
      },
      [&](bool f) { log.push_back(f ? "2:YES" : "2:NO"); });
  double startX = v->layer()->presentationPosition().x;
  // The first animation names no curve, so the test asks only that x be somewhere strictly between
  // its ends.
  EXPECT_GT(startX, 50);
  EXPECT_LT(startX, 200);
  RunLoop::main().advance(0); // the replaced one reports on the next turn
  EXPECT_EQ(log, (std::vector<std::string>{"1:NO"}));
  RunLoop::main().advance(1.0);
  EXPECT_EQ(log, (std::vector<std::string>{"1:NO", "2:YES"}));
}

TEST_F(UiAnimationTest, DelayRepeatAndRemoval) {
  std::vector<bool> done;
  View::animateWithDuration(
      1.0, 0.5, ViewAnimationOptionCurveLinear | ViewAnimationOptionRepeat,
      [&] {
        v->setCenter({150, 50});
      },
      [&](bool f) { done.push_back(f); });
  RunLoop::main().advance(0.25); // still in the delay: shows where it starts
  EXPECT_EQ(v->layer()->presentationPosition(), (Point{50, 50}));
  // This makes 0.75 s in all, less the 0.5 s delay: a quarter of the pass, so 50 + 25 = 75.
  RunLoop::main().advance(0.5);
  EXPECT_NEAR(v->layer()->presentationPosition().x, 75, 1e-9);
  RunLoop::main().advance(5.0); // repeating: 5.25 s into it, a quarter of a pass
  EXPECT_NEAR(v->layer()->presentationPosition().x, 75, 1e-6);
  // Passes have been completed by now, but a repeating animation does not report at the end of a
  // pass.
  EXPECT_TRUE(done.empty());
  // Removal ends the repetition as unfinished, and the report waits for the next turn. The
  // presentation then falls back to the model, which has held (150, 50) since the block ran.
  v->layer()->removeAllAnimations();
  RunLoop::main().advance(0);
  EXPECT_EQ(done, (std::vector<bool>{false}));
  EXPECT_EQ(v->layer()->presentationPosition(), (Point{150, 50}));
}

TEST_F(UiAnimationTest, AnimationBlocksCallTheDidStopSelector) {
  std::vector<std::string> log;
  View::beginAnimations("fade", nullptr);
  View::setAnimationDuration(0.5);
  // The duration and the callback belong to the block that is open, so they are set between begin
  // and commit; the callback gets back the id given to begin.
  View::setAnimationDidStopSelector(
      [&](const std::string &id, bool finished, void *) { log.push_back(id + (finished ? " YES" : " NO")); });
  v->setAlpha(0.2);
  View::commitAnimations();
  RunLoop::main().advance(0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"fade YES"}));
  // A block that changes nothing still ends, on the next turn.
  bool called = false;
  View::animateWithDuration(
      0.3, [] {}, [&](bool f) { called = f; });
  // Even with nothing to animate the completion is not called from inside the call that starts it;
  // the zero advance below delivers it without waiting out the 0.3 s.
  EXPECT_FALSE(called);
  RunLoop::main().advance(0);
  EXPECT_TRUE(called);
}

TEST_F(UiAnimationTest, ExplicitBasicAnimationsOfKeyPaths) {
  auto spin = BasicAnimation::animationWithKeyPath("transform.rotation.z");
  spin->fromValue = 0.0;
  spin->toValue = M_PI / 2;
  spin->duration = 1;
  spin->timingFunction = TimingFunction::linear();
  // Both settings matter for the end value to stay: the animation must remain on the layer, and it
  // must fill past its end.
  spin->removedOnCompletion = false;
  spin->fillMode = FillMode::Forwards;
  bool finished = false;
  spin->completion = [&](bool f) { finished = f; };
  v->layer()->addAnimation(spin, "spin");
  RunLoop::main().advance(0.5);
  Transform3D t = v->layer()->presentationTransform();
  // For a turn about z, m11 is the cosine and m12 the sine of the angle, so atan2 gives the angle
  // back: half of a quarter turn at half time.
  EXPECT_NEAR(std::atan2(t.m12, t.m11), M_PI / 4, 1e-9);
  RunLoop::main().advance(1);
  EXPECT_TRUE(finished);
  // Kept, and filling forwards, since it is not removed on completion.
  ASSERT_NE(v->layer()->animationForKey("spin"), nullptr);
  t = v->layer()->presentationTransform();
  EXPECT_NEAR(std::atan2(t.m12, t.m11), M_PI / 2, 1e-9);
  // An animation added to the layer changes only what is presented; the model transform was not
  // set, so it is still the identity.
  EXPECT_TRUE(v->layer()->transform().isIdentity());
  v->layer()->removeAnimationForKey("spin");
  EXPECT_EQ(v->layer()->animationForKey("spin"), nullptr);
}

TEST_F(UiAnimationTest, KeyPathsReadTheModelAndThePresentation) {
  v->setFrame(rectMake(10, 20, 100, 50));
  // The quarter turn is about the centre (60, 45) and leaves the bounds 100 by 50. The frame
  // becomes 50 wide and 100 high, so its y origin is 45 - 50 = -5.
  v->setTransform(AffineTransform::makeRotation(M_PI / 2));
  // Anything but a single number becomes NAN, so an unknown path and a path naming a whole point,
  // such as "position", both count as no number.
  auto number = [](const AnimationValue &a) { return std::holds_alternative<double>(a) ? std::get<double>(a) : NAN; };
  struct Case {
    const char *keyPath;
    double value; // NAN: no such value
  } cases[] = {
      {"position.x", 60}, {"bounds.size.width", 100}, {"bounds.origin.y", 0}, {"frame.origin.y", -5},
      {"transform.rotation.z", M_PI / 2}, {"opacity", 1}, {"bounds.depth", NAN}, {"nosuch", NAN},
      {"nosuch.x", NAN}, {"position", NAN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keyPath);
    // No animation is running here, so the model and the presentation must give the same answers.
    for (bool presented : {false, true}) {
      AnimationValue got = presented ? v->layer()->presentationValue(c.keyPath) : v->layer()->modelValue(c.keyPath);
      // NAN compares unequal to everything, itself included, so it needs its own check.
      if (std::isnan(c.value))
        EXPECT_TRUE(std::isnan(number(got)));
      else
        EXPECT_NEAR(number(got), c.value, 1e-9);
    }
  }
  EXPECT_EQ(std::get<Point>(v->layer()->modelValue("position")), (Point{60, 45}));

  // Under an animation of one component the presentation follows it and the model stays.
  auto slide = BasicAnimation::animationWithKeyPath("position.x");
  slide->fromValue = 0.0;
  slide->toValue = 100.0;
  slide->duration = 1;
  slide->timingFunction = TimingFunction::linear();
  v->layer()->addAnimation(slide, "slide");
  RunLoop::main().advance(0.25);
  EXPECT_NEAR(number(v->layer()->presentationValue("position.x")), 25, 1e-9);
  EXPECT_NEAR(std::get<Point>(v->layer()->presentationValue("position")).x, 25, 1e-9);
  // Animating one component leaves the other at its model value.
  EXPECT_NEAR(number(v->layer()->presentationValue("position.y")), 45, 1e-9);
  EXPECT_NEAR(number(v->layer()->modelValue("position.x")), 60, 1e-9);
}

TEST_F(UiAnimationTest, ASublayerTransformPlacesTheSublayersAsPresented) {
  // A 10 x 10 sublayer at the centre; its corner is at (45, 45) in v's layer unscaled.
  auto sub = make<Layer>();
  sub->setBounds(rectMake(0, 0, 10, 10));
  sub->setPosition({50, 50});
  v->layer()->addSublayer(sub);
  // Maps the sublayer's own origin, its top left corner, into the coordinates of v's layer; the
  // parent's sublayer transform takes part in this.
  auto cornerX = [&](bool presented) { return sub->transformToSuperlayer(presented).apply({0, 0}).x; };

  auto grow = BasicAnimation::animationWithKeyPath("sublayerTransform");
  grow->fromValue = Transform3D::identity();
  grow->toValue = Transform3D::makeScale(2, 2, 1);
  grow->duration = 1;
  grow->timingFunction = TimingFunction::linear();
  v->layer()->addAnimation(grow, "grow");
  // Halfway from a scale of 1 to 2 is 1.5, and the corner lies 5 from the centre: 50 - 7.5 = 42.5.
  RunLoop::main().advance(0.5);
  // Scaled by 1.5 about the centre as presented; the model is not scaled.
  EXPECT_NEAR(cornerX(true), 42.5, 1e-6);
  EXPECT_NEAR(cornerX(false), 45, 1e-9);

  v->layer()->removeAnimationForKey("grow");
  v->layer()->setSublayerTransform(Transform3D::makeScale(2, 2, 1));
  // With the scale in the model and no animation left, both readings agree: 50 - 5 * 2 = 40.
  EXPECT_NEAR(cornerX(true), 40, 1e-9);
  EXPECT_NEAR(cornerX(false), 40, 1e-9);
}

TEST_F(UiAnimationTest, TransformsInterpolateAsRotations) {
  // A quarter turn about x, half-way, is an eighth turn (not a squashed matrix).
  Transform3D a = Transform3D::identity();
  Transform3D b = Transform3D::makeRotation(-M_PI / 2, 1, 0, 0);
  // Blending the matrices entry by entry would give (1 + 0) / 2 = 0.5 on the diagonal, where an
  // eighth turn has a cosine of about 0.707.
  Transform3D mid = interpolateTransform3D(a, b, 0.5);
  Transform3D expect = Transform3D::makeRotation(-M_PI / 4, 1, 0, 0);
  // The loops read the matrix as sixteen doubles in a row from m11, so they depend on that member
  // layout.
  const double *m = &mid.m11, *e = &expect.m11;
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(m[i], e[i], 1e-9) << i;
  // With a scale and a translation too, the ends come back exactly.
  Transform3D c = Transform3D::makeRotation(0.7, 0, 0, 1)
                      .concat(Transform3D::makeScale(0.7, 0.7, 1))
                      .concat(Transform3D::makeTranslation(10, -4, 0));
  // So close to 1, the translation of 10 is only about 1e-8 short of its end, well within the 1e-6
  // allowed below.
  Transform3D back = interpolateTransform3D(a, c, 0.999999999);
  const double *cb = &back.m11, *cc = &c.m11;
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(cb[i], cc[i], 1e-6) << i;
}

} // namespace
