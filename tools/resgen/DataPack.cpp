/*
 * Builds the channel catalogue, the alarm sound pack and the download overlay pictures from one
 * table and from formulas, and hands every result to the caller's write callback. makeFirstRunData
 * drives it: the table text becomes checked rows, the rows become a keyed archive, and that
 * archive goes both beside the sounds and into their zip. A sound runs from recipe to samples to
 * an encoded file, which is decoded again to measure its peak. The encoded file carries a hash of
 * its recipe, so the pack in the bundle must be read before the new one is written, and sounds
 * whose hash still matches are taken over unencoded.
 */
#include "DataPack.h"
#include "Platform/base/Hash.h"

#include "Encode.h"
#include "ZipPack.h"

#include <minizip/unzip.h>
#include <plist/plist.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Small helpers

std::string hex64(uint64_t v) {
  // Sixteen digits and the terminating null. Leading zeros keep the width fixed: 255 gives
  // 00000000000000ff.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Empty fields are kept, so n tabs give n + 1 fields: "a", two tabs and "b" give three, the middle
// one empty. The caller's field count relies on this.
std::vector<std::string> splitTabs(const std::string &line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos)
      return out;
    start = tab + 1;
  }
}

// ---------------------------------------------------------------------------------------------
// The catalogue as a keyed archive

// Builds the "$objects" table of a keyed archive: index 0 is "$null", strings and class records
// are stored once each.
class ArchiveWriter {
public:
  ArchiveWriter() : objects_(plist_new_array()) {
    // Taking index 0 here means the first real object gets uid 1, and no uid handed out by add can
    // be mistaken for the null object.
    plist_array_append_item(objects_, plist_new_string("$null"));
  }
  ~ArchiveWriter() { plist_free(objects_); }
  ArchiveWriter(const ArchiveWriter &) = delete;
  ArchiveWriter &operator=(const ArchiveWriter &) = delete;

  // Equal text gives the same uid, so the key names and a country shared by many rows are stored
  // once however many rows there are.
  uint64_t string(const std::string &s) {
    auto it = strings_.find(s);
    if (it != strings_.end())
      return it->second;
    uint64_t uid = add(plist_new_string(s.c_str()));
    strings_[s] = uid;
    return uid;
  }
  // Unlike strings, numbers are not shared: each call appends a new node, even for a value already
  // in the table.
  uint64_t integer(long v) { return add(plist_new_uint(uint64_t(v))); }
  // The values must be uids already returned by this writer. Keys and values go into two parallel
  // arrays, so entry i of NS.keys belongs to entry i of NS.objects and both must grow together.
  uint64_t dictionary(const std::vector<std::pair<std::string, uint64_t>> &entries) {
    plist_t keys = plist_new_array(), values = plist_new_array();
    for (const auto &[key, uid] : entries) {
      plist_array_append_item(keys, plist_new_uid(string(key)));
      plist_array_append_item(values, plist_new_uid(uid));
    }
    uint64_t cls = classRecord("NSMutableDictionary", {"NSMutableDictionary", "NSDictionary", "NSObject"});
    plist_t record = plist_new_dict();
    // The record takes ownership of both arrays, and add passes the record on to objects_, so
    // nothing is freed here.
    plist_dict_set_item(record, "NS.keys", keys);
    plist_dict_set_item(record, "NS.objects", values);
    plist_dict_set_item(record, "$class", plist_new_uid(cls));
    return add(record);
  }
  uint64_t array(const std::vector<uint64_t> &items) {
    plist_t values = plist_new_array();
    for (uint64_t uid : items)
      plist_array_append_item(values, plist_new_uid(uid));
    uint64_t cls = classRecord("NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"});
    plist_t record = plist_new_dict();
    plist_dict_set_item(record, "NS.objects", values);
    plist_dict_set_item(record, "$class", plist_new_uid(cls));
    return add(record);
  }

  Bytes finish(uint64_t root) {
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(root));
    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(archive, "$version", plist_new_uint(100000));
    plist_dict_set_item(archive, "$top", top);
    // A copy is needed because plist_free below releases the archive with its children, while
    // objects_ still belongs to the writer and is freed by the destructor.
    plist_dict_set_item(archive, "$objects", plist_copy(objects_));
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(archive, &bin, &length);
    plist_free(archive);
    // bin stays null when the conversion fails. The tree is already freed at this point, so
    // throwing leaks nothing.
    if (!bin)
      throw std::runtime_error("cannot write the channel catalogue");
    Bytes out(bin, bin + length);
    plist_to_bin_free(bin);
    return out;
  }

