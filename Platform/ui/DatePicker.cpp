/*
 * Shows a date, a time or a countdown as a row of turning wheels, and lets touches, a mouse wheel
 * and arrow keys change it. A wheel only reports the chosen row; the picker turns that row into a
 * change of one field, normalizes the result, builds its wheels anew and then sends
 * ControlEventValueChanged. Setters called by the program rebuild the wheels too, but send no
 * event. date_ and countDown_ hold the value, and the wheels are a picture of it, replaced at each
 * refresh. One weak reference shared by the pickers records which was used last, for the arrow
 * keys.
 */
#include "Platform/ui/DatePicker.h"

#include "Platform/base/Calendar.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Renderer.h"
#include "Platform/ui/Window.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Rows shown above and below the chosen one.
constexpr long kSideRows = 2;
// A touch that moves less than this is a tap on a row.
constexpr double kTapSlop = 6;

std::string twoDigits(long v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02ld", v);
  return buf;
}

std::vector<std::string> numberRows(long from, long to, long step, bool pad) {
  std::vector<std::string> out;
  for (long v = from; v <= to; v += step)
    out.push_back(pad ? twoDigits(v) : std::to_string(v));
  return out;
}

// The fields of a moment that name it on the wall clock (the week fields would override them).
DateComponents wallClock(const Calendar &cal, double date) {
  DateComponents c = cal.components(date);
  c.weekday = c.weekdayOrdinal = c.weekOfMonth = c.weekOfYear = c.yearForWeekOfYear =
      DateComponents::Undefined;
  return c;
}

} // namespace

// ---- PickerWheel ----------------------------------------------------------------------------

void PickerWheel::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::clear());
  setClipsToBounds(true);
  // Five labels, with index 2 (kSideRows) in the middle for the chosen row.
  for (long i = 0; i < 2 * kSideRows + 1; ++i) {
    auto l = make<Label>();
    l->initWithFrame(Rect{});
    l->setBackgroundColor(Color::clear());
    l->setTextAlignment(TextAlignment::Center);
    l->setFont(Font::boldSystemFontOfSize(i == kSideRows ? 24 : 20));
    l->setTextColor(i == kSideRows ? Color::black() : Color::rgba(0.35, 0.35, 0.38, 1));
    // Touches go to the wheel, which tells which row they are on.
    l->setUserInteractionEnabled(false);
    labels_.push_back(l);
    addSubview(l);
  }
}

void PickerWheel::setRows(std::vector<std::string> rows, long selected, bool cyclic) {
  rows_ = std::move(rows);
  cyclic_ = cyclic;
  // std::clamp needs low <= high, so an empty list, whose last index would be -1, is handled
  // apart.
  selected_ = rows_.empty() ? 0 : std::clamp(selected, 0L, long(rows_.size()) - 1);
  showRows(selected_);
}

long PickerWheel::rowAt(long offset) const {
  long n = long(rows_.size());
  if (n == 0)
    return -1;
  long r = selected_ + offset;
  // C++ keeps the sign in %: in a 12-row wheel at row 0, offset -1 gives -1, then 11 once n is
  // added.
  if (cyclic_)
    return ((r % n) + n) % n;
  return r >= 0 && r < n ? r : -1;
}

void PickerWheel::showRows(long centre) {
  // rowAt() counts from selected_, so the centre is put there for the loop and the real selection
  // restored. A drag thus shows other rows without choosing one.
  long saved = selected_;
  selected_ = centre;
  for (long i = 0; i < long(labels_.size()); ++i) {
    long r = rowAt(i - kSideRows);
    labels_[size_t(i)]->setText(r < 0 ? "" : rows_[size_t(r)]);
  }
  selected_ = saved;
}

void PickerWheel::layoutSubviews() {
  Rect b = bounds();
  double mid = b.midY();
  for (long i = 0; i < long(labels_.size()); ++i)
    labels_[size_t(i)]->setFrame(
        rectMake(0, mid + double(i - kSideRows) * kRowHeight - kRowHeight / 2, b.width(), kRowHeight));
}

std::string PickerWheel::consoleText() const {
  return selected_ >= 0 && selected_ < long(rows_.size()) ? rows_[size_t(selected_)] : "";
}

void PickerWheel::touchesBegan(const TouchSet &touches, const Event *) {
  if (auto t = touches.anyObject())
    touchStartY_ = t->locationInView(this).y;
  dragged_ = false;
  if (onFocus_)
    onFocus_();
}

