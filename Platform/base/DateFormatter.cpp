/*
 * Turns moments into text and back through an ICU format built on demand from an explicit pattern
 * or from a date and a time style. Setters record the new value and drop the engine; the next
 * stringFromDate() or dateFromString() has engine() build it again. Style patterns, AM/PM texts
 * and the 24-hour override are shared by the whole process under one mutex, which is not
 * recursive: code holding it must not call a function that takes it. The engine itself is built
 * inside const methods without a lock, so one formatter belongs to one thread at a time.
 */
#include "Platform/base/DateFormatter.h"

#include "Platform/base/Calendar.h"
#include "Platform/base/IcuBridge.h"
#include "Platform/base/RunLoop.h"

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

// The pattern is the one the format was built from; engine() compares it with the current one to
// see whether the format still fits.
struct DateFormatter::Engine {
  std::unique_ptr<icu::SimpleDateFormat> format;
  std::string pattern;
};

namespace {

icu::Locale engineLocale(const Locale &locale) { return icu::Locale(locale.formattingIdentifier().c_str()); }

icu::DateFormat::EStyle engineStyle(DateFormatter::Style s) {
  switch (s) {
  case DateFormatter::Style::Short:
    return icu::DateFormat::kShort;
  case DateFormatter::Style::Medium:
    return icu::DateFormat::kMedium;
  case DateFormatter::Style::Long:
    return icu::DateFormat::kLong;
  case DateFormatter::Style::Full:
    return icu::DateFormat::kFull;
  // kNone makes ICU leave that half out, so a time style alone gives a pattern without a date.
  case DateFormatter::Style::None:
    break;
  }
  return icu::DateFormat::kNone;
}

std::mutex &cacheMutex() {
  static std::mutex m;
  return m;
}
// nullopt means no override: the locale decides between 12 and 24 hours.
std::optional<bool> &overrideSlot() {
  static std::optional<bool> value;
  return value;
}

// The engine's style patterns put a narrow no-break space before the AM/PM marker; the
// device's texts use a plain space.
icu::UnicodeString plainSpaces(icu::UnicodeString pattern) {
  pattern.findAndReplace(icu::UnicodeString(u"\u202F"), icu::UnicodeString(u" "));
  return pattern;
}

// The time pattern with the hour cycle the device asks for, laid out as the locale lays it.
icu::UnicodeString withHourCycle(const icu::UnicodeString &pattern, bool want24, const icu::Locale &loc) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> gen(
      icu::DateTimePatternGenerator::createInstance(loc, status));
  if (U_FAILURE(status) || !gen)
    return pattern;
  // A skeleton is the pattern's fields without punctuation. For "h:mm a" they are a, h and mm;
  // asking for 24 hours drops the a and turns h into H, and getBestPattern() then lays the rest
  // out as the locale writes it.
  icu::UnicodeString skeleton = gen->getSkeleton(pattern, status);
  if (U_FAILURE(status))
    return pattern;
  icu::UnicodeString adjusted;
  bool hasHour = false, hasMarker = false, changed = false;
  for (int32_t i = 0; i < skeleton.length(); ++i) {
    char16_t c = skeleton.charAt(i);
    bool is12 = c == u'h' || c == u'K';
    bool is24 = c == u'H' || c == u'k';
    bool marker = c == u'a' || c == u'b' || c == u'B';
    if (is12 || is24)
      hasHour = true;
    if (want24) {
      if (marker) {
        changed = true;
        continue;
      }
      if (is12 || c == u'k') {
        changed = true;
        c = u'H';
      }
    } else {
      if (marker)
        hasMarker = true;
      if (is24 || c == u'K') {
        changed = true;
        c = u'h';
      }
    }
    adjusted.append(c);
  }
  // Going from "HH:mm" to 12 hours leaves no marker in the skeleton, and morning and evening would
  // read alike. Its place in the skeleton does not matter, since the generator puts it where the
  // locale wants it.
  if (!want24 && hasHour && !hasMarker) {
    adjusted.append(u'a');
    changed = true;
  }
  // A pattern that already has the wanted cycle is returned as it came, keeping the style's own
  // layout instead of the generator's.
  if (!hasHour || !changed)
    return pattern;
  icu::UnicodeString best = gen->getBestPattern(adjusted, status);
  return U_FAILURE(status) || best.isEmpty() ? pattern : best;
}