private:
  // Takes ownership of the node and returns its index, which is the uid other objects refer to.
  // Nodes are appended and not removed or moved, so uids handed out earlier stay valid.
  uint64_t add(plist_t node) {
    plist_array_append_item(objects_, node);
    return plist_array_get_size(objects_) - 1;
  }
  // The chain lists the class itself and then its ancestors up to NSObject. The cache looks at the
  // name alone, so one name must come with the same chain each time.
  uint64_t classRecord(const std::string &name, const std::vector<std::string> &chain) {
    auto it = classes_.find(name);
    if (it != classes_.end())
      return it->second;
    plist_t classes = plist_new_array();
    for (const std::string &c : chain)
      plist_array_append_item(classes, plist_new_string(c.c_str()));
    plist_t record = plist_new_dict();
    plist_dict_set_item(record, "$classname", plist_new_string(name.c_str()));
    plist_dict_set_item(record, "$classes", classes);
    uint64_t uid = add(record);
    classes_[name] = uid;
    return uid;
  }

  plist_t objects_;
  // Two separate maps, because a text equal to a class name must yield a string object and not the
  // class record.
  std::map<std::string, uint64_t> strings_, classes_;
};

// The set drops duplicates and sorts by byte value. Rows from Norway, France and Norway give
// "France", a newline and "Norway", with no newline at the end.
std::string countryListText(const std::vector<ChannelRow> &rows) {
  std::set<std::string> countries;
  for (const ChannelRow &r : rows)
    countries.insert(r.country);
  std::string text;
  for (const std::string &c : countries)
    text += (text.empty() ? "" : "\n") + c;
  return text;
}

// ---------------------------------------------------------------------------------------------
// Sound synthesis

constexpr int kSynthRate = 44100;
// Raised whenever the synthesis below changes in a way the recipes do not show.
constexpr int kSynthVersion = 3;

// Bell, Marimba and Chime die away by themselves inside voice; the other four hold their level
// until envelope ends the note.
enum class Timbre { Sine, Square, Saw, Bell, Marimba, Chime, Pad };

// The name becomes part of the text that describe builds, so renaming a timbre changes the hash of
// the sounds using it and has them encoded again.
const char *timbreName(Timbre t) {
  switch (t) {
  case Timbre::Sine:
    return "sine";
  case Timbre::Square:
    return "square";
  case Timbre::Saw:
    return "saw";
  case Timbre::Bell:
    return "bell";
  case Timbre::Marimba:
    return "marimba";
  case Timbre::Chime:
    return "chime";
  case Timbre::Pad:
    return "pad";
  }
  return "?";
}

struct Note {
  double t = 0, dur = 0, f0 = 0, f1 = 0; // start, length, frequency at start and at end (a sweep)
  Timbre timbre = Timbre::Sine;
  double amp = 1;
};

// The key also serves as the file name in the pack. Notes may overlap, and what runs past seconds
// is cut off by render.
struct Recipe {
  std::string key;
  double seconds = 3;
  double peak = 0.85; // loudest sample after normalising (lowered when the coded sound would clip)
  std::vector<Note> notes;

  void add(double t, double dur, double f, Timbre timbre, double amp = 1) {
    notes.push_back({t, dur, f, f, timbre, amp});
  }
  void sweep(double t, double dur, double f0, double f1, Timbre timbre, double amp = 1) {
    notes.push_back({t, dur, f0, f1, timbre, amp});
  }
};

// Note 69 is 440 Hz and 12 steps double the frequency, so 81 gives 880 Hz. The divisor must be a
// double, or the steps within an octave would all collapse to the same pitch.
double midi(int m) { return 440.0 * std::pow(2.0, (m - 69) / 12.0); }

// The hash of this text decides whether an old encoding is reused, so whatever shapes a sound has
// to appear in it. A_01 starts "v3 rate 44100 A_01 3 0.85 [0 0.1 2000 2000 square 1]".
std::string describe(const Recipe &r) {
  std::ostringstream s;
  s.precision(9);
  s << "v" << kSynthVersion << " rate " << kSynthRate << " " << r.key << " " << r.seconds << " " << r.peak;
  for (const Note &n : r.notes)
    s << " [" << n.t << " " << n.dur << " " << n.f0 << " " << n.f1 << " " << timbreName(n.timbre) << " "
      << n.amp << "]";
  return s.str();
}

// Harmonics are kept below this frequency, well under the Nyquist limit.
constexpr double kTopFrequency = 16000;

