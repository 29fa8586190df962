// The ringing screen's pictures and clocks: the flip clock turns its cards with the two-stage
// flip, a clock let go mid-flip runs no stage, and the rendered screen shows its buttons and
// the clock where their frames say.
#include "AudioTestKit.h"

#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/mainscreen/AlarmFlipClockView.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Device.h"
#include "Platform/ui/Button.h"

#include "Classes/mainscreen/FlipHMView.h"
#include "Classes/mainscreen/FlipView.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Layer.h"
#include "Platform/ui/Renderer.h"

#include <cmath>
#include <set>

namespace {

// The angle of a rotation about the x axis.
double xAngle(const Transform3D &t) { return std::atan2(t.m23, t.m22); }

// Adds nothing to RingTest; the name alone puts these tests in a suite of their own.
class RingingScreenTest : public RingTest {};

} // namespace

TEST_F(RingingScreenTest, TheMinuteCardFlipsInTwoStagesAndRestsOnTheNewMinute) {
  // Half a second before the minute changes, so that advancing 0.5 s lands exactly on the tick
  // that starts a flip.
  Clock::useVirtual(wall(2026, 12, 15, 7, 0, 59) + 0.5);
  DateFormatter::setDevice24HourOverride(true);
  auto clock = make<AlarmFlipClockView>();
  clock->initWithFrame(Rect{12, 223, 320, 163});
  auto card = clock->flipMinView();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->currentImageName(), "m_00@2x.png");
  EXPECT_EQ(clock->flipHourView()->currentImageName(), "m_07@2x.png");
  EXPECT_TRUE(clock->ampmView()->isHidden()) << "no AM/PM in 24-hour form";

  advance(0.5); // the clock ticks as each second begins: 07:01:00 starts the flip
  // The flip's start. The last step below is measured from here, not from the sum of the earlier
  // ones.
  const double t = Clock::now();
  auto frontTop = card->halfView(2222), bottomNext = card->halfView(4444);
  advance(0.3);
  // The presentation transform gives the angle part way through the animation. The bounds leave
  // 0.05 rad at each end, so a leaf that has not started, or has already reached the quarter turn,
  // fails.
  double upper = xAngle(frontTop->layer()->presentationTransform());
  EXPECT_LT(upper, -0.05);
  EXPECT_GT(upper, -M_PI / 2 + 0.05) << "the upper leaf is on its way down";
  // The card goes by the old minute's name while the leaves are moving; the new name is checked
  // once the flip is over.
  EXPECT_EQ(card->currentImageName(), "m_00@2x.png");
  advance(0.3); // 0.6 s: the lower leaf unfolds
  double lower = xAngle(bottomNext->layer()->presentationTransform());
  EXPECT_GT(lower, 0.05);
  EXPECT_LT(lower, M_PI / 2 - 0.05);
  EXPECT_DOUBLE_EQ(bottomNext->alpha(), 1.0);
  // 0.6 s have gone by since the flip began, so this advances the remaining 0.16 s.
  advance(t + 0.76 - Clock::now());
  EXPECT_EQ(card->currentImageName(), "m_01@2x.png");
  EXPECT_FALSE(card->isFlipping());
  // At rest the upper leaf is flat again and the lower one transparent, although its last position
  // was in mid-turn.
  EXPECT_NEAR(xAngle(frontTop->layer()->presentationTransform()), 0, 1e-9);
  EXPECT_DOUBLE_EQ(bottomNext->alpha(), 0.0);
  EXPECT_EQ(clock->flipHourView()->currentImageName(), "m_07@2x.png");
  clock->cancelAlarmFlipClock();
}

TEST_F(RingingScreenTest, AClockLetGoWithinAFlipRunsNoStage) {
  Clock::useVirtual(wall(2026, 12, 15, 7, 0, 59) + 0.5);
  DateFormatter::setDevice24HourOverride(true);
  auto clock = make<AlarmFlipClockView>();
  clock->initWithFrame(Rect{12, 223, 320, 163});
  advance(0.5);
  // Held weakly, since a strong reference here would keep the card alive and defeat the expiry
  // check below.
  Weak<FlipView> card = clock->flipMinView();
  // One leaf is held strongly, so its transform can still be read once the card is gone.
  Ref<ImageView> frontTop = card.lock()->halfView(2222);
  ASSERT_TRUE(card.lock()->isFlipping());
  // The cancel has to come before the reset: the expiry check counts on it to let go of the clock.
  clock->cancelAlarmFlipClock();
  Weak<AlarmFlipClockView> weakClock = clock;
  clock.reset();
  EXPECT_TRUE(weakClock.expired()) << "after the cancel nothing keeps the clock";
  EXPECT_TRUE(card.expired()) << "the pending stages do not keep the card";
  // Longer than a whole flip, which is over within 0.76 s, so a stage still pending would have run
  // by now.
  advance(1.0);
  EXPECT_NEAR(xAngle(frontTop->layer()->transform()), 0, 1e-12) << "the upper leaf never turned";
}