bool PickerWheel::turnBy_(long rows) {
  long n = long(rows_.size());
  if (n == 0 || rows == 0)
    return false;
  // selected_ is left alone: the picker accepts a row by building new wheels, and if it does not,
  // this wheel still shows the old value.
  long r = cyclic_ ? (((selected_ + rows) % n) + n) % n : std::clamp(selected_ + rows, 0L, n - 1);
  if (onFocus_) {
    auto focus = onFocus_;
    focus();
  }
  if (r == selected_ || !onSelect_)
    return false;
  // The picker builds its wheels anew while this one reports: keep both alive meanwhile.
  Ref<View> keep = self<View>();
  auto select = onSelect_;
  select(r);
  return true;
}

bool PickerWheel::turnByWheel_(double, double dy) {
  if (dy == 0)
    return false;
  // A notch a row: turned away, the next row (as dragging up brings it).
  turnBy_(dy > 0 ? 1 : -1);
  return true;
}

void PickerWheel::touchesMoved(const TouchSet &touches, const Event *) {
  auto t = touches.anyObject();
  if (!t)
    return;
  double dy = t->locationInView(this).y - touchStartY_;
  if (std::fabs(dy) >= kTapSlop)
    dragged_ = true;
  // The rows follow the finger a whole row at a time.
  if (dragged_) {
    // Dragging down brings earlier rows: 1.6 row heights down rounds to 2 and centres the row two
    // back. Where there is no such row, the selected one is shown.
    long r = rowAt(-long(std::lround(dy / kRowHeight)));
    showRows(r < 0 ? selected_ : r);
  }
}

void PickerWheel::touchesEnded(const TouchSet &touches, const Event *) {
  auto t = touches.anyObject();
  if (!t || rows_.empty())
    return;
  double y = t->locationInView(this).y;
  long offset = 0;
  // A drag counts the rows moved since it began; a tap counts rows from the middle, so a tap one
  // row above it picks the previous row.
  if (dragged_ || std::fabs(y - touchStartY_) >= kTapSlop) {
    offset = -long(std::lround((y - touchStartY_) / kRowHeight));
  } else {
    offset = long(std::lround((y - bounds().midY()) / kRowHeight));
  }
  long r = rowAt(offset);
  if (r < 0) // past the end of a wheel that does not wrap: its last row
    r = offset < 0 ? 0 : long(rows_.size()) - 1;
  dragged_ = false;
  showRows(selected_);
  if (r == selected_ || !onSelect_)
    return;
  // The picker may build its wheels anew while this one reports: keep both alive meanwhile.
  Ref<View> keep = self<View>();
  auto select = onSelect_;
  select(r);
}

void PickerWheel::touchesCancelled(const TouchSet &, const Event *) {
  dragged_ = false;
  showRows(selected_);
}

// ---- DatePicker -----------------------------------------------------------------------------

void DatePicker::initWithFrame(const Rect &frame) {
  Rect f = frame;
  f.size.height = kHeight; // the wheels have their own height
  if (f.size.width <= 0)
    f.size.width = 320;
  Control::initWithFrame(f);
  setBackgroundColor(Color::clear());
  date_ = normalize(Clock::now());
  refreshWheels();
}

void DatePicker::setDatePickerMode(DatePickerMode m) {
  mode_ = m;
  refreshWheels();
}

void DatePicker::setMinuteInterval(long m) {
  // Only divisors of 60 up to 30 are kept, so the rows fill the hour evenly: 15 stays, 7 becomes
  // 1.
  minuteInterval_ = (m >= 1 && m <= 30 && 60 % m == 0) ? m : 1;
  refreshWheels();
}

void DatePicker::setTimeZone(const std::optional<TimeZone> &z) {
  timeZone_ = z;
  refreshWheels();
}

void DatePicker::setCountDownDuration(double s) {
  // Kept within 0:00 to 23:59, in whole minutes rounded down to the interval: 5430 s is 90
  // minutes, which at interval 20 gives 4 * 20 = 80, or 4800 s.
  long minutes = std::clamp(long(std::floor(s / 60)), 0L, 24L * 60 - 1);
  countDown_ = double(minutes / minuteInterval_ * minuteInterval_) * 60;
  refreshWheels();
}

double DatePicker::normalize(double d) const {
  if (minimumDate_ && d < *minimumDate_)
    d = *minimumDate_;
  if (maximumDate_ && d > *maximumDate_)
    d = *maximumDate_;
  // Seconds are dropped and minutes rounded down to the interval, in the shown zone.
  Calendar cal(shownZone());
  DateComponents c = cal.components(d);
  if (mode_ != DatePickerMode::Date && DateComponents::isSet(c.minute)) {
    DateComponents clean = wallClock(cal, d);
    clean.second = 0;
    // 10:47:30 at interval 15 becomes 10:45:00, as 47 / 15 is 3 in integer division.
    clean.minute = int(c.minute / minuteInterval_ * minuteInterval_);
    if (auto r = cal.dateFromComponents(clean))
      return *r;
  }
  return std::floor(d);
}