icu::UnicodeString toPattern(icu::DateFormat *f) {
  icu::UnicodeString p;
  if (auto *simple = dynamic_cast<icu::SimpleDateFormat *>(f))
    simple->toPattern(p);
  return p;
}

std::string computeStylePattern(DateFormatter::Style dateStyle, DateFormatter::Style timeStyle,
                                const Locale &locale, std::optional<bool> want24) {
  icu::Locale loc = engineLocale(locale);
  std::unique_ptr<icu::DateFormat> both(
      icu::DateFormat::createDateTimeInstance(engineStyle(dateStyle), engineStyle(timeStyle), loc));
  if (!both)
    return "";
  icu::UnicodeString pattern = toPattern(both.get());
  if (want24 && timeStyle != DateFormatter::Style::None) {
    // The time pattern is made a second time on its own so that it can be found inside the
    // combined one and replaced there, leaving the date and the joining text alone. If it is not
    // found, the combined pattern stays unchanged.
    std::unique_ptr<icu::DateFormat> time(icu::DateFormat::createTimeInstance(engineStyle(timeStyle), loc));
    icu::UnicodeString timePattern = time ? toPattern(time.get()) : icu::UnicodeString();
    if (!timePattern.isEmpty()) {
      icu::UnicodeString adjusted = withHourCycle(timePattern, *want24, loc);
      int32_t at = pattern.indexOf(timePattern);
      if (at >= 0)
        pattern.replace(at, timePattern.length(), adjusted);
    }
  }
  // Spaces are replaced last: the search above needs both patterns as ICU wrote them, and the
  // adjusted time may bring in narrow spaces of its own.
  return utf8FromICU(plainSpaces(pattern));
}

std::pair<std::string, std::string> amPm(const Locale &locale) {
  static std::map<std::string, std::pair<std::string, std::string>> cache;
  std::string key = locale.formattingIdentifier();
  {
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto it = cache.find(key);
    if (it != cache.end())
      return it->second;
  }
  // Worked out without the lock; two threads may both do it, and the later one stores the same
  // texts again. If ICU fails, "AM" and "PM" are what gets cached.
  std::pair<std::string, std::string> symbols{"AM", "PM"};
  UErrorCode status = U_ZERO_ERROR;
  icu::DateFormatSymbols dfs(engineLocale(locale), status);
  int32_t count = 0;
  const icu::UnicodeString *strings = U_SUCCESS(status) ? dfs.getAmPmStrings(count) : nullptr;
  if (strings && count >= 2)
    symbols = {utf8FromICU(strings[0]), utf8FromICU(strings[1])};
  std::lock_guard<std::mutex> lock(cacheMutex());
  cache[key] = symbols;
  return symbols;
}

// An engine calendar for the zone, resolving skipped and repeated wall times as Calendar does.
icu::Calendar *engineCalendar(const TimeZone &zone, const icu::Locale &loc) {
  UErrorCode status = U_ZERO_ERROR;
  // The calendar takes ownership of the zone, so deleting it on failure frees both. On success the
  // caller owns the calendar.
  auto *cal = new icu::GregorianCalendar(createEngineZone(zone), loc, status);
  if (U_FAILURE(status)) {
    delete cal;
    return nullptr;
  }
  cal->setFirstDayOfWeek(UCAL_SUNDAY);
  cal->setMinimalDaysInFirstWeek(1);
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  return cal;
}

} // namespace

DateFormatter::DateFormatter() : locale_(Locale::currentLocale()), zone_(TimeZone::defaultTimeZone()) {}

DateFormatter::DateFormatter(const std::string &pattern, const Locale &locale)
    : pattern_(pattern), locale_(locale), zone_(TimeZone::defaultTimeZone()) {}

DateFormatter::DateFormatter(const std::string &pattern, const Locale &locale, const TimeZone &zone)
    : pattern_(pattern), locale_(locale), zone_(zone) {}