TEST_F(RingingScreenTest, TheTabletClockShowsHourMinuteAndFlipsItsAmPmCardWithTheHour) {
  // Noon is the one tick here that changes the hour, the minute and the AM/PM card together.
  Clock::useVirtual(wall(2026, 12, 15, 11, 59, 59) + 0.5);
  DateFormatter::setDevice24HourOverride(false);
  auto clock = make<FlipHMView>();
  clock->initWithFrame(Rect{});
  // Laid out by hand, because the card frames are read below without a screen to trigger the
  // layout.
  clock->layoutSubviews();
  EXPECT_EQ(clock->flipHourView()->currentImageName(), "h_11.png");
  EXPECT_EQ(clock->flipMinView()->currentImageName(), "h_59.png");
  EXPECT_EQ(clock->flipAMPMView()->currentImageName(), "h_am.png");
  EXPECT_FALSE(clock->flipAMPMView()->isHidden());
  Rect hour = clock->flipHourView()->frame(), minute = clock->flipMinView()->frame();
  EXPECT_EQ(minute.x(), hour.width() + 60) << "the minute card stands 60 points right of the hour card";
  // Ends at 12:00:01.5, which leaves the flips begun at noon 1.5 s to finish.
  advance(2.0);
  EXPECT_EQ(clock->flipHourView()->currentImageName(), "h_12.png");
  EXPECT_EQ(clock->flipMinView()->currentImageName(), "h_00.png");
  EXPECT_EQ(clock->flipAMPMView()->currentImageName(), "h_pm.png");
  clock->cancelFlipHMVTimer();
}

TEST_F(RingingScreenTest, PhoneAndTabletRingWithTheFullScreenLayoutAndItsFlipClock) {
  start(wall(2026, 12, 15, 6, 59, 55));
  double alarmAt = wall(2026, 12, 15, 7, 0, 0);
  for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Pad}) {
    SCOPED_TRACE(idiom == DeviceIdiom::Pad ? "tablet" : "phone");
    // The profile is a copy: the changed idiom counts only once it is set and applied, which must
    // happen before the alarm rings.
    DeviceProfile profile = Device::current().profile();
    profile.idiom = idiom;
    Device::current().setProfile(profile);
    Device::current().apply();
    // The alarm's time is taken from alarmAt, so the second round sets 07:02 without a separate
    // constant.
    DateComponents at = Calendar().components(alarmAt);
    addAlarm(int(at.hour), int(at.minute));
    advanceTo(alarmAt + 1.5);
    auto ringing = screen();
    ASSERT_TRUE(ringing && ringing->alarmOnView());
    auto content = ringing->alarmOnView();
    EXPECT_EQ(content->alarmStyle(), 0);
    ASSERT_TRUE(content->filpiPhoneClock());
    EXPECT_EQ(content->filpiPhoneClock()->frame(), (Rect{12, 223, 320, 163}));
    // The hour-minute clock stays absent on the tablet too; both idioms get the same flip clock in
    // the same frame.
    EXPECT_FALSE(content->flipHMVClock());
    press(content->closeBtn());
    advance(0.5);
    // The first round ends about 2 s past 07:00, so an alarm two minutes on is still ahead for the
    // second.
    alarmAt += 120;
  }
}

TEST_F(RingingScreenTest, TheRenderedRingingScreenShowsButtonsAndTheClockWhereTheirFramesSay) {
  start(wall(2026, 12, 15, 6, 59, 55));
  addAlarm(7, 0);
  // 1.9 s into the ringing and far from the next minute, so no card is caught in mid-flip.
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.9);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmOnView());
  auto content = ringing->alarmOnView();
  content->layoutIfNeeded();
  EXPECT_EQ(content->snoozeBtn()->frame().origin.y, 13);
  EXPECT_EQ(content->closeBtn()->frame().origin.y, 395);
  EXPECT_EQ(content->filpiPhoneClock()->frame().origin.x, 12);
  EXPECT_EQ(content->filpiPhoneClock()->frame().origin.y, 223);

  auto picture = Renderer::captureView(*ringing);
  ASSERT_TRUE(picture);
  const double scale = picture->scale();
  // Takes points and scales them to the picture's pixels; the fourth byte is dropped and the other
  // three packed into one int.
  auto pixel = [&](double x, double y) {
    uint8_t p[4];
    picture->pixelAt(int(x * scale), int(y * scale), p);
    return (int(p[0]) << 16) | (int(p[1]) << 8) | int(p[2]);
  };
  // Samples every 8 points, 40 across by 60 down. The set keeps each colour once, so a plain
  // picture would leave very few.
  std::set<int> colours;
  for (double y = 0; y < 480; y += 8)
    for (double x = 0; x < 320; x += 8)
      colours.insert(pixel(x, y));
  EXPECT_GT(colours.size(), 20u) << "the screen is not blank";

  // The sum of the three channels, from 0 for black to 765 for white.
  auto bright = [&](double x, double y) {
    int c = pixel(x, y);
    return ((c >> 16) & 0xff) + ((c >> 8) & 0xff) + (c & 0xff);
  };
  // The clock: the hour card at (12 + 14, 223 + 23), 128 x 96, the minute card 143 points on;
  // the screen around the clock is black.
  EXPECT_GT(bright(12 + 14 + 10, 223 + 23 + 10), 60) << "hour card";
  // 157 is the card's inset of 14 plus the 143 points between the cards.
  EXPECT_GT(bright(12 + 157 + 10, 223 + 23 + 10), 60) << "minute card";
  // The clock's frame ends at 223 + 163 = 386 and the stop button begins at 395, so y 390 falls in
  // the gap.
  EXPECT_LT(bright(160, 390), 10) << "between the clock and the stop button";
  // Still inside the clock's frame, which reaches x 332, but past the minute card: at the hour
  // card's width it would end at 169 + 128 = 297.
  EXPECT_LT(bright(316, 300), 10) << "right of the clock";
  // The snooze plate from y 13 and the stop plate from y 395.
  EXPECT_GT(bright(160, 13 + 150), 30) << "snooze button";
  EXPECT_GT(bright(30, 395 + 36), 60) << "stop button";
}