void DatePicker::setDate_animated(double d, bool) {
  date_ = normalize(d);
  // The countdown follows the time of day of the date: 01:30 becomes 5400 s.
  if (mode_ == DatePickerMode::CountDownTimer) {
    DateComponents c = Calendar(shownZone()).components(date_);
    countDown_ = double(c.hour * 3600 + c.minute * 60);
  }
  refreshWheels();
}

void DatePicker::setDateByUser_(double d) {
  double n = normalize(d);
  // Compared after normalizing, so a choice that the limits or the rounding bring back to the held
  // date sends nothing.
  if (n == date_)
    return;
  date_ = n;
  refreshWheels();
  sendActionsForControlEvents(ControlEventValueChanged);
}

void DatePicker::setCountDownDurationByUser_(double seconds) {
  double before = countDown_;
  setCountDownDuration(seconds);
  // A choice of 0:00 becomes one interval, so at interval 5 it is 300 s.
  if (countDown_ < 60)
    countDown_ = double(std::max(minuteInterval_, 1L)) * 60; // the wheel springs back off 0:00
  date_ = withFields(date_, [&](DateComponents &c) {
    c.hour = int(countDown_ / 3600);
    c.minute = int(std::fmod(countDown_, 3600) / 60);
  });
  refreshWheels();
  // From 0:05 at interval 5, choosing 0:00 springs back to 300 s, which equals the old value, so
  // no event goes out.
  if (countDown_ != before)
    sendActionsForControlEvents(ControlEventValueChanged);
}

double DatePicker::withFields(double date, const std::function<void(DateComponents &)> &change) const {
  Calendar cal(shownZone());
  DateComponents c = wallClock(cal, date);
  change(c);
  auto r = cal.dateFromComponents(c);
  // The date stays as it was when the calendar cannot make one from the changed fields.
  return r ? *r : date;
}

namespace {
// Weak, so the shared record does not keep a picker alive after its screen is gone.
Weak<DatePicker> &lastTouchedPicker() {
  static Weak<DatePicker> picker;
  return picker;
}

// Whether the view shows in a window: in one, and neither it nor a view above it hidden.
bool showsInWindow(const View &v) {
  if (!v.window())
    return false;
  for (const View *at = &v; at; at = at->superview().get())
    if (at->isHidden() || at->alpha() <= 0.01)
      return false;
  return true;
}

Ref<DatePicker> firstShownPicker(const Ref<View> &v) {
  if (v->isHidden() || v->alpha() <= 0.01)
    return nullptr;
  if (auto p = std::dynamic_pointer_cast<DatePicker>(v); p && p->isEnabled())
    return p;
  for (const auto &sub : v->subviews())
    if (auto p = firstShownPicker(sub))
      return p;
  return nullptr;
}
} // namespace

// The picker last used wins while it is enabled and visible. Otherwise the first one in the key
// window is taken, so the arrow keys work before any touch.
Ref<DatePicker> DatePicker::keyboardPicker() {
  if (auto p = lastTouchedPicker().lock(); p && p->isEnabled() && showsInWindow(*p))
    return p;
  auto key = Window::keyWindow();
  return key ? firstShownPicker(key) : nullptr;
}

void DatePicker::takeKeyboard(long wheel) {
  // The picker that had it loses its ring.
  if (auto before = lastTouchedPicker().lock(); before && before.get() != this)
    before->setNeedsDisplay();
  lastTouchedPicker() = self<DatePicker>();
  // An index rather than a pointer, as refreshWheels() replaces the wheel objects.
  keyboardWheel_ = wheel;
  setNeedsDisplay();
}

bool DatePicker::arrowKey_(ArrowKey key) {
  if (wheels_.empty())
    return false;
  long n = long(wheels_.size());
  // A change of mode can leave fewer wheels than the remembered index needs.
  keyboardWheel_ = std::clamp(keyboardWheel_, 0L, n - 1);
  switch (key) {
  case ArrowKey::Left:
  case ArrowKey::Right: {
    long next = std::clamp(keyboardWheel_ + (key == ArrowKey::Left ? -1 : 1), 0L, n - 1);
    takeKeyboard(next);
    return true;
  }
  case ArrowKey::Up:
  case ArrowKey::Down: {
    long wheel = keyboardWheel_;
    // A strong reference, because turning the wheel can empty wheels_.
    Ref<PickerWheel> w = wheels_[size_t(wheel)];
    w->turnBy_(key == ArrowKey::Up ? 1 : -1);
    return true;
  }
  }
  return false;
}