// One sample of a note. The phase is accumulated by the caller, t is the time since the note began
// and drives the decays, and f is used just to leave out partials that are too high. A square at
// 2500 Hz keeps 2500, 7500 and 12500 Hz; the next one, 17500, is dropped.
double voice(Timbre timbre, double phase, double t, double f) {
  switch (timbre) {
  case Timbre::Sine:
    return std::sin(phase);
  case Timbre::Square: {
    double v = 0;
    for (int k = 1; k <= 9 && k * f < kTopFrequency; k += 2)
      v += std::sin(k * phase) / k;
    return v * 4 / kPi * 0.8;
  }
  case Timbre::Saw: {
    double v = 0;
    for (int k = 1; k <= 8 && k * f < kTopFrequency; ++k)
      v += std::sin(k * phase) / k;
    return v * 2 / kPi;
  }
  case Timbre::Bell: {
    // The ratios are mostly not whole numbers, which gives the metallic sound. Higher partials
    // fade faster: the lowest falls to 1/e in 0.4 s, the highest in about 0.08 s.
    static const double ratio[] = {1, 2.0, 2.76, 5.40, 8.93};
    static const double amp[] = {1, 0.6, 0.5, 0.3, 0.2};
    static const double decay[] = {2.5, 3.5, 5, 8, 12};
    double v = 0;
    for (int i = 0; i < 5; ++i)
      if (ratio[i] * f < kTopFrequency)
        v += amp[i] * std::exp(-t * decay[i]) * std::sin(ratio[i] * phase);
    return v * 0.5;
  }
  case Timbre::Marimba: {
    double v = std::sin(phase) * std::exp(-t * 6);
    if (4 * f < kTopFrequency)
      v += 0.35 * std::sin(4 * phase) * std::exp(-t * 18);
    if (9.9 * f < kTopFrequency)
      v += 0.12 * std::sin(9.9 * phase) * std::exp(-t * 40);
    return v;
  }
  case Timbre::Chime: {
    // The modulation depth shrinks from 2.5 to about 0.92 after a quarter of a second, so the
    // strike is bright and the tail comes close to a plain sine.
    double index = 2.5 * std::exp(-t * 4);
    return std::sin(phase + index * std::sin(3.5 * phase)) * std::exp(-t * 3);
  }
  case Timbre::Pad:
    // 1.55 is the sum of the three amplitudes, which keeps the result within -1 to 1.
    return (std::sin(phase) + 0.35 * std::sin(2 * phase) + 0.2 * std::sin(3 * phase)) / 1.55;
  }
  return 0;
}

// Linear ramps at both ends, since a note starting or stopping in the middle of a wave would
// click. A third of the length caps the pad's ramps so they cannot overlap; a 2 s pad gets the
// full 0.4 s and 0.6 s.
double envelope(Timbre timbre, double t, double dur) {
  double attack = 0.004, release = 0.012;
  if (timbre == Timbre::Pad) {
    attack = std::min(0.4, dur / 3);
    release = std::min(0.6, dur / 3);
  } else if (timbre == Timbre::Bell || timbre == Timbre::Marimba || timbre == Timbre::Chime) {
    attack = 0.002;
    release = 0.015;
  }
  double e = 1;
  if (t < attack)
    e = t / attack;
  if (dur - t < release)
    e = std::min(e, std::max(0.0, (dur - t) / release));
  return e;
}

// Mono samples of the recipe, normalised to its peak. The sound starts and ends in silence, so
// it loops without a click.
std::vector<float> render(const Recipe &r) {
  // Notes are added into a double buffer with no limit on the level, since the whole mix is scaled
  // at the end. Amplitudes in a recipe therefore matter only relative to each other.
  size_t n = size_t(std::lround(r.seconds * kSynthRate));
  std::vector<double> mix(n, 0.0);
  for (const Note &note : r.notes) {
    size_t start = size_t(std::lround(note.t * kSynthRate));
    size_t length = size_t(std::lround(note.dur * kSynthRate));
    double phase = 0;
    // The second condition cuts a note that outlasts the sound, which several of the soft recipes
    // rely on.
    for (size_t i = 0; i < length && start + i < n; ++i) {
      double t = double(i) / kSynthRate;
      double f = note.f0 + (note.f1 - note.f0) * (t / note.dur);
      // The phase is summed sample by sample because the frequency may move. Computing sin(2 pi f
      // t) with the current f would overshoot: a sweep from 600 to 1400 Hz would arrive at 2200
      // Hz.
      phase += 2 * kPi * f / kSynthRate;
      mix[start + i] += note.amp * envelope(note.timbre, t, note.dur) * voice(note.timbre, phase, t, f);
    }
  }
  // Fade in over 3 ms and out over 30 ms, so a loop joins in silence.
  size_t fadeIn = kSynthRate * 3 / 1000, fadeOut = kSynthRate * 30 / 1000;
  // The integer lengths are 132 and 1323 samples. With i = 0 the factor is zero, so the first and
  // last samples are exactly silent. The fades come before the peak search, so the peak is
  // measured on what remains.
  for (size_t i = 0; i < fadeIn && i < n; ++i)
    mix[i] *= double(i) / double(fadeIn);
  for (size_t i = 0; i < fadeOut && i < n; ++i)
    mix[n - 1 - i] *= double(i) / double(fadeOut);
  double top = 0;
  for (double v : mix)
    top = std::max(top, std::fabs(v));
  std::vector<float> out(n);
  // A silent mix has no peak to divide by and stays silent. Otherwise a mix reaching 1.7 with a
  // wanted peak of 0.85 is halved.
  double k = top > 0 ? r.peak / top : 0;
  for (size_t i = 0; i < n; ++i)
    out[i] = float(mix[i] * k);
  return out;
}

