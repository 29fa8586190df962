#include "SandboxFixture.h"

#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Screen.h"

#include "Classes/mainscreen/AnalogClockView.h"
#include "Platform/device/Application.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

class AnalogClockTest : public ScreenFixture {
protected:
  Ref<AnalogClockView> face() {
    auto f = make<AnalogClockView>();
    f->initWithFrame_amPmGap(Rect{{40, 56}, {240, 240}}, 26);
    return f;
  }
  // The turn of a hand, clockwise from 12 o'clock, in [0, 2 pi).
  static double turn(const Ref<ImageView> &hand) {
    Transform3D t = hand->layer()->transform();
    double a = std::atan2(t.m12, t.m11);
    return a < 0 ? a + 2 * kPi : a;
  }
  static double normalised(double a) { return std::fmod(a, 2 * kPi); }
  // The difference of two turns on the dial (2 pi and 0 are the same place).
  static double apart(double a, double b) { return std::fabs(std::remainder(a - b, 2 * kPi)); }
  // Where the tip (the middle of the picture's top edge) lies relative to the pivot.
  static Point tipFromPivot(const Ref<AnalogClockView> &f, const Ref<ImageView> &hand) {
    Size s = hand->bounds().size;
    Point tip = hand->convertPoint_toView({s.width / 2, 0}, f.get());
    return {tip.x - (240 / 2.0 - 3), tip.y - (240 / 2.0 + 2)};
  }
};

TEST_F(AnalogClockTest, HandAnglesAndIconFollowTheLocalTime) {
  struct Case {
    int h, m, s;
    const char *icon;
  } cases[] = {{0, 0, 0, "icon_am"},    {3, 30, 0, "icon_am"}, {12, 0, 0, "icon_pm"}, {23, 59, 59, "icon_pm"},
               {11, 59, 59, "icon_am"}, {7, 15, 1, "icon_am"}, {7, 15, 2, "icon_am"}, {19, 0, 58, "icon_pm"}};
  for (const Case &k : cases) {
    clockAt(2026, 12, 15, k.h, k.m, k.s);
    auto f = face();
    float secondRad = float(k.s * kPi / 30);
    float minuteRad = float(k.m * kPi / 30 + double(secondRad / 60.0f));
    double hourRad = k.h * kPi / 6 + double(minuteRad / 12.0f);
    SCOPED_TRACE(std::to_string(k.h) + ":" + std::to_string(k.m) + ":" + std::to_string(k.s));
    EXPECT_LT(apart(turn(f->secondHand()), secondRad), 1e-6);
    EXPECT_FLOAT_EQ(f->minuteRad(), minuteRad);
    EXPECT_LT(apart(turn(f->minuteHand()), minuteRad), 1e-6);
    // The minute hand shows the minute it is: on its mark at :00, short of the next one at :59.
    double past = std::remainder(turn(f->minuteHand()) - k.m * kPi / 30, 2 * kPi);
    EXPECT_GE(past, -1e-6); // the angle is kept in single precision
    EXPECT_LT(past, kPi / 30 - 0.001);
    EXPECT_LT(apart(turn(f->hourHand()), hourRad), 1e-6);
    // The shadows turn with their hands; hour and minute hands are drawn at 70 percent.
    EXPECT_EQ(f->hourShadow()->layer()->transform(), f->hourHand()->layer()->transform());
    EXPECT_EQ(f->secondShadow()->layer()->transform(), f->secondHand()->layer()->transform());
    EXPECT_NEAR(
        std::hypot(f->minuteHand()->layer()->transform().m11, f->minuteHand()->layer()->transform().m12), 0.7,
        1e-9);
    EXPECT_EQ(imageName(f->ampmIcon()), std::string("images/analogclock/") + k.icon + ".png");
    f->pauseAnalogClock();
  }
}

TEST_F(AnalogClockTest, HandsPointFromThePivotTheWayTheTimeSays) {
  clockAt(2026, 12, 15, 0, 0, 0);
  auto f = face();
  for (auto hand : {f->hourHand(), f->minuteHand(), f->secondHand()}) {
    Point tip = tipFromPivot(f, hand);
    EXPECT_NEAR(tip.x, 0, 1e-4);
    EXPECT_LT(tip.y, -20); // straight up
  }
  EXPECT_NEAR(turn(f->hourHand()), 0, 1e-9);
  f->pauseAnalogClock();

  // 03:30: the hour hand stands at pi/2 + pi/12, to the right and a little below the centre.
  clockAt(2026, 12, 15, 3, 30, 0);
  f = face();
  EXPECT_NEAR(turn(f->hourHand()), kPi / 2 + kPi / 12, 1e-6);
  Point hourTip = tipFromPivot(f, f->hourHand());
  EXPECT_GT(hourTip.x, 20);
  EXPECT_GT(hourTip.y, 0);
  Point minuteTip = tipFromPivot(f, f->minuteHand());
  EXPECT_NEAR(minuteTip.x, 0, 1e-4); // the angle is kept in single precision
  EXPECT_GT(minuteTip.y, 20);        // straight down
  f->pauseAnalogClock();
}