void DatePicker::addWheel(std::vector<std::string> rows, long selected, bool cyclic, double widthShare,
                          std::function<void(long)> onSelect) {
  auto w = make<PickerWheel>();
  w->initWithFrame(Rect{});
  w->setRows(std::move(rows), selected, cyclic);
  w->onSelect_ = std::move(onSelect);
  // Weak, as the picker owns the wheel: a strong reference back would keep both alive for good.
  Weak<DatePicker> weak = self<DatePicker>();
  long index = long(wheels_.size());
  w->onFocus_ = [weak, index] {
    if (auto p = weak.lock())
      p->takeKeyboard(index);
  };
  wheels_.push_back(w);
  wheelShares_.push_back(widthShare);
  addSubview(w);
}

void DatePicker::refreshWheels() {
  for (auto &w : wheels_)
    w->removeFromSuperview();
  wheels_.clear();
  wheelShares_.clear();
  Weak<DatePicker> weak = self<DatePicker>();
  // Each wheel changes one field of the shown date (or of the countdown).
  auto field = [weak](std::function<void(DateComponents &, long)> set) {
    // The path of a turn: the row number, withFields() on date_ as it is then, and
    // setDateByUser_().
    return [weak, set](long row) {
      auto p = weak.lock();
      if (!p)
        return;
      p->setDateByUser_(p->withFields(p->date_, [&](DateComponents &c) { set(c, row); }));
    };
  };
  Calendar cal(shownZone());
  DateComponents c = cal.components(date_);
  long step = minuteInterval_;
  auto minuteWheel = [&](double share) {
    // At step 15, minute 45 shows as row 45 / 15 = 3, and row 3 sets minute 45.
    addWheel(numberRows(0, 59, step, true), c.minute / step, true, share,
             field([step](DateComponents &d, long row) { d.minute = int(row * step); }));
  };
  auto hourWheels = [&](double share) {
    if (DateFormatter::uses24HourClock()) {
      addWheel(numberRows(0, 23, 1, true), c.hour, true, share,
               field([](DateComponents &d, long row) { d.hour = int(row); }));
      minuteWheel(share);
      return;
    }
    // 12-hour clocks: 12, 1 ... 11, then the minutes and the half of the day.
    std::vector<std::string> hours{"12"};
    for (int h = 1; h <= 11; ++h)
      hours.push_back(std::to_string(h));
    // Hours 0 and 12 both fall on row 0, "12". Row 4 chosen at hour 15 stays in the afternoon: 4 +
    // 12 = 16.
    addWheel(hours, c.hour % 12, true, share * 0.8,
             field([](DateComponents &d, long row) { d.hour = int(row) + (d.hour >= 12 ? 12 : 0); }));
    minuteWheel(share * 0.8);
    // Shares of 0.8, 0.8 and 0.4 make 2, the same as the two wheels of a 24-hour clock. At hour
    // 15, AM gives 15 % 12 = 3.
    addWheel({"AM", "PM"}, c.hour >= 12 ? 1 : 0, false, share * 0.4,
             field([](DateComponents &d, long row) { d.hour = d.hour % 12 + (row == 1 ? 12 : 0); }));
  };
  switch (mode_) {
  case DatePickerMode::Time:
    hourWheels(1);
    break;
  case DatePickerMode::CountDownTimer: {
    long minutes = long(countDown_ / 60);
    auto set = [weak](bool hours) {
      return [weak, hours](long row) {
        auto p = weak.lock();
        if (!p)
          return;
        long m = long(p->countDown_ / 60);
        // From 1 h 30 (90), hour row 2 gives 120 + 30 = 150; minute row 1 at interval 15 gives 60
        // + 15 = 75.
        m = hours ? row * 60 + m % 60 : (m / 60) * 60 + row * p->minuteInterval_;
        p->setCountDownDurationByUser_(double(m) * 60);
      };
    };
    addWheel(numberRows(0, 23, 1, false), minutes / 60, true, 1, set(true));
    addWheel(numberRows(0, 59, step, true), (minutes % 60) / step, true, 1, set(false));
    break;
  }
  case DatePickerMode::Date: {
    DateComponents last = c;
    last.month = c.month + 1;
    // Day 0 of the next month stands for the last day of this one, which gives the number of day
    // rows; 31 is used if the calendar gives no date.
    last.day = 0;
    auto end = cal.dateFromComponents(last);
    long days = end ? cal.components(*end).day : 31;
    // Row 50 is the shown year and row 53 is three years on. The wheel ends 50 years either way,
    // but an accepted choice builds it anew round the new year.
    addWheel(numberRows(c.year - 50, c.year + 50, 1, false), 50, false, 1.2,
             field([y = c.year](DateComponents &d, long row) { d.year = int(y - 50 + row); }));
    addWheel(numberRows(1, 12, 1, true), c.month - 1, true, 1,
             field([](DateComponents &d, long row) { d.month = int(row + 1); }));
    addWheel(numberRows(1, days, 1, true), c.day - 1, true, 1,
             field([](DateComponents &d, long row) { d.day = int(row + 1); }));
    break;
  }
  case DatePickerMode::DateAndTime: {
    // A month of days either side of the shown day.
    std::vector<std::string> days;
    for (long k = -30; k <= 30; ++k) {
      // Counted from noon, so a day of 23 or 25 hours at a clock change moves the time by an hour
      // without skipping or repeating a date.
      DateComponents d = cal.components(cal.startOfDay(date_) + 43200 + double(k) * 86400);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
      days.push_back(buf);
    }
    // Row 30 is the shown day, so row 33 adds 3 days. The sum can run past the month's end, which
    // is left to the calendar.
    addWheel(days, 30, false, 2, field([](DateComponents &d, long row) { d.day = int(d.day + row - 30); }));
    hourWheels(1);
    break;
  }
  }
  // New wheels start with an empty frame, so they are placed at once.
  layoutSubviews();
}