// The 23 built-in sounds: "A_01" to "A_13" loud alarms (beeps, sirens, bells), "B_01" to
// "B_10" comfortable ones (soft melodies and chimes). Every sound has its own pattern, pitch
// and timbre.
std::vector<Recipe> recipes() {
  std::vector<Recipe> all;
  // The returned reference points into the vector and is lost when the next push_back reallocates
  // it, so each block must finish its recipe before another is begun.
  auto loud = [&](const char *key, double seconds) -> Recipe & {
    all.push_back(Recipe{key, seconds, 0.85, {}});
    return all.back();
  };
  // Same as loud but with a lower target peak, 0.5 against 0.85.
  auto soft = [&](const char *key, double seconds) -> Recipe & {
    all.push_back(Recipe{key, seconds, 0.5, {}});
    return all.back();
  };
  using T = Timbre;

  { // double beep
    Recipe &r = loud("A_01", 3.0);
    for (int c = 0; c < 3; ++c)
      for (double d : {0.0, 0.2})
        r.add(c * 1.0 + d, 0.1, 2000, T::Square);
  }
  { // triple pulse
    Recipe &r = loud("A_02", 3.0);
    for (int c = 0; c < 4; ++c)
      for (double d : {0.0, 0.15, 0.30})
        r.add(c * 0.75 + d, 0.08, 1500, T::Square);
  }
  { // siren
    Recipe &r = loud("A_03", 3.0);
    for (int c = 0; c < 2; ++c) {
      // The upward and downward sweeps meet at 1400 Hz, and the second ends at the 600 Hz where
      // the first begins, so the pitch also fits when the sound loops.
      r.sweep(c * 1.5, 0.75, 600, 1400, T::Saw);
      r.sweep(c * 1.5 + 0.75, 0.75, 1400, 600, T::Saw);
    }
  }
  { // rapid bursts
    Recipe &r = loud("A_04", 3.0);
    for (int c = 0; c < 5; ++c)
      for (int k = 0; k < 4; ++k)
        r.add(c * 0.6 + k * 0.09, 0.05, 2500, T::Square);
  }
  { // rising arpeggio
    Recipe &r = loud("A_05", 3.2);
    int notes[] = {84, 88, 91, 96};
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k)
        r.add(c * 0.8 + k * 0.16, 0.13, midi(notes[k]), T::Square);
  }
  { // two-tone
    Recipe &r = loud("A_06", 3.0);
    for (int k = 0; k < 12; ++k)
      r.add(k * 0.25, 0.23, k % 2 ? 660 : 880, T::Square);
  }
  { // bell ringing
    Recipe &r = loud("A_07", 3.0);
    // Strokes last 0.4 s but come every 0.2 s, so they overlap like a ringing bell. The last
    // starts at 2.6 s and ends exactly with the sound.
    for (int k = 0; k < 14; ++k)
      r.add(k * 0.2, 0.4, 1200, T::Bell);
  }
  { // wake-up chirps
    Recipe &r = loud("A_08", 3.0);
    for (int c = 0; c < 3; ++c)
      for (double d : {0.0, 0.18, 0.36})
        r.sweep(c * 1.0 + d, 0.12, 1000, 3000, T::Square);
  }
  { // buzzer
    Recipe &r = loud("A_09", 3.0);
    for (int c = 0; c < 5; ++c) {
      r.add(c * 0.6, 0.4, 220, T::Saw);
      r.add(c * 0.6, 0.4, 440, T::Saw, 0.5);
    }
  }
  { // warble
    Recipe &r = loud("A_10", 3.2);
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 20; ++k)
        r.add(c * 0.8 + k * 0.03, 0.03, k % 2 ? 2200 : 1800, T::Square);
  }
  { // falling arpeggio
    Recipe &r = loud("A_11", 2.8);
    int notes[] = {96, 91, 88, 84};
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k)
        r.add(c * 0.7 + k * 0.13, 0.11, midi(notes[k]), T::Square);
  }
  { // signal code: three short, three long, three short
    Recipe &r = loud("A_12", 3.0);
    double t = 0;
    const char *pattern = "... --- ...";
    for (const char *p = pattern; *p; ++p) {
      // A space adds 0.16 s to the 0.08 s gap already added after the previous mark, making 0.24 s
      // between groups, three times the short mark. The last mark ends at 2.16 s and the rest is
      // silence.
      if (*p == ' ') {
        t += 0.16;
        continue;
      }
      double len = *p == '.' ? 0.08 : 0.24;
      r.add(t, len, 1000, T::Sine);
      t += len + 0.08;
    }
  }
  { // ding-dong
    Recipe &r = loud("A_13", 3.0);
    for (int c = 0; c < 2; ++c) {
      r.add(c * 1.5, 0.75, midi(76), T::Bell);
      r.add(c * 1.5 + 0.5, 1.0, midi(72), T::Bell);
    }
  }

  { // morning marimba
    Recipe &r = soft("B_01", 3.6);
    int notes[] = {72, 76, 79, 81, 79, 76, 74, 72};
    // Each note rings on under the next. The last starts at 3.15 s and would end at 4.05 s, so
    // render cuts it at 3.6 s and the final fade hides the cut.
    for (int k = 0; k < 8; ++k)
      r.add(k * 0.45, 0.9, midi(notes[k]), T::Marimba);
  }
  { // soft chimes
    Recipe &r = soft("B_02", 4.2);
    int notes[] = {79, 86, 88, 83, 91, 86};
    for (int k = 0; k < 6; ++k)
      r.add(k * 0.7, 1.2, midi(notes[k]), T::Chime);
  }
  { // music box
    Recipe &r = soft("B_03", 3.6);
    int notes[] = {88, 91, 93, 91, 88, 86, 88, 84};
    for (int k = 0; k < 8; ++k)
      r.add(k * 0.45, 0.8, midi(notes[k]), T::Bell, 0.7);
  }
  { // warm chords
    Recipe &r = soft("B_04", 4.0);
    // Three pads together make the chord. It has faded out at 2.0 s, just as the second chord
    // begins.
    for (int m : {60, 64, 67})
      r.add(0, 2.0, midi(m), T::Pad);
    for (int m : {65, 69, 72})
      r.add(2.0, 2.0, midi(m), T::Pad);
  }
  { // wind chimes
    Recipe &r = soft("B_05", 4.0);
    int notes[] = {96, 100, 98, 103, 101, 96, 105};
    double times[] = {0, 0.35, 0.9, 1.3, 2.0, 2.6, 3.0};
    for (int k = 0; k < 7; ++k)
      r.add(times[k], 1.0, midi(notes[k]), T::Chime, 0.6);
  }
  { // harp arpeggio
    Recipe &r = soft("B_06", 3.6);
    int notes[] = {57, 60, 64, 69, 72, 76, 72, 69, 64, 60};
    for (int k = 0; k < 10; ++k)
      r.add(k * 0.3, 0.8, midi(notes[k]), T::Marimba);
  }
  { // sunrise
    Recipe &r = soft("B_07", 3.5);
    int notes[] = {74, 76, 78, 81, 83};
    for (int k = 0; k < 5; ++k)
      r.add(k * 0.7, 0.65, midi(notes[k]), T::Sine);
  }
  { // thumb piano
    Recipe &r = soft("B_08", 3.4);
    int notes[] = {84, 79, 84, 88, 86, 79, 81, 84};
    double times[] = {0, 0.3, 0.6, 1.05, 1.5, 1.8, 2.25, 2.7};
    for (int k = 0; k < 8; ++k)
      r.add(times[k], 0.7, midi(notes[k]), T::Marimba);
  }
  { // temple bell
    Recipe &r = soft("B_09", 4.0);
    r.add(0, 2.0, 330, T::Bell);
    r.add(2.0, 2.0, 392, T::Bell);
  }
  { // bird calls
    Recipe &r = soft("B_10", 3.6);
    for (int g = 0; g < 3; ++g)
      for (int k = 0; k < 3; ++k) {
        // Three groups 1.2 s apart, each of three calls, and each call a rising chirp followed
        // 0.01 s later by a falling one.
        double t = g * 1.2 + k * 0.2;
        r.sweep(t, 0.08, 2500, 3500, T::Sine);
        r.sweep(t + 0.09, 0.08, 3400, 2600, T::Sine);
      }
  }
  return all;
}

