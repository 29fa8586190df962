#include "Platform/ui/DatePicker.h"

#include "Platform/base/Calendar.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Renderer.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>

void DatePicker::initWithFrame(const Rect &frame) {
  Rect f = frame;
  f.size.height = kHeight; // the wheels have their own height
  if (f.size.width <= 0)
    f.size.width = 320;
  Control::initWithFrame(f);
  setBackgroundColor(Color::clear());
  date_ = normalize(Clock::now());
}

double DatePicker::normalize(double d) const {
  if (minimumDate_ && d < *minimumDate_)
    d = *minimumDate_;
  if (maximumDate_ && d > *maximumDate_)
    d = *maximumDate_;
  // Seconds are dropped and minutes rounded down to the interval, in the shown zone.
  Calendar cal(timeZone_ ? *timeZone_ : TimeZone::defaultTimeZone());
  DateComponents c = cal.components(d);
  if (mode_ != DatePickerMode::Date && DateComponents::isSet(c.minute)) {
    DateComponents clean = c;
    clean.weekday = clean.weekdayOrdinal = clean.weekOfMonth = clean.weekOfYear = clean.yearForWeekOfYear =
        DateComponents::Undefined;
    clean.second = 0;
    clean.minute = int(c.minute / minuteInterval_ * minuteInterval_);
    if (auto r = cal.dateFromComponents(clean))
      return *r;
  }
  return std::floor(d);
}

void DatePicker::setDate_animated(double d, bool) { date_ = normalize(d); }

void DatePicker::setDateByUser_(double d) {
  double n = normalize(d);
  if (n == date_)
    return;
  date_ = n;
  sendActionsForControlEvents(ControlEventValueChanged);
}

std::string DatePicker::displayText() const {
  char buf[64];
  if (mode_ == DatePickerMode::CountDownTimer) {
    long m = long(countDown_ / 60);
    std::snprintf(buf, sizeof buf, "%ld h %02ld min", m / 60, m % 60);
    return buf;
  }
  Calendar cal(timeZone_ ? *timeZone_ : TimeZone::defaultTimeZone());
  DateComponents c = cal.components(date_);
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
  // The selection band across the middle of the wheels.
  Rect band = rectMake(b.x() + 10, b.midY() - 22, b.width() - 20, 44);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_rectangle(cr, band.x(), band.y(), band.width(), band.height());
  cairo_fill(cr);
  Renderer::drawTextLine(cr, displayText(), *Font::boldSystemFontOfSize(24), Color::black(), band,
                         TextAlignment::Center);
}