// The engine is not copied: the new formatter builds its own at first use, so the two never share
// ICU state.
DateFormatter::DateFormatter(const DateFormatter &o)
    : pattern_(o.pattern_), dateStyle_(o.dateStyle_), timeStyle_(o.timeStyle_), locale_(o.locale_),
      zone_(o.zone_) {}

DateFormatter &DateFormatter::operator=(const DateFormatter &o) {
  if (this != &o) {
    pattern_ = o.pattern_;
    dateStyle_ = o.dateStyle_;
    timeStyle_ = o.timeStyle_;
    locale_ = o.locale_;
    zone_ = o.zone_;
    engine_.reset();
  }
  return *this;
}

DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateFormat(const std::string &pattern) {
  pattern_ = pattern;
  // dateFormat() prefers any style that is set, so the styles must go back to None or the new
  // pattern would be ignored.
  dateStyle_ = timeStyle_ = Style::None;
  engine_.reset();
}

std::string DateFormatter::dateFormat() const {
  if (dateStyle_ != Style::None || timeStyle_ != Style::None)
    return stylePattern(dateStyle_, timeStyle_, locale_);
  return pattern_;
}

void DateFormatter::setDateStyle(Style style) {
  dateStyle_ = style;
  // Style and pattern exclude each other. With the pattern cleared, setting both styles to None
  // leaves nothing to format with, and stringFromDate() gives "".
  pattern_.clear();
  engine_.reset();
}

void DateFormatter::setTimeStyle(Style style) {
  timeStyle_ = style;
  pattern_.clear();
  engine_.reset();
}

void DateFormatter::setLocale(const Locale &locale) {
  locale_ = locale;
  engine_.reset();
}

void DateFormatter::setTimeZone(const TimeZone &zone) {
  zone_ = zone;
  engine_.reset();
}

// Returns the format for the current pattern, or null when the pattern is empty or ICU refuses it.
// The pointer holds only until a setter runs or a changed pattern causes a rebuild.
DateFormatter::Engine *DateFormatter::engine() const {
  std::string pattern = dateFormat();
  // Style patterns follow the device's 24-hour setting, which may change under us.
  if (engine_ && engine_->pattern == pattern)
    return engine_.get();
  engine_.reset();
  if (pattern.empty())
    return nullptr;
  icu::Locale loc = engineLocale(locale_);
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), loc, status);
  if (U_FAILURE(status))
    return nullptr;
  // Zone and leniency live in the format's calendar, so the calendar goes in first; the two
  // settings below would be lost with the one it replaces.
  if (icu::Calendar *cal = engineCalendar(zone_, loc))
    format->adoptCalendar(cal);
  format->adoptTimeZone(createEngineZone(zone_));
  // Dates that do not exist (February 30) do not parse.
  format->setCalendarLenient(false);
  engine_ = std::make_unique<Engine>();
  engine_->format = std::move(format);
  engine_->pattern = pattern;
  return engine_.get();
}

std::string DateFormatter::stringFromDate(double date) const {
  Engine *e = engine();
  if (!e)
    return "";
  icu::UnicodeString out;
  e->format->format(toICUDate(date), out);
  return utf8FromICU(out);
}

std::optional<double> DateFormatter::dateFromString(const std::string &text) const {
  Engine *e = engine();
  if (!e || text.empty())
    return std::nullopt;
  icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
  auto parse = [&](const icu::SimpleDateFormat &format) -> std::optional<UDate> {
    // Parsing fills a clone, which leaves the format's own calendar alone. Fields the pattern
    // lacks keep the values set here: "09:30" read with "HH:mm" is 09:30 on 2000-01-01.
    std::unique_ptr<icu::Calendar> cal(format.getCalendar()->clone());
    cal->clear();
    cal->set(2000, UCAL_JANUARY, 1, 0, 0, 0);
    icu::ParsePosition pos(0);
    format.parse(input, *cal, pos);
    // The whole text must be used up: "09:30x" stops at index 5 of 6 and is refused.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length())
      return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The strict calendar checks its fields when the moment is computed, so a text can parse and
    // still fail here.
    UDate t = cal->getTime(status);
    if (U_FAILURE(status))
      return std::nullopt;
    return t;
  };
  if (auto t = parse(*e->format))
    return fromICUDate(*t);
  // A wall time that daylight saving skips fails the strict check; read the fields in GMT,
  // where every wall time exists, and place them in the zone as Calendar does (02:30 -> 03:30).
  std::unique_ptr<icu::SimpleDateFormat> inGMT(e->format->clone());
  inGMT->setTimeZone(*icu::TimeZone::getGMT());
  auto fields = parse(*inGMT);
  if (!fields)
    return std::nullopt;
  double seconds = fromICUDate(*fields);
  // components() drops fractions, so they are split off and added back at the end. Rounding down
  // keeps them positive before the reference date too: -0.25 becomes -1 and 0.75.
  double whole = std::floor(seconds);
  auto placed = Calendar(zone_).dateFromComponents(Calendar(TimeZone::gmt()).components(whole));
  if (!placed)
    return std::nullopt;
  return *placed + (seconds - whole);
}