// ---------------------------------------------------------------------------------------------
// AAC in MP4 with FFmpeg

// The samples as an .m4a file (AAC-LC, mono, 44.1 kHz) with the comment tag, written to temp and
// answered as bytes. Written
// bit-exact (no library version strings, no dates), so the same samples give the same bytes.
Bytes encodeM4a(const std::vector<float> &samples, const std::string &comment, const fs::path &temp) {
  std::string what = temp.filename().string();
  const AVCodec *aac = avcodec_find_encoder_by_name("aac");
  if (!aac)
    throw std::runtime_error("FFmpeg has no aac encoder");
  AudioEncoder e(what);
  e.open(aac, "ipod", temp, AV_SAMPLE_FMT_FLTP, kSynthRate, 128000, comment.c_str());

  int frameSize = e.frameSize();
  // Sample count, format and channel layout must be set before av_frame_get_buffer, which sizes
  // the buffer from them.
  e.frame->nb_samples = frameSize;
  e.frame->format = e.codec->sample_fmt;
  e.frame->sample_rate = kSynthRate;
  checkAv(av_channel_layout_copy(&e.frame->ch_layout, &e.codec->ch_layout), what);
  checkAv(av_frame_get_buffer(e.frame, 0), what);

  for (size_t pos = 0; pos < samples.size(); pos += size_t(frameSize)) {
    // The encoder may still hold a reference to the buffer sent last time; this gives the frame a
    // fresh one in that case, so queued audio is not overwritten.
    checkAv(av_frame_make_writable(e.frame), what);
    auto *out = reinterpret_cast<float *>(e.frame->data[0]);
    // With frames of 1024 samples, a 3 s sound of 132300 samples makes 129 full frames and a last
    // one of 204. The unused tail is zeroed so no samples of the previous frame remain in it.
    size_t n = std::min(size_t(frameSize), samples.size() - pos);
    std::copy(samples.begin() + long(pos), samples.begin() + long(pos + n), out);
    std::fill(out + n, out + frameSize, 0.0f);
    e.frame->nb_samples = int(n); // the last frame may be short
    e.frame->pts = int64_t(pos);
    e.send();
  }
  // Has to come before the file is read back, or the bytes could lack the end of the container.
  e.finish();
  return readAll(temp); // the file stays for the caller to check
}

