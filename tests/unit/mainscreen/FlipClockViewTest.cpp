/*
 * Checks a calendar of four flip cards for year, month, day and weekday by the picture file each
 * card rests on. A test sets the virtual time, builds a face and either lets its timer run or
 * pauses it and calls the tick itself. A tick turns cards only in second 0 of a minute, and the
 * turn needs up to 0.75 seconds, so tests wait that long before reading the cards. Returning to
 * the foreground or changing the time zone replaces the cards at once, without a turn to wait for.
 */
#include "SandboxFixture.h"

#include "Classes/mainscreen/FlipView.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TimeZone.h"

#include "Classes/mainscreen/FlipClockView.h"
#include "Platform/device/Application.h"

namespace {

// Expected cards are compared as one list in the order year, month, day, weekday, so a mismatch
// shows the whole date.
class FlipCalendarTest : public ScreenFixture {
protected:
  Ref<FlipClockView> face() {
    auto f = make<FlipClockView>();
    f->initWithFrame(Rect{{0, 300}, {320, 52}});
    return f;
  }
  static std::vector<std::string> cards(const Ref<FlipClockView> &f) {
    return {shown(f->flipViewYear()), shown(f->flipViewMonth()), shown(f->flipViewDay()), shown(f->flipViewWeek())};
  }
  using Cards = std::vector<std::string>;
};

TEST_F(FlipCalendarTest, BuildShowsTheDateWithTheSeparatorAndTheCardsInARow) {
  clockAt(2026, 12, 15, 10, 0, 0);
  auto f = face();
  EXPECT_EQ(cards(f), (Cards{"y_2026@2x.png", "m_12@2x.png", "d_15@2x.png", "w_02@2x.png"}));
  // The separator has no accessor in use here and is found by its view tag.
  auto separator = f->viewWithTag(999);
  ASSERT_TRUE(separator);
  EXPECT_EQ(separator->frame().origin, (Point{85, 16}));
  EXPECT_EQ(f->flipViewYear()->frame(), (Rect{{11, 4}, {70, 44}}));
  EXPECT_EQ(f->flipViewMonth()->frame().origin, (Point{100, 4}));
  EXPECT_EQ(f->flipViewDay()->frame().origin, (Point{180, 4}));
  EXPECT_EQ(f->flipViewWeek()->frame().origin, (Point{245, 4}));
  EXPECT_TRUE(f->timerOn());
  f->pauseFlipClock();
}

// Years outside the pictures are held at the nearest end: 2045 shows 2040, and 2005 shows 2010.
TEST_F(FlipCalendarTest, TheYearCardShowsTheCurrentYear) {
  struct Case {
    int year;
    const char *card;
  } cases[] = {{2010, "y_2010@2x.png"}, {2020, "y_2020@2x.png"}, {2021, "y_2021@2x.png"},
               {2033, "y_2033@2x.png"}, {2040, "y_2040@2x.png"}, {2045, "y_2040@2x.png"},
               {2005, "y_2010@2x.png"}};
  for (const Case &k : cases) {
    clockAt(k.year, 6, 1, 12, 0, 0);
    auto f = face();
    EXPECT_EQ(shown(f->flipViewYear()), k.card) << k.year;
    f->pauseFlipClock();
  }
  // Every year up to 2040 has its picture in the bundle.
  auto f = face();
  // Loads each picture by its position, so a file absent from the bundle fails under its own name.
  for (size_t p = 0; p < FlipClockView::yearImages().size(); ++p)
    EXPECT_TRUE(f->flipViewYear()->loadImageAtPosition(p)) << FlipClockView::yearImages()[p];
  f->pauseFlipClock();
}

TEST_F(FlipCalendarTest, NewYearTurnsAllFourCardsAtTheFirstTickOfTheMinute) {
  clockAt(2026, 12, 31, 23, 59, 59);
  auto f = face();
  EXPECT_EQ(cards(f), (Cards{"y_2026@2x.png", "m_12@2x.png", "d_31@2x.png", "w_04@2x.png"}));
  advance(1); // 2027-01-01 00:00:00, a Friday
  for (auto card : {f->flipViewYear(), f->flipViewMonth(), f->flipViewDay(), f->flipViewWeek()})
    EXPECT_TRUE(card->isFlipping());
  advance(0.75);
  EXPECT_EQ(cards(f), (Cards{"y_2027@2x.png", "m_01@2x.png", "d_01@2x.png", "w_05@2x.png"}));
  EXPECT_EQ(f->year(), 2027);
  // The weekday counts from 1 for Sunday, so Friday is 6, while the card pictures count from 0 and
  // Friday is w_05.
  EXPECT_EQ(f->weekDay(), 6);
  // This passes the next second 0, at 00:01:00, where the date is unchanged and the cards must
  // stay as they are.
  advance(60);
  EXPECT_EQ(cards(f), (Cards{"y_2027@2x.png", "m_01@2x.png", "d_01@2x.png", "w_05@2x.png"}));
  f->pauseFlipClock();
}

// After these days the next number, 29, 30 or 31, does not exist in the month, so the day card
// must end on 01. The year 2028 covers the leap day.
TEST_F(FlipCalendarTest, TheEndOfAShortMonthRestsOnTheFirst) {
  struct Case {
    int year, month, day;
    Cards after;
  } cases[] = {{2026, 2, 28, {"y_2026@2x.png", "m_03@2x.png", "d_01@2x.png", "w_00@2x.png"}},
               {2028, 2, 29, {"y_2028@2x.png", "m_03@2x.png", "d_01@2x.png", "w_03@2x.png"}},
               {2026, 4, 30, {"y_2026@2x.png", "m_05@2x.png", "d_01@2x.png", "w_05@2x.png"}}};
  for (const Case &k : cases) {
    clockAt(k.year, k.month, k.day, 23, 59, 59);
    auto f = face();
    // One second to reach midnight and 0.75 for the turn to finish.
    advance(1.75);
    EXPECT_EQ(cards(f), k.after) << k.year << "-" << k.month << "-" << k.day;
    f->pauseFlipClock();
  }
}

TEST_F(FlipCalendarTest, ChangesShowOnlyAtSecondZeroAndAMissedSecondZeroWaitsAMinute) {
  clockAt(2026, 12, 15, 23, 59, 58);
  auto f = face();
  f->pauseFlipClock();
  // The main thread was busy over midnight: the first tick falls in second 1.
  Clock::setVirtualNow(wall(2026, 12, 16, 0, 0, 1));
  // With the timer paused the tick is called by hand, which puts it in a chosen second. Second 1
  // leaves the old day standing; the call at 00:01:00 catches up.
  f->flipClock();
  EXPECT_EQ(shown(f->flipViewDay()), "d_15@2x.png");
  Clock::setVirtualNow(wall(2026, 12, 16, 0, 1, 0));
  f->flipClock();
  advance(0.75);
  EXPECT_EQ(shown(f->flipViewDay()), "d_16@2x.png");
  EXPECT_EQ(shown(f->flipViewWeek()), "w_03@2x.png");
}

TEST_F(FlipCalendarTest, RestartKeepsTheCardsWhileForegroundAndTimeZoneRebuildThem) {
  clockAt(2026, 12, 15, 22, 0, 0);
  auto f = face();
  f->pauseFlipClock();
  Clock::setVirtualNow(wall(2026, 12, 18, 9, 0, 30));
  // The restart falls in second 30, and it brings back only the timer, so the card still shows the
  // 15th.
  f->restartFlipClock();
  EXPECT_EQ(shown(f->flipViewDay()), "d_15@2x.png");
  NotificationCenter::defaultCenter().post(kApplicationWillEnterForegroundNotification);
  EXPECT_EQ(cards(f), (Cards{"y_2026@2x.png", "m_12@2x.png", "d_18@2x.png", "w_05@2x.png"}));
  // One separator, four cards: the rebuild replaced them.
  EXPECT_EQ(f->subviews().size(), 5u);
  // A change to a zone where it is already the next day rebuilds the cards at once.
  Clock::setVirtualNow(wall(2026, 12, 18, 12, 0, 30)); // 01:00 on the 19th in Kiritimati
  // Berlin is one hour ahead of UTC in December and Kiritimati fourteen, so 12:00:30 becomes
  // 01:00:30 on the next day.
  TimeZone::setDefaultTimeZone(*TimeZone::named("Pacific/Kiritimati"));
  EXPECT_EQ(cards(f), (Cards{"y_2026@2x.png", "m_12@2x.png", "d_19@2x.png", "w_06@2x.png"}));
  // The default zone belongs to the whole process, so it is set back for the code that runs later.
  TimeZone::setDefaultTimeZone(*TimeZone::named("Europe/Berlin"));
  f->pauseFlipClock();
}

} // namespace