TEST_F(AnalogClockTest, LayoutPlacesTheIconAboveTheCentreAndThePivots) {
  clockAt(2026, 12, 15, 9, 0, 0);
  auto f = face();
  double cx = 240 / 2.0 - 3, cy = 240 / 2.0 + 2;
  auto icon = f->ampmIcon()->image();
  ASSERT_TRUE(icon);
  Rect r = f->ampmIcon()->frame();
  EXPECT_EQ(r.origin.y, std::floor(cy - (std::floor(icon->size().height / 2) + 26)));
  EXPECT_EQ(r.origin.x, std::floor(cx - std::floor(icon->size().width / 2)));
  EXPECT_EQ(f->hourHand()->layer()->position(), (Point{cx, cy}));
  EXPECT_EQ(f->hourHand()->layer()->anchorPoint(), (Point{0.5, 1.0}));
  EXPECT_EQ(f->secondHand()->layer()->anchorPoint(), (Point{0.5, 0.8}));
  EXPECT_EQ(f->secondShadow()->layer()->position(), (Point{cx + 4, cy + 4}));
  EXPECT_EQ(f->clockCap()->center(), (Point{cx, cy}));
  // Stacking, lowest first: icon, shadows, hands, cap.
  const auto &v = f->subviews();
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v.front(), f->ampmIcon());
  EXPECT_EQ(v[1], f->hourShadow());
  EXPECT_EQ(v[4], f->hourHand());
  EXPECT_EQ(v.back(), f->clockCap());
  f->pauseAnalogClock();
}

TEST_F(AnalogClockTest, TicksEverySecondUntilPausedAndHoldsItselfWhileRunning) {
  clockAt(2026, 12, 15, 11, 59, 58);
  Weak<AnalogClockView> weak;
  {
    auto f = face();
    weak = f;
  }
  // The running timer keeps the face.
  ASSERT_FALSE(weak.expired());
  auto f = weak.lock();
  advance(1);
  EXPECT_NEAR(turn(f->secondHand()), 59 * kPi / 30, 1e-6);
  advance(1);
  EXPECT_NEAR(turn(f->secondHand()), 0, 1e-6);
  EXPECT_EQ(imageName(f->ampmIcon()), "images/analogclock/icon_pm.png");
  f->pauseAnalogClock();
  double minute = turn(f->minuteHand());
  advance(120);
  EXPECT_EQ(turn(f->minuteHand()), minute);
  f->restartAnalogClock();
  advance(1);
  EXPECT_NE(turn(f->minuteHand()), minute);
  f->pauseAnalogClock();
  f.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(AnalogClockTest, ReturningToTheForegroundRestartsTheTimerAndCatchesUpAtTheNextTick) {
  clockAt(2026, 12, 15, 8, 0, 0);
  auto f = face();
  f->pauseAnalogClock();
  Clock::setVirtualNow(wall(2026, 12, 15, 8, 20, 0));
  NotificationCenter::defaultCenter().post(kApplicationWillEnterForegroundNotification);
  EXPECT_TRUE(f->clockTimer());
  EXPECT_NEAR(turn(f->minuteHand()), 0, 1e-9); // the old angles until the next tick
  advance(1);
  EXPECT_NEAR(f->minuteRad(), 20 * kPi / 30 + (kPi / 30) / 60, 1e-6);
  EXPECT_NEAR(turn(f->minuteHand()), f->minuteRad(), 1e-6);
  f->pauseAnalogClock();
}

// No one may see the screen (headless, without a console): the face's timer rests instead of
// waking the loop each second for nothing; shown again, the hands show the time at once and
// tick on each second from the next one.
TEST_F(AnalogClockTest, WhileTheScreenIsNotShownTheTimerRestsAndTicksAgainOnceShown) {
  clockAt(2026, 12, 15, 8, 0, 0);
  auto f = face();
  struct ShownAtTheEnd {
    ~ShownAtTheEnd() { Screen::mainScreen()->setShown(true); }
  } shownAtTheEnd;
  Screen::mainScreen()->setShown(false);
  advance(1); // the tick finds no one looking
  ASSERT_TRUE(f->clockTimer());
  EXPECT_TRUE(std::isinf(f->clockTimer()->fireDate()));
  advance(600);
  EXPECT_NEAR(turn(f->secondHand()), 0, 1e-9);
  Screen::mainScreen()->setShown(true); // 08:10:01
  EXPECT_NEAR(turn(f->secondHand()), kPi / 30, 1e-6);
  EXPECT_EQ(f->clockTimer()->fireDate(), wall(2026, 12, 15, 8, 10, 2));
  for (int second = 2; second <= 4; ++second) {
    advance(1);
    EXPECT_NEAR(turn(f->secondHand()), second * kPi / 30, 1e-6) << second;
  }
  f->pauseAnalogClock();
}

} // namespace