// The loudest sample of an encoded file as a decoder gives it back (lossy coding lets the
// waveform overshoot what went in).
double decodedPeak(const fs::path &path) {
  AVFormatContext *format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
    throw std::runtime_error("cannot read back " + path.string());
  double peak = 0;
  AVCodecContext *codec = nullptr;
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  const AVCodec *decoder = nullptr;
  int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  // Failures are gathered in one flag instead of thrown here, so the frees below run on either
  // path. The free functions accept pointers that are still null.
  bool ok = stream >= 0 && decoder && (codec = avcodec_alloc_context3(decoder)) &&
            avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
            avcodec_open2(codec, decoder, nullptr) >= 0 && packet && frame;
  // Takes whatever frames the decoder has ready. Planar audio has one plane per channel and packed
  // audio a single interleaved one: 1024 stereo samples are two planes of 1024 values or one of
  // 2048. Only float formats are measured.
  auto take = [&] {
    while (avcodec_receive_frame(codec, frame) >= 0) {
      if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
        int channels = frame->ch_layout.nb_channels;
        int planes = frame->format == AV_SAMPLE_FMT_FLTP ? channels : 1;
        int perPlane = frame->nb_samples * (frame->format == AV_SAMPLE_FMT_FLTP ? 1 : channels);
        for (int p = 0; p < planes; ++p) {
          const auto *v = reinterpret_cast<const float *>(frame->extended_data[p]);
          for (int i = 0; i < perPlane; ++i)
            peak = std::max(peak, double(std::fabs(v[i])));
        }
      }
      av_frame_unref(frame);
    }
  };
  while (ok && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
      take();
    av_packet_unref(packet);
  }
  // A null packet tells the decoder that the input has ended, so it gives out frames it still
  // holds back; a peak at the very end would be missed without it.
  if (ok && avcodec_send_packet(codec, nullptr) >= 0)
    take();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  if (!ok)
    throw std::runtime_error("cannot decode " + path.string());
  return peak;
}

// The sound encoded; when decoding it back would clip (AAC lets square and saw waves overshoot),
// it is made quieter and encoded again.
Bytes encodeSound(const Recipe &recipe, const std::string &comment, const fs::path &temp) {
  // Works on a copy, so lowering the peak leaves the caller's recipe alone and the marker keeps
  // describing the original one.
  Recipe r = recipe;
  for (int attempt = 0;; ++attempt) {
    std::vector<float> samples = render(r);
    Bytes bytes = encodeM4a(samples, comment, temp);
    double peak = decodedPeak(temp);
    fs::remove(temp);
    // At most four encodings are made, and the fourth is accepted whatever its peak.
    if (peak <= 0.97 || attempt == 3)
      return bytes;
    // Aims the decoded peak at 0.92, a little under the limit, since coding is only roughly
    // proportional. A target of 0.85 that decodes to 1.10 becomes about 0.71.
    r.peak *= 0.92 / peak;
  }
}

// A plain byte search is enough because the MP4 comment tag holds its text uncompressed.
bool containsText(const Bytes &data, const std::string &text) {
  return std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end();
}