std::string DateFormatter::amSymbol(const Locale &locale) { return amPm(locale).first; }

std::string DateFormatter::pmSymbol(const Locale &locale) { return amPm(locale).second; }

std::string DateFormatter::stylePattern(Style dateStyle, Style timeStyle, const Locale &locale) {
  if (dateStyle == Style::None && timeStyle == Style::None)
    return "";
  static std::map<std::tuple<std::string, int, int, int>, std::string> cache;
  // Read before the lock below is taken, since this call takes the same mutex.
  std::optional<bool> want24 = device24HourOverride();
  // The override is part of the key (-1 for none, 0 or 1), so changing it needs no clearing of the
  // cache.
  auto key = std::make_tuple(locale.formattingIdentifier(), int(dateStyle), int(timeStyle),
                             want24 ? int(*want24) : -1);
  {
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto it = cache.find(key);
    if (it != cache.end())
      return it->second;
  }
  std::string pattern = computeStylePattern(dateStyle, timeStyle, locale, want24);
  std::lock_guard<std::mutex> lock(cacheMutex());
  cache[key] = pattern;
  return pattern;
}

std::string DateFormatter::shortTimeStyle(const Locale &locale) {
  return stylePattern(Style::None, Style::Short, locale);
}

bool DateFormatter::uses24HourClock(const Locale &locale) {
  if (auto forced = device24HourOverride())
    return *forced;
  // Without an override the answer comes from a sample text: "3:00 PM" holds a marker and means 12
  // hours, "15:00" holds none and means 24. Formatting in GMT keeps the sample at 15:00 whatever
  // the device's zone.
  DateFormatter f(shortTimeStyle(locale), locale, TimeZone::gmt());
  // 15:00, so a 12-hour clock shows its PM marker.
  std::string text = f.stringFromDate(15 * 3600.0);
  if (text.empty())
    return false;
  auto [am, pm] = amPm(locale);
  // An empty marker is left out because find("") matches every text and would make each locale
  // look like a 12-hour one.
  bool hasAm = !am.empty() && text.find(am) != std::string::npos;
  bool hasPm = !pm.empty() && text.find(pm) != std::string::npos;
  return !hasAm && !hasPm;
}

void DateFormatter::setDevice24HourOverride(std::optional<bool> uses24Hour) {
  std::lock_guard<std::mutex> lock(cacheMutex());
  // Existing formatters need no notice: engine() works out the style pattern at every use and
  // rebuilds when it differs.
  overrideSlot() = uses24Hour;
}

std::optional<bool> DateFormatter::device24HourOverride() {
  std::lock_guard<std::mutex> lock(cacheMutex());
  return overrideSlot();
}

std::string DateFormatter::iso8601Local(double date) {
  TimeZone zone = TimeZone::defaultTimeZone();
  double whole = std::floor(date);
  DateComponents c = Calendar(zone).components(whole);
  int off = zone.secondsFromGMT(whole);
  // The sign is taken off first so that the divisions work on a positive number: -12600 gives "-",
  // 12600 / 3600 = 3 and 210 % 60 = 30, hence "-03:30".
  char sign = off < 0 ? '-' : '+';
  int a = std::abs(off);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", c.year, c.month, c.day, c.hour,
                c.minute, c.second, sign, a / 3600, (a / 60) % 60);
  return buf;
}
