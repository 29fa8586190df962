/*
 * Checks the portrait and landscape flip clocks of one theme: the hour and minute cards and the
 * AM/PM picture, and in portrait the weekday card too. Each test fixes the virtual time and, where
 * it matters, the 12 or 24-hour form before it builds the face. Advancing 1.75 seconds from second
 * 59 covers the tick at the full minute and the 0.75 seconds of the turn, after which the resting
 * pictures are compared. The foreground notification sets time and form again without a turn.
 */
#include "SandboxFixture.h"

#include "Classes/mainscreen/FlipView.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/ImageView.h"

#include "Classes/mainscreen/FlipClockLand_Th02.h"
#include "Classes/mainscreen/FlipClock_Th02.h"
#include "Platform/device/Application.h"

namespace {

// The theme is installed before any face is built, because the weekday card takes its picture
// folder from it. A test can still select another theme before calling face().
class ThemeTwoClockTest : public ScreenFixture {
protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    installTheme("theme_02");
  }
  Ref<FlipClock_Th02> face() {
    auto f = make<FlipClock_Th02>();
    f->initWithFrame(Rect{{0, 136}, {320, 160}});
    return f;
  }
  // Folds visibility and picture into one string, so the 24-hour form, which hides the picture,
  // fits the same table as the 12-hour form.
  static std::string ampm(const Ref<ImageView> &v) { return v->isHidden() ? "hidden" : imageName(v); }
};

TEST_F(ThemeTwoClockTest, BuildShowsWeekdayHourAndMinuteFromTheThemeAndTheBundle) {
  clockAt(2026, 12, 15, 10, 8, 30); // a Tuesday
  auto f = face();
  EXPECT_EQ(shown(f->flipDayView()), "day_tue@2x.png");
  EXPECT_EQ(shown(f->flipHourView()), "m_10@2x.png");
  EXPECT_EQ(shown(f->flipMinView()), "m_08@2x.png");
  EXPECT_EQ(f->flipDayView()->strImgPath(),
            ThemeImageManager::defaultThemeImageManager()->getPortraitImagePathWithUID("flip_clock"));
  EXPECT_EQ(f->flipDayView()->frame(), (Rect{{22, 21}, {100, 28}}));
  EXPECT_EQ(f->flipHourView()->frame(), (Rect{{21, 55}, {128, 96}}));
  EXPECT_EQ(f->flipMinView()->frame().origin, (Point{171, 55}));
  EXPECT_TRUE(f->flipDayView()->halfView(2222)->image());
  // Stacking, lowest first: AM/PM picture, weekday, hour, minute.
  ASSERT_EQ(f->subviews().size(), 4u);
  // The size assertion above ends the test on a mismatch, so these indexes stay in range.
  EXPECT_EQ(f->subviews()[0], f->ampmView());
  EXPECT_EQ(f->subviews()[3], f->flipMinView());
  f->pauseFlipClock();
}

// The 24-hour form has 24 hour pictures and goes from 23 to 00. The 12-hour form has 12 and goes
// from 11 to 12 at both noon and midnight, so only the AM/PM picture and the weekday tell those
// two apart.
TEST_F(ThemeTwoClockTest, HourCardsAndAmPmOverNoonAndMidnightInBothForms) {
  struct Case {
    bool h24;
    int hour;
    std::string hourBefore, hourAfter, ampmBefore, ampmAfter, dayAfter;
  } cases[] = {
      {true, 11, "m_11@2x.png", "m_12@2x.png", "hidden", "hidden", "day_tue@2x.png"},
      {true, 23, "m_23@2x.png", "m_00@2x.png", "hidden", "hidden", "day_wed@2x.png"},
      {false, 11, "m_11@2x.png", "m_12@2x.png", "images/alarmflip/am.png", "images/alarmflip/pm.png", "day_tue@2x.png"},
      {false, 23, "m_11@2x.png", "m_12@2x.png", "images/alarmflip/pm.png", "images/alarmflip/am.png", "day_wed@2x.png"},
  };
  for (const Case &k : cases) {
    // The form decides how many hour pictures the face is built with, so it is set before face()
    // is called.
    DateFormatter::setDevice24HourOverride(k.h24);
    clockAt(2026, 12, 15, k.hour, 59, 59);
    auto f = face();
    SCOPED_TRACE(std::string(k.h24 ? "24" : "12") + "-hour form at " + std::to_string(k.hour) + ":59");
    EXPECT_EQ(f->flipHourView()->imageArray().size(), k.h24 ? 24u : 12u);
    EXPECT_EQ(shown(f->flipHourView()), k.hourBefore);
    EXPECT_EQ(ampm(f->ampmView()), k.ampmBefore);
    // Starts at second 59: one second to the full hour, then 0.75 for the cards to come to rest.
    advance(1.75);
    EXPECT_EQ(shown(f->flipHourView()), k.hourAfter);
    EXPECT_EQ(shown(f->flipMinView()), "m_00@2x.png");
    EXPECT_EQ(shown(f->flipDayView()), k.dayAfter);
    EXPECT_EQ(ampm(f->ampmView()), k.ampmAfter);
    if (!k.h24) {
      EXPECT_EQ(f->ampmView()->frame().origin, (Point{267, 37}));
    }
    f->pauseFlipClock();
  }
}