// The files of the pack made last time, by entry name (empty when there is none or it is
// unreadable: everything is then made afresh).
std::map<std::string, Bytes> previousPack(const fs::path &zipPath) {
  std::map<std::string, Bytes> files;
  std::error_code ec;
  if (!fs::is_regular_file(zipPath, ec))
    return files;
  unzFile zf = unzOpen64(zipPath.c_str());
  if (!zf)
    return files;
  for (int rc = unzGoToFirstFile(zf); rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
    unz_file_info64 info{};
    // The buffer starts zeroed and minizip is told it is one byte shorter, so a name that fills it
    // still ends in a null.
    char name[512] = {0};
    if (unzGetCurrentFileInfo64(zf, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
      break;
    // The limit is checked before the size from the zip header is used to allocate memory. An
    // entry that is skipped here simply counts as absent and its sound is made again.
    if (info.uncompressed_size > 16 * 1024 * 1024 || unzOpenCurrentFile(zf) != UNZ_OK)
      continue;
    Bytes data(size_t(info.uncompressed_size));
    int n = data.empty() ? 0 : unzReadCurrentFile(zf, data.data(), unsigned(data.size()));
    bool whole = n == int(data.size());
    // The entry is closed first even when the read fell short. Closing also reports a checksum
    // mismatch, so a damaged entry is left out.
    if (unzCloseCurrentFile(zf) == UNZ_OK && whole)
      files[name] = std::move(data);
  }
  unzClose(zf);
  return files;
}

// ---------------------------------------------------------------------------------------------
// The pictures of the download overlay

// Panel 280 x 100 with the groove of the bar at (17, 34), 246 x 14; the fill picture is the
// groove's size; the bar head is 16 x 12 and rides on the fill's end.
constexpr double kPanelW = 280, kPanelH = 100, kBarX = 17, kBarY = 34, kBarW = 246, kBarH = 14;

// The same point coordinates serve both scales; at scale 2 the canvas has twice the pixels and the
// name gets the @2x suffix.
void drawOverlayPictures(const WriteOutput &write) {
  for (int scale : {1, 2}) {
    std::string suffix = scale == 2 ? "@2x" : "";
    {
      Canvas c(kPanelW, kPanelH, scale);
      // The half-point inset puts the 1-point outline on whole pixels at scale 1 instead of
      // blurring it over two.
      c.roundedRect(0.5, 0.5, kPanelW - 1, kPanelH - 1, 12);
      c.verticalGradient(0, kPanelH, hex("3a3d44"), hex("1c1e22"));
      // Keeps the path for the outline below; a plain fill would clear it and the stroke would
      // draw nothing.
      cairo_fill_preserve(c.cr());
      c.color(hex("6b7080"));
      cairo_set_line_width(c.cr(), 1);
      cairo_stroke(c.cr());
      // A dark rim 2 points wide around the groove: 250 x 18 with radius 9, so the ends stay half
      // circles like those of the groove drawn over it.
      c.roundedRect(kBarX - 2, kBarY - 2, kBarW + 4, kBarH + 4, (kBarH + 4) / 2);
      c.color(hex("0b0c0e"));
      cairo_fill(c.cr());
      c.roundedRect(kBarX, kBarY, kBarW, kBarH, kBarH / 2);
      c.color(hex("2a2c31"));
      cairo_fill(c.cr());
      write("images/common/down_bg" + suffix + ".png", c.png());
    }
    {
      Canvas c(kBarW, kBarH, scale);
      // JPEG has no transparency, so the corners outside the rounded bar are painted first, in the
      // colour of the groove's rim.
      c.color(hex("0b0c0e"));
      cairo_paint(c.cr());
      c.roundedRect(0, 0, kBarW, kBarH, kBarH / 2);
      c.verticalGradient(0, kBarH, hex("ffd27a"), hex("e07b12"));
      cairo_fill(c.cr());
      write("images/common/down_bar_on" + suffix + ".jpg", c.jpeg(92));
    }
    {
      Canvas c(16, 12, scale);
      // The gradient reaches zero alpha at radius 7, the same as the circle, so the glow has no
      // visible edge.
      c.radialGradient(8, 6, 0, 7, Rgba{1, 1, 0.92, 1}, Rgba{1, 0.72, 0.25, 0});
      c.circle(8, 6, 7);
      cairo_fill(c.cr());
      write("images/common/down_bar_loading" + suffix + ".png", c.png());
    }
  }
}

} // namespace

std::vector<ChannelRow> parseChannelTable(const std::string &text, const std::string &what) {
  std::vector<ChannelRow> rows;
  std::set<std::string> addresses;
  size_t lineNo = 0, start = 0;
  // The comparison includes the end, so a text ending in a newline yields one last empty line,
  // which is skipped. A last line without a newline moves start past the end and stops the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    ++lineNo;
    // Builds the exception and leaves throwing to the caller, with the current line number in
    // front, as in "file:12: reason".
    auto bad = [&](const std::string &why) {
      return std::runtime_error(what + ":" + std::to_string(lineNo) + ": " + why);
    };
    // Tested before comments are skipped, so a file with Windows line endings is refused at its
    // first line instead of carrying the character into the address.
    if (line.find('\r') != std::string::npos)
      throw bad("carriage return in the line");
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> f = splitTabs(line);
    if (f.size() != 4)
      throw bad("expected 4 TAB-separated fields (name, country, region, address), found " +
                std::to_string(f.size()));
    ChannelRow r;
    // Numbers count accepted rows from 1, not lines, so comments do not shift them, but inserting
    // or moving a row renumbers those after it.
    r.id = long(rows.size()) + 1;
    r.name = f[0];
    r.country = f[1];
    r.region = f[2];
    r.url = f[3];
    if (r.name.empty() || r.country.empty() || r.region.empty())
      throw bad("empty name, country or region");
    bool web = (r.url.rfind("http://", 0) == 0 && r.url.size() > 7) ||
               (r.url.rfind("https://", 0) == 0 && r.url.size() > 8);
    if (!web || r.url.find_first_of(" \t") != std::string::npos)
      throw bad("the address must be an http or https address");
    // Addresses are compared as exact text; two that differ by a trailing slash count as
    // different.
    if (!addresses.insert(r.url).second)
      throw bad("the address " + r.url + " is listed twice");
    rows.push_back(std::move(r));
  }
  if (rows.empty())
    throw std::runtime_error(what + ": no channels");
  return rows;
}

