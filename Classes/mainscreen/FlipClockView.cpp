/*
 * Shows the date on four flip cards and keeps it current. The stored year, month, day and weekday
 * mirror what the cards show; a tick compares them with the calendar and turns only the cards that
 * differ. Notifications take the heavier path: they throw away cards, separator and timer and
 * build everything again from the current date. Dates count from 1 and picture lists from 0, so
 * values are shifted by one on their way to a card, and years go through yearPosition.
 */
#include "Classes/mainscreen/FlipClockView.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/mainscreen/FlipView.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr long kSeparatorTag = 999;
const char *kFlipClockFolder = "images/flipclock";

std::string numbered(const char *prefix, int n, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*d@2x.png", prefix, digits, n);
  return buf;
}

const char *flipForegroundNotice() {
  // The versions are compared as numbers, since as plain text "10.0" would sort before "5.0".
  // Systems below 5.0 use the became-active notification instead.
  return strNumericCompare(Device::current().systemVersion(), "5.0") >= 0
             ? kApplicationWillEnterForegroundNotification
             : kApplicationDidBecomeActiveNotification;
}

} // namespace

std::vector<std::string> FlipClockView::yearImages() {
  std::vector<std::string> v;
  for (int y = kFirstYear; y <= kLastYear; ++y)
    v.push_back(numbered("y_", y, 4));
  return v;
}

std::vector<std::string> FlipClockView::monthImages() {
  std::vector<std::string> v;
  for (int m = 1; m <= 12; ++m)
    v.push_back(numbered("m_", m, 2));
  return v;
}

std::vector<std::string> FlipClockView::dayImages() {
  std::vector<std::string> v;
  for (int d = 1; d <= 31; ++d)
    v.push_back(numbered("d_", d, 2));
  return v;
}

std::vector<std::string> FlipClockView::weekDayImages() {
  std::vector<std::string> v;
  for (int w = 0; w < 7; ++w)
    v.push_back(numbered("w_", w, 2));
  return v;
}

// The year card chooses its picture by the year; years outside the pictures show the nearest.
unsigned FlipClockView::yearPosition(int year) {
  // 2010 gives 0 and 2040 gives 30; 2045 is held at 30 and 2005 at 0, so the index stays inside
  // the list and the unsigned cast never sees a negative number.
  return unsigned(std::clamp(year, kFirstYear, kLastYear) - kFirstYear);
}

// A scheduled timer holds the face, so this runs only after that timer has let go of it. The
// observers are registered under this pointer and have to be removed before it becomes invalid.
FlipClockView::~FlipClockView() {
  timerOn_ = false;
  NotificationCenter::defaultCenter().removeObserver(this);
  if (flipTimer_)
    flipTimer_->invalidate();
}

void FlipClockView::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  // The callbacks hold the face weakly, so being registered does not keep it alive.
  Weak<FlipClockView> weak = self<FlipClockView>();
  auto rebuild = [weak](const Notification &) {
    if (auto face = weak.lock())
      face->doChangeFlipClockView();
  };
  auto &nc = NotificationCenter::defaultCenter();
  nc.addObserver(this, TimeZone::DidChangeNotification, rebuild);
  nc.addObserver(this, flipForegroundNotice(), rebuild);
  nc.addObserver(this, Screen::kDidShowNotification, rebuild);
  makeUpMainFlipClock();
}

void FlipClockView::initializeDate() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
  year_ = c.year;
  month_ = c.month;
  day_ = c.day;
  weekDay_ = c.weekday;
}

void FlipClockView::createFlipClockBackground() {
  auto dot = Image::imageNamed("images/flipclock/flip_dot.png");
  auto v = make<ImageView>();
  v->initWithFrame(Rect{{85, 16}, dot ? dot->size() : Size{}});
  v->setImage(dot);
  // The tag is how doChangeFlipClockView finds this view again, as no field refers to it.
  v->setTag(kSeparatorTag);
  addSubview(v);
}

Ref<FlipView> FlipClockView::makeCard(Point origin, const std::string &sizePicture, unsigned position,
                                      const std::vector<std::string> &images) {
  // One sample picture sets the size of the whole card; if it can't be loaded, the card gets no
  // size.
  auto size = Image::imageWithContentsOfFile(Bundle::resourcePath() + "/" + sizePicture);
  auto card = make<FlipView>();
  card->initWithFrame_withImgPath(Rect{origin, size ? size->size() : Size{}}, kFlipClockFolder);
  card->setCurrentImgIndex(position);
  card->makeUpFlipView(images);
  addSubview(card);
  return card;
}

