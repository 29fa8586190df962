// The ringing screen in the real desktop window on a virtual X server, answered as a person at a
// desktop answers it: quick strokes of the mouse across the window are the shakes a shake alarm
// asks for, slow small movements are not; Space snoozes and Return stops a plain ring, and no key
// stops a ring that still asks for shakes. Xvfb is the display and xdotool the person.
#include "AudioTestKit.h"
#include "XvfbKit.h"

#include "Classes/alarm/AlarmData.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/CAlarmOnControl.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/VAlarmOnView.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"

#include <chrono>
#include <thread>

namespace {

class RingWindowTest : public RingTest {
protected:
  void TearDown() override {
    x.stop();
    RingTest::TearDown();
  }
  // An alarm with these changes rings at 07:00 and its sound has started; the window shows it.
  Ref<CAlarmOnViewControl_iPhone> ring(std::initializer_list<std::pair<const char *, Value>> changes) {
    start(wall(2026, 12, 15, 6, 59, 55));
    addAlarm(7, 0, changes);
    advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.5);
    auto ringing = screen();
    EXPECT_TRUE(ringing && ringing->alarmControl());
    if (!x.host.isOpen()) {
      EXPECT_TRUE(x.openWindow());
    }
    return ringing;
  }
  // Handles the window's events for a while (for what must not happen).
  void pumpFor(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      x.pumpUntil([] { return true; });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The pointer over the window between two points of the screen at height y, `count` strokes,
  // in one run of xdotool (a quick hand).
  int strokes(double fromX, double toX, double y, int count) {
    std::vector<std::string> args{"search", "--onlyvisible", "--name", "Larkwave"};
    for (int i = 0; i <= count; ++i) {
      Point at = x.host.windowPointForScreenPoint({i % 2 ? toX : fromX, y});
      for (const std::string &a : {std::string("mousemove"), std::string("--window"), std::string("%1"),
                                   std::to_string(int(at.x)), std::to_string(int(at.y))})
        args.push_back(a);
    }
    return xvfb_test::Display::xdo(args);
  }
  static Point centre(const Ref<View> &v) { return v->convertPoint_toView(v->bounds().center(), nullptr); }
  xvfb_test::Display x;
};

TEST_F(RingWindowTest, MouseStrokesAcrossTheWindowShakeOffAThreeShakeAlarmAndSlowSmallMovesDoNot) {
  ASSERT_TRUE(x.start());
  auto ringing = ring({{"alarmShakeCount", Value(3)}, {"alarmSnooze", Value(0)}});
  ASSERT_TRUE(ringing);
  auto content = ringing->alarmOnView();
  ASSERT_TRUE(content->shakeBottomBtn() && content->shakeTopBtn());
  EXPECT_TRUE(content->snoozeBtn()->isHidden()) << "no snooze";
  EXPECT_EQ(content->shakeTopLabel()->text(), "Shake the mouse over the window to stop the alarm");

  // A drowsy hand: small moves, one at a time, a tenth of a second apart.
  for (int i = 0; i < 12; ++i) {
    Point at = x.host.windowPointForScreenPoint({150.0 + (i % 2) * 15, 300});
    ASSERT_EQ(
        xvfb_test::Display::xdo({"search", "--onlyvisible", "--name", "Larkwave", "mousemove", "--window",
                                 "%1", std::to_string(int(at.x)), std::to_string(int(at.y))}),
        0);
    pumpFor(0.1);
  }
  EXPECT_EQ(ringing->alarmControl()->shakeCount(), 0u);
  EXPECT_FALSE(content->shakeBottomBtn()->isHidden());

  // Quick strokes across the window: four strokes, three turns, three shakes.
  ASSERT_EQ(strokes(40, 280, 300, 4), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return ringing->alarmControl()->shakeCount() >= 3; }))
      << ringing->alarmControl()->shakeCount();
  EXPECT_TRUE(content->shakeBottomBtn()->isHidden());
  EXPECT_TRUE(content->shakeTopBtn()->isHidden());

  // Stop, uncovered, ends the ring.
  Point stop = centre(content->closeBtn());
  ASSERT_EQ(x.pointerTo(stop.x, stop.y), 0);
  ASSERT_EQ(xvfb_test::Display::click(), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return ringing->isClosing(); }));
  advance(0.5);
  EXPECT_FALSE(screen());
  EXPECT_FALSE(AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState());
}

TEST_F(RingWindowTest, SpaceSnoozesReturnStopsAPlainRingAndNoKeyStopsAShakeRing) {
  ASSERT_TRUE(x.start());
  enum class Then { snoozed, stopped, rings };
  struct Case {
    const char *what;
    int shakes;
    int snooze;
    const char *key;
    Then then;
  } cases[] = {
      {"Space on a plain ring", 0, 300, "space", Then::snoozed},
      {"S on a plain ring", 0, 300, "s", Then::snoozed},
      {"Return on a plain ring", 0, 300, "Return", Then::stopped},
      {"Return on a plain ring without snooze", 0, 0, "Return", Then::stopped},
      {"Space without snooze", 0, 0, "space", Then::rings},
      {"Return on a shake ring", 3, 0, "Return", Then::rings},
      {"Space on a shake ring with snooze", 3, 300, "space", Then::snoozed},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto ringing = ring({{"alarmShakeCount", Value(c.shakes)}, {"alarmSnooze", Value(c.snooze)}});
    ASSERT_TRUE(ringing);
    std::string uid = ringing->alarmData()->uid.stringValue();
    uint64_t keys = x.host.keysHandled();
    ASSERT_EQ(xvfb_test::Display::xdo({"key", c.key}), 0);
    if (c.then == Then::rings) {
      // The window has had the key: what it would have done is done by then.
      ASSERT_TRUE(x.pumpUntil([&] { return x.host.keysHandled() > keys; }));
      advance(0.5);
      EXPECT_EQ(screen(), ringing);
      EXPECT_FALSE(ringing->isClosing());
      EXPECT_TRUE(AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState());
      ringing->accessRemoveAlarmOnViewiPhone();
      continue;
    }
    ASSERT_TRUE(x.pumpUntil([&] { return ringing->isClosing(); }));
    advance(0.5);
    EXPECT_FALSE(screen());
    EXPECT_EQ(bool(row("Snooze", "snooze_" + uid)), c.then == Then::snoozed);
  }
}

} // namespace