Bytes channelCatalogueArchive(const std::vector<ChannelRow> &rows) {
  ArchiveWriter a;
  std::vector<uint64_t> channels;
  for (const ChannelRow &r : rows) {
    // The list is evaluated left to right, so the uids are the same on each run. If the first
    // row's texts are all distinct, its values take 1 to 7, the key names 8 to 14, the class
    // record 15 and the dictionary 16.
    channels.push_back(a.dictionary({
        {"id", a.integer(r.id)},
        {"name", a.string(r.name)},
        {"url", a.string(r.url)},
        {"status", a.integer(r.status)},
        {"countryName", a.string(r.country)},
        {"regionName", a.string(r.region)},
        {"SuccessRate", a.integer(0)},
    }));
  }
  return a.finish(a.array(channels));
}

void makeFirstRunData(const fs::path &resources, const fs::path &bundle, const fs::path &scratch,
                      const WriteOutput &write) {
  fs::path table = resources / "channels" / "public-stations.tsv";
  Bytes tableBytes = readAll(table);
  // Parsing comes before the first write, so a faulty table stops the run with no output made.
  std::vector<ChannelRow> rows =
      parseChannelTable(std::string(tableBytes.begin(), tableBytes.end()), table.string());
  Bytes catalogue = channelCatalogueArchive(rows);
  write("objects/larkwave/channelData/channelListData", catalogue);
  write("data/channel/channelListData", catalogue);
  write("data/channel/countrylist.txt", bytesOf(countryListText(rows)));

  fs::path packPath = "objects/larkwave/data/alarmbasic_channel.zip";
  std::map<std::string, Bytes> previous = previousPack(bundle / packPath);
  av_log_set_level(AV_LOG_ERROR); // the encoder's statistics are no news
  fs::create_directories(scratch);
  // The folder entry comes first and has no data; the sounds follow in recipe order and the
  // catalogue last.
  std::vector<ZipItem> items{{"alarmbasic/", {}}};
  for (const Recipe &r : recipes()) {
    // The same marker is looked for in the old file and written as the comment tag of a new one.
    // Any change to the recipe text changes the hash, so the old file no longer matches.
    std::string marker = "larkwave sound " + r.key + " " + hex64(fnv1a(describe(r)));
    std::string name = "alarmbasic/" + r.key + ".m4a";
    auto old = previous.find(name);
    if (old != previous.end() && containsText(old->second, marker)) {
      items.push_back({name, old->second});
      continue;
    }
    items.push_back({name, encodeSound(r, marker, scratch / (r.key + ".m4a"))});
  }
  items.push_back({"channelListData", catalogue});
  // writeZip works on a path, so the pack takes a detour through the scratch folder and is read
  // back into memory for the callback.
  fs::path temp = scratch / "alarmbasic_channel.zip.tmp";
  writeZip(temp.string(), items);
  Bytes zip = readAll(temp);
  fs::remove(temp);
  write(packPath, zip);

  drawOverlayPictures(write);
}