TEST_F(ThemeTwoClockTest, SaturdayToSundayWrapsTheWeekdayCard) {
  clockAt(2026, 12, 19, 23, 59, 59);
  auto f = face();
  EXPECT_EQ(shown(f->flipDayView()), "day_sat@2x.png");
  advance(1.75);
  EXPECT_EQ(shown(f->flipDayView()), "day_sun@2x.png");
  f->pauseFlipClock();
}

// The cards must follow the clock and not just step on by one: the hour goes from 01 to 03, and
// the minute later from 00 to 03.
TEST_F(ThemeTwoClockTest, CardsRestOnTheTimeAfterADaylightSavingJumpOrAMissedMinute) {
  // Europe/Berlin springs from 01:59:59 to 03:00:00.
  clockAt(2027, 3, 28, 1, 59, 59);
  auto f = face();
  advance(1.75);
  EXPECT_EQ(shown(f->flipHourView()), "m_03@2x.png");
  EXPECT_EQ(shown(f->flipMinView()), "m_00@2x.png");
  // A tick three minutes late.
  f->pauseFlipClock();
  // The time was 03:00:00.75, so 180 seconds more gives 03:03:00.75. That is still second 0 of a
  // minute, and the tick is then called by hand because the timer is paused.
  Clock::setVirtualNow(Clock::now() + 180);
  f->flipClock();
  advance(0.75);
  EXPECT_EQ(shown(f->flipMinView()), "m_03@2x.png");
}

TEST_F(ThemeTwoClockTest, ForegroundBringsTheCardsAndTheFormBackAtOnce) {
  DateFormatter::setDevice24HourOverride(false);
  clockAt(2026, 12, 15, 11, 50, 0);
  auto f = face();
  f->pauseFlipClock();
  Clock::setVirtualNow(wall(2026, 12, 15, 13, 10, 0));
  NotificationCenter::defaultCenter().post(kApplicationWillEnterForegroundNotification);
  // 13:10 reads as 01 in the 12-hour form. No time is advanced before these checks, so the cards
  // must have been set directly.
  EXPECT_EQ(shown(f->flipHourView()), "m_01@2x.png");
  EXPECT_EQ(shown(f->flipMinView()), "m_10@2x.png");
  EXPECT_FALSE(f->flipHourView()->isFlipping());
  EXPECT_EQ(ampm(f->ampmView()), "images/alarmflip/pm.png");
  EXPECT_TRUE(f->flipTimer());
  // The device switched to 24-hour time meanwhile.
  f->pauseFlipClock();
  DateFormatter::setDevice24HourOverride(true);
  NotificationCenter::defaultCenter().post(kApplicationWillEnterForegroundNotification);
  // The notification also rebuilds the hour pictures: the same 13:10 now needs picture 13, which
  // the 12-hour set does not have.
  EXPECT_EQ(f->flipHourView()->imageArray().size(), 24u);
  EXPECT_EQ(shown(f->flipHourView()), "m_13@2x.png");
  EXPECT_EQ(ampm(f->ampmView()), "hidden");
  f->pauseFlipClock();
}

// Only the weekday card depends on the theme here. It shrinks to zero size and has no picture,
// while the hour card still shows 10.
TEST_F(ThemeTwoClockTest, AThemeWithoutFlipClockFolderGivesABlankWeekdayCard) {
  useTheme("theme_99"); // not installed: no layout at all
  clockAt(2026, 12, 15, 10, 0, 0);
  auto f = face();
  EXPECT_EQ(f->flipDayView()->frame().size, (Size{0, 0}));
  EXPECT_FALSE(f->flipDayView()->halfView(2222)->image());
  EXPECT_EQ(shown(f->flipHourView()), "m_10@2x.png");
  f->pauseFlipClock();
}

TEST_F(ThemeTwoClockTest, LandscapeFaceTakesEveryPictureFromTheThemeFolder) {
  DateFormatter::setDevice24HourOverride(false);
  clockAt(2026, 12, 15, 23, 59, 59);
  auto f = make<FlipClockLand_Th02>();
  f->initWithFrame(Rect{{0, 30}, {480, 220}});
  std::string folder = ThemeImageManager::defaultThemeImageManager()->getLandscapeImagePathWithUID("flip_clock");
  // The AM/PM names checked below have no images/alarmflip prefix, unlike in portrait, since here
  // the pictures are read from this theme folder.
  EXPECT_EQ(f->folderName(), folder);
  EXPECT_EQ(f->flipHourView()->frame().origin, (Point{55, 40}));
  EXPECT_EQ(f->flipMinView()->frame().origin, (Point{258, 40}));
  EXPECT_EQ(shown(f->flipHourView()), "m_11@2x.png");
  EXPECT_EQ(imageName(f->ampmView()), "pm.png");
  // Crosses midnight in the 12-hour form: 11 turns to 12 and PM to AM.
  advance(1.75);
  EXPECT_EQ(shown(f->flipHourView()), "m_12@2x.png");
  EXPECT_EQ(shown(f->flipMinView()), "m_00@2x.png");
  EXPECT_EQ(imageName(f->ampmView()), "am.png");
  EXPECT_EQ(f->ampmView()->frame().origin, (Point{390, 19}));
  // Cancelling also lets go of the timer, so the accessor gives null afterwards.
  f->cancelFlipTimer();
  EXPECT_FALSE(f->flipTimer());
}

} // namespace