void FlipClockView::createFlipViewYear() {
  flipViewYear_ = makeCard({11, 4}, "images/flipclock/y_2010.png", yearPosition(year_), yearImages());
}

void FlipClockView::createFlipViewMonth() {
  flipViewMonth_ = makeCard({100, 4}, "images/flipclock/m_01.png", unsigned(month_ - 1), monthImages());
}

void FlipClockView::createFlipViewDay() {
  flipViewDay_ = makeCard({180, 4}, "images/flipclock/d_01.png", unsigned(day_ - 1), dayImages());
}

void FlipClockView::createFlipViewWeekDay() {
  // Weekday 1 becomes index 0, the picture w_00, and weekday 7 becomes index 6, w_06.
  flipViewWeek_ = makeCard({245, 4}, "images/flipclock/w_01.png", unsigned(weekDay_ - 1), weekDayImages());
}

void FlipClockView::startTimer() {
  // Stopping the old timer first keeps a restart from leaving two timers ticking on the same face.
  pauseFlipClock();
  flipTimer_ = Timer::scheduledTimer(
      1.0, self<FlipClockView>(), "flipClock:",
      [](Timer &t) {
        // While no one may see it the timer rests: the face is built again when the screen shows.
        if (!Screen::mainScreen()->isShown())
          t.setFireDate(HUGE_VAL); // rests: wakes no one until it is given a fire date again
        else if (auto face = std::dynamic_pointer_cast<FlipClockView>(t.target()))
          face->flipClock();
      },
      true);
  flipTimer_->fireOnTheClock(); // with the other clocks, as each second begins
}

void FlipClockView::makeUpMainFlipClock() {
  initializeDate();
  createFlipClockBackground();
  createFlipViewYear();
  createFlipViewMonth();
  createFlipViewDay();
  createFlipViewWeekDay();
  timerOn_ = true;
  startTimer();
}

void FlipClockView::flipClock() {
  if (!Screen::mainScreen()->isShown())
    return; // set to the date when shown again
  DateComponents c = Calendar().components(Clock::now());
  // Only a tick in second 0 goes on to compare the cards. If that tick is missed nothing is lost,
  // because the stored values still differ and the next minute's tick turns the cards.
  if (c.second != 0)
    return;
  // Each card that changed turns to its value, however far it moved (a short month's end, a
  // tick that missed a whole day).
  if (c.year != year_) {
    if (flipViewYear_)
      flipViewYear_->flipToImgIndex(yearPosition(c.year));
    year_ = c.year;
  }
  if (c.month != month_) {
    if (flipViewMonth_)
      flipViewMonth_->flipToImgIndex(unsigned(c.month - 1));
    month_ = c.month;
  }
  // From 28 February to 1 March the card goes from index 27 straight to 0, which turning by one
  // picture would not do.
  if (c.day != day_) {
    if (flipViewDay_)
      flipViewDay_->flipToImgIndex(unsigned(c.day - 1));
    day_ = c.day;
  }
  if (c.weekday != weekDay_) {
    if (flipViewWeek_)
      flipViewWeek_->flipToImgIndex(unsigned(c.weekday - 1));
    weekDay_ = c.weekday;
  }
}

// Does not read the date again. The stored values still match the cards, so a date that changed
// during the pause is caught by the next tick in second 0.
void FlipClockView::restartFlipClock() { startTimer(); }

void FlipClockView::pauseFlipClock() {
  if (flipTimer_) {
    flipTimer_->invalidate();
    flipTimer_.reset();
  }
}

void FlipClockView::doChangeFlipClockView() {
  // The create methods overwrite these fields with new cards, so the old ones must leave the view
  // first or they would stay on screen beneath the new ones.
  for (Ref<FlipView> *card : {&flipViewYear_, &flipViewMonth_, &flipViewWeek_, &flipViewDay_}) {
    if (*card) {
      (*card)->removeFromSuperview();
      card->reset();
    }
  }
  pauseFlipClock();
  // Collected first and removed afterwards, because removing a view changes the list of subviews
  // being walked.
  std::vector<Ref<View>> separators;
  for (auto &v : subviews())
    if (v->tag() == kSeparatorTag)
      separators.push_back(v);
  for (auto &v : separators)
    v->removeFromSuperview();
  makeUpMainFlipClock();
}