void DatePicker::layoutSubviews() {
  Rect b = bounds().insetBy(10, 0);
  double total = 0;
  for (double s : wheelShares_)
    total += s;
  double x = b.x();
  for (size_t i = 0; i < wheels_.size(); ++i) {
    // At width 320, 300 is shared out: shares 1.2, 1 and 1 give 112.5, 93.75 and 93.75. x adds up
    // the exact widths, so the rounding down does not build up.
    double w = total > 0 ? b.width() * wheelShares_[i] / total : 0;
    wheels_[i]->setFrame(rectMake(std::floor(x), 0, std::floor(w), bounds().height()));
    x += w;
  }
}

std::string DatePicker::displayText() const {
  char buf[64];
  if (mode_ == DatePickerMode::CountDownTimer) {
    long m = long(countDown_ / 60);
    std::snprintf(buf, sizeof buf, "%ld h %02ld min", m / 60, m % 60);
    return buf;
  }
  DateComponents c = Calendar(shownZone()).components(date_);
  switch (mode_) {
  case DatePickerMode::Time:
    std::snprintf(buf, sizeof buf, "%02d:%02d", c.hour, c.minute);
    break;
  case DatePickerMode::Date:
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
    break;
  default:
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", c.year, c.month, c.day, c.hour, c.minute);
    break;
  }
  return buf;
}

void DatePicker::drawRect(const Rect &) {
  cairo_t *cr = GraphicsContext::current();
  if (!cr)
    return;
  Rect b = bounds();
  cairo_set_source_rgba(cr, 0.85, 0.85, 0.88, 1);
  cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
  cairo_fill(cr);
  // The wheels' white faces, and the selection band across the middle.
  for (const auto &w : wheels_) {
    Rect f = w->frame().insetBy(2, 4);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_rectangle(cr, f.x(), f.y(), f.width(), f.height());
    cairo_fill(cr);
  }
  // The wheel the arrow keys turn, ringed as a desktop marks what has the keyboard.
  if (keyboardPicker().get() == this && !wheels_.empty()) {
    Rect f = wheels_[size_t(std::clamp(keyboardWheel_, 0L, long(wheels_.size()) - 1))]->frame().insetBy(1, 3);
    cairo_set_source_rgba(cr, kFocusRing.r, kFocusRing.g, kFocusRing.b, 1);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, f.x(), f.y(), f.width(), f.height());
    cairo_stroke(cr);
  }
  // Drawn after the faces and partly transparent, so the white shows through.
  Rect band =
      rectMake(b.x() + 8, b.midY() - PickerWheel::kRowHeight / 2, b.width() - 16, PickerWheel::kRowHeight);
  cairo_set_source_rgba(cr, 0.55, 0.62, 0.85, 0.35);
  cairo_rectangle(cr, band.x(), band.y(), band.width(), band.height());
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 0.45, 0.5, 0.7, 1);
  cairo_set_line_width(cr, 1);
  // The half-unit shift puts the 1-wide line on whole pixels at a scale of 1; on the edge itself
  // cairo would spread it over two.
  cairo_rectangle(cr, band.x() + 0.5, band.y() + 0.5, band.width() - 1, band.height() - 1);
  cairo_stroke(cr);
}
