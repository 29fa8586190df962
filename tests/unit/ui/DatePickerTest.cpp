#include "Platform/ui/DatePicker.h"

#include "Platform/base/DateFormatter.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Renderer.h"
#include "UiTestKit.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <cmath>
#include <functional>

namespace {

using DatePickerTest = ui_test::WindowFixture;

TEST_F(DatePickerTest, DatePickerRoundsToTheMinuteIntervalAndReportsUserChanges) {
  auto p = make<DatePicker>();
  p->initWithFrame(rectMake(0, 200, 220, 216));
  p->setDatePickerMode(DatePickerMode::Time);
  p->setTimeZone(TimeZone::gmt());
  p->setMinuteInterval(5);
  int changes = 0;
  p->addTarget(
      nullptr, "changed:", [&](const Ref<Object> &) { ++changes; }, ControlEventValueChanged);
  double sevenThirtyTwo = 700000000.0 - std::fmod(700000000.0, 86400) + 7 * 3600 + 32 * 60 + 17;
  p->setDate_animated(sevenThirtyTwo, true);
  EXPECT_EQ(p->displayText(), "07:30");
  EXPECT_EQ(changes, 0);
  p->setDateByUser_(sevenThirtyTwo + 600);
  EXPECT_EQ(p->displayText(), "07:40");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(p->frame().height(), DatePicker::kHeight);
}

// The wheels as a person turns them: drags move whole rows, a tap on a row brings it in.
TEST_F(DatePickerTest, DatePickerWheelsTurnByDragsAndTaps) {
  DateFormatter::setDevice24HourOverride(true);
  auto p = make<DatePicker>();
  p->initWithFrame(rectMake(0, 200, 220, 216));
  p->setDatePickerMode(DatePickerMode::Time);
  p->setTimeZone(TimeZone::gmt());
  double midnight = 700000000.0 - std::fmod(700000000.0, 86400);
  p->setDate(midnight + 7 * 3600 + 30 * 60);
  window->addSubview(p);
  int changes = 0;
  p->addTarget(
      nullptr, "changed:", [&](const Ref<Object> &) { ++changes; }, ControlEventValueChanged);
  ASSERT_EQ(p->wheels().size(), 2u);
  EXPECT_EQ(p->wheels()[0]->consoleText(), "07");
  struct Step {
    size_t wheel;
    double dy; // a drag by dy, or (when 0) a tap on the row `row` rows below the band
    long row;
    const char *want;
  } steps[] = {
      {0, -88, 0, "09:30"},                           // up two rows
      {0, 44, 0, "08:30"},                            // down one
      {1, 0, 1, "08:31"},                             // the row below the band
      {1, 0, -2, "08:29"},                            // two rows above
      {1, 44 * 30, 0, "08:59"}, {1, -44, 0, "08:00"}, // minutes wrap without moving the hour
      {0, 44 * 9, 0, "23:00"},
  };
  int want = 0;
  for (const auto &s : steps) {
    auto wheel = p->wheels()[s.wheel];
    if (s.dy != 0) {
      ui_test::drag(wheel, 0, s.dy);
    } else {
      Point c = ui_test::centerOf(wheel);
      window->tap({c.x, c.y + double(s.row) * PickerWheel::kRowHeight});
    }
    EXPECT_EQ(p->displayText(), s.want);
    EXPECT_EQ(changes, ++want);
  }
  // A 12-hour clock has a wheel for the half of the day.
  DateFormatter::setDevice24HourOverride(false);
  p->setDate(midnight + 7 * 3600);
  ASSERT_EQ(p->wheels().size(), 3u);
  EXPECT_EQ(p->wheels()[2]->consoleText(), "AM");
  Point ampm = ui_test::centerOf(p->wheels()[2]);
  window->tap({ampm.x, ampm.y + PickerWheel::kRowHeight});
  EXPECT_EQ(p->displayText(), "19:00");
  DateFormatter::setDevice24HourOverride(std::nullopt);
}

// The wheel the arrow keys turn is ringed, and the ring moves with the keyboard: Left and Right,
// a touch on another wheel.
TEST_F(DatePickerTest, TheWheelWithTheKeyboardIsRinged) {
  DateFormatter::setDevice24HourOverride(true);
  auto p = make<DatePicker>();
  p->initWithFrame(rectMake(0, 200, 320, 216));
  p->setDatePickerMode(DatePickerMode::Time);
  p->setDate(700000000.0);
  window->addSubview(p);
  ASSERT_EQ(p->wheels().size(), 2u);
  // Which wheels show the ring on their left edge.
  auto ringed = [&] {
    window->layoutTree();
    cairo_surface_t *shot = Renderer::renderWindow(*window, 1);
    cairo_surface_flush(shot);
    std::vector<bool> out;
    for (const auto &w : p->wheels()) {
      Rect f = w->convertRect_toView(w->bounds(), window.get());
      int x = int(f.x() + 1), y = int(f.midY() + PickerWheel::kRowHeight);
      uint32_t px = *reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(shot) +
                                                  y * cairo_image_surface_get_stride(shot) + x * 4);
      auto channel = [&](int shift, double want) {
        return std::abs(int((px >> shift) & 0xFF) - int(want * 255)) < 8;
      };
      out.push_back(channel(16, DatePicker::kFocusRing.r) && channel(8, DatePicker::kFocusRing.g) &&
                    channel(0, DatePicker::kFocusRing.b));
    }
    cairo_surface_destroy(shot);
    return out;
  };
  struct Step {
    std::function<void()> act;
    std::vector<bool> ringed;
  } steps[] = {
      {[] {}, {true, false}}, // the picker the keys turn, at its first wheel
      {[] { Keyboard::arrow(ArrowKey::Right); }, {false, true}},
      {[] { Keyboard::arrow(ArrowKey::Left); }, {true, false}},
      {[&] { ui_test::drag(p->wheels()[1], 0, -44); }, {false, true}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    steps[i].act();
    EXPECT_EQ(ringed(), steps[i].ringed);
  }
  DateFormatter::setDevice24HourOverride(std::nullopt);
}

TEST_F(DatePickerTest, CountdownWheelsSetTheDurationAndNeverReachZero) {
  auto p = make<DatePicker>();
  p->initWithFrame(rectMake(0, 200, 320, 216));
  p->setDatePickerMode(DatePickerMode::CountDownTimer);
  p->setCountDownDuration(6300 + 25); // whole minutes only
  window->addSubview(p);
  EXPECT_EQ(p->countDownDuration(), 6300);
  EXPECT_EQ(p->displayText(), "1 h 45 min");
  int changes = 0;
  p->addTarget(
      nullptr, "changed:", [&](const Ref<Object> &) { ++changes; }, ControlEventValueChanged);
  ui_test::drag(p->wheels()[0], 0, 44); // 0 hours
  EXPECT_EQ(p->countDownDuration(), 45 * 60);
  ui_test::drag(p->wheels()[1], 0, 44 * 25); // 20 minutes
  EXPECT_EQ(p->countDownDuration(), 20 * 60);
  ui_test::drag(p->wheels()[1], 0, 44 * 20); // 0:00 springs back to one minute
  EXPECT_EQ(p->countDownDuration(), 60);
  EXPECT_EQ(changes, 3);
  // The duration does not depend on the zone the wheels show.
  p->setTimeZone(TimeZone::named("Asia/Kolkata"));
  EXPECT_EQ(p->countDownDuration(), 60);
}

} // namespace
