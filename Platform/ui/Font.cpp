#include "Platform/ui/Font.h"
#include "Platform/base/StringUtil.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

std::mutex &measureMutex() {
  static std::mutex m;
  return m;
}

cairo_t *newMeasureContext() {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t *c = cairo_create(s);
  cairo_surface_destroy(s);
  cairo_font_options_t *o = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(c, o);
  cairo_font_options_destroy(o);
  return c;
}

// One measuring context, with unhinted metrics so widths do not depend on the machine. A cairo
// context keeps an error for good, so one that failed is replaced before the next measure.
cairo_t *measureContext() {
  static cairo_t *cr = newMeasureContext();
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cr = newMeasureContext();
  }
  return cr;
}

void selectFont(cairo_t *cr, const Font &f) {
  cairo_select_font_face(cr, f.faceName().c_str(),
                         f.isItalic() ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         f.isBold() ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, f.pointSize());
}

// UTF-8 character boundaries.
std::vector<size_t> charStarts(const std::string &s) {
  std::vector<size_t> v;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
      v.push_back(i);
  return v;
}

const char *kEllipsis = "\xE2\x80\xA6";

// The code point of the valid UTF-8 character at s[i], and its length.
char32_t decodeAt(const std::string &s, size_t i, size_t &len) {
  auto b = [&](size_t k) { return char32_t(static_cast<unsigned char>(s[k])); };
  char32_t c = b(i);
  len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + len > s.size()) {
    len = 1;
    return c;
  }
  if (len == 1)
    return c;
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (b(i + k) & 0x3F);
  return cp;
}

bool isASCII(const std::string &s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The desktop's fallback for one face, style and weight: the fonts fontconfig sorts after it,
// each with the characters it has, and a cairo face for each one used so far. Kept for the
// program's life (a handful of faces).
struct FallbackFonts {
  FcPattern *pattern = nullptr;
  FcFontSet *sorted = nullptr;
  std::map<int, cairo_font_face_t *> faces;
};

std::mutex &fallbackMutex() {
  static std::mutex m;
  return m;
}

FallbackFonts &fallbackFor(const Font &f) {
  static std::map<std::string, FallbackFonts> all;
  std::string key = f.faceName() + (f.isBold() ? "/b" : "/") + (f.isItalic() ? "i" : "");
  FallbackFonts &fb = all[key];
  if (fb.pattern)
    return fb;
  FcPattern *p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(f.faceName().c_str()));
  FcPatternAddInteger(p, FC_WEIGHT, f.isBold() ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM);
  FcPatternAddInteger(p, FC_SLANT, f.isItalic() ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  fb.pattern = p;
  fb.sorted = FcFontSort(nullptr, p, FcTrue, nullptr, &result);
  return fb;
}

// A face of the fallback that has the character, or null.
cairo_font_face_t *fallbackFace(FallbackFonts &fb, char32_t cp) {
  if (!fb.sorted)
    return nullptr;
  for (int i = 0; i < fb.sorted->nfont; ++i) {
    FcCharSet *cs = nullptr;
    if (FcPatternGetCharSet(fb.sorted->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch ||
        !FcCharSetHasChar(cs, FcChar32(cp)))
      continue;
    auto it = fb.faces.find(i);
    if (it != fb.faces.end())
      return it->second;
    FcPattern *ready = FcFontRenderPrepare(nullptr, fb.pattern, fb.sorted->fonts[i]);
    if (!ready)
      return nullptr;
    cairo_font_face_t *face = cairo_ft_font_face_create_for_pattern(ready);
    FcPatternDestroy(ready);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(face);
      return nullptr;
    }
    fb.faces[i] = face;
    return face;
  }
  return nullptr;
}

// A piece of one line and the face that draws it: null for the font's own face.
struct TextRun {
  size_t begin, end;
  cairo_font_face_t *face;
};

// The runs of a valid UTF-8 line: the font's own face for every character it has (and for those
// no font has), the desktop's fallback for the rest. cr has the font selected; the measure
// mutex is held.
std::vector<TextRun> textRuns(cairo_t *cr, const Font &f, const std::string &line) {
  if (isASCII(line))
    return {{0, line.size(), nullptr}};
  cairo_scaled_font_t *sf = cairo_get_scaled_font(cr);
  if (cairo_scaled_font_get_type(sf) != CAIRO_FONT_TYPE_FT)
    return {{0, line.size(), nullptr}};
  FT_Face own = cairo_ft_scaled_font_lock_face(sf);
  if (!own)
    return {{0, line.size(), nullptr}};
  std::vector<TextRun> runs;
  std::lock_guard<std::mutex> lock(fallbackMutex());
  FallbackFonts *fb = nullptr;
  for (size_t i = 0, len = 1; i < line.size(); i += len) {
    char32_t cp = decodeAt(line, i, len);
    cairo_font_face_t *face = nullptr;
    if (cp >= 0x80 && FT_Get_Char_Index(own, FT_ULong(cp)) == 0) {
      if (!fb)
        fb = &fallbackFor(f);
      face = fallbackFace(*fb, cp);
    }
    if (!runs.empty() && runs.back().face == face)
      runs.back().end = i + len;
    else
      runs.push_back({i, i + len, face});
  }
  cairo_ft_scaled_font_unlock_face(sf);
  if (runs.empty())
    runs.push_back({0, line.size(), nullptr});
  return runs;
}

std::vector<double> advancesInFace(cairo_t *cr, const std::string &line);

// Puts a run's face on cr (the font's own when null), at the font's size.
void selectRunFace(cairo_t *cr, const Font &f, cairo_font_face_t *face) {
  if (face) {
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, f.pointSize());
  } else {
    selectFont(cr, f);
  }
}

// The advance of a valid line, run by run; cr has the font selected and keeps it.
double measureRuns(cairo_t *cr, const Font &f, const std::string &line) {
  auto runs = textRuns(cr, f, line);
  double w = 0;
  for (auto &r : runs) {
    selectRunFace(cr, f, r.face);
    cairo_text_extents_t t;
    cairo_text_extents(cr, line.substr(r.begin, r.end - r.begin).c_str(), &t);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
      return 0;
    w += t.x_advance;
  }
  if (runs.size() > 1 || runs[0].face)
    selectFont(cr, f);
  return w;
}

bool contains(const std::string &s, const char *part) { return s.find(part) != std::string::npos; }

} // namespace

Ref<Font> Font::systemFontOfSize(double size) { return fontWithName("Helvetica", size); }
Ref<Font> Font::boldSystemFontOfSize(double size) { return fontWithName("Helvetica-Bold", size); }

Ref<Font> Font::fontWithName(const std::string &name, double size) {
  if (name.empty())
    return nullptr;
  auto f = make<Font>();
  f->name_ = name;
  auto dash = name.find('-');
  f->family_ = dash == std::string::npos ? name : name.substr(0, dash);
  std::string style = dash == std::string::npos ? "" : name.substr(dash + 1);
  f->bold_ = contains(style, "Bold") || contains(style, "Heavy") || contains(style, "Black") ||
             contains(f->family_, "Bold");
  f->italic_ = contains(style, "Italic") || contains(style, "Oblique");
  if (f->family_ == "ArialMT")
    f->family_ = "Arial";
  // The Helvetica and Arial families have a metric twin in Liberation Sans.
  bool sans = f->family_.rfind("Helvetica", 0) == 0 || f->family_.rfind("Arial", 0) == 0;
  f->face_ = sans ? "Liberation Sans" : "DejaVu Sans";
  f->size_ = size > 0 ? size : 12;
  return f;
}

Ref<Font> Font::fontWithSize(double size) const { return fontWithName(name_, size); }

double Font::ascender() const {
  std::lock_guard<std::mutex> lock(measureMutex());
  cairo_t *cr = measureContext();
  selectFont(cr, *this);
  cairo_font_extents_t e;
  cairo_font_extents(cr, &e);
  return e.ascent;
}

double Font::lineHeight() const {
  std::lock_guard<std::mutex> lock(measureMutex());
  cairo_t *cr = measureContext();
  selectFont(cr, *this);
  cairo_font_extents_t e;
  cairo_font_extents(cr, &e);
  return std::ceil(e.ascent + e.descent);
}

double Font::widthOfText(const std::string &text) const {
  if (text.empty())
    return 0;
  std::string valid = strToValidUTF8(text);
  std::lock_guard<std::mutex> lock(measureMutex());
  cairo_t *cr = measureContext();
  selectFont(cr, *this);
  return measureRuns(cr, *this, valid);
}

void Font::showText(cairo_t *cr, const std::string &line) const {
  std::string valid = strToValidUTF8(line);
  if (isASCII(valid)) {
    cairo_show_text(cr, valid.c_str());
    return;
  }
  std::vector<TextRun> runs;
  {
    std::lock_guard<std::mutex> lock(measureMutex());
    cairo_t *mc = measureContext();
    selectFont(mc, *this);
    runs = textRuns(mc, *this, valid);
  }
  if (runs.size() == 1 && !runs[0].face) {
    cairo_show_text(cr, valid.c_str());
    return;
  }
  // cairo_show_text moves the pen by each run's advance; the font's own face is put back after.
  cairo_font_face_t *own = cairo_get_font_face(cr);
  cairo_font_face_reference(own);
  for (auto &r : runs) {
    if (r.face)
      cairo_set_font_face(cr, r.face);
    else
      cairo_set_font_face(cr, own);
    cairo_show_text(cr, valid.substr(r.begin, r.end - r.begin).c_str());
  }
  cairo_set_font_face(cr, own);
  cairo_font_face_destroy(own);
}

// The pen position at each character start of the line and, last, at its end, from one
// conversion into glyphs of each run of one face.
std::vector<double> Font::advancesAtCharacters(const std::string &line) const {
  std::lock_guard<std::mutex> lock(measureMutex());
  cairo_t *cr = measureContext();
  selectFont(cr, *this);
  auto runs = textRuns(cr, *this, line);
  if (runs.size() == 1 && !runs[0].face)
    return advancesInFace(cr, line);
  // Each run measured in its own face, from where the one before it ends.
  std::vector<double> at;
  double x = 0;
  for (auto &r : runs) {
    selectRunFace(cr, *this, r.face);
    std::vector<double> part = advancesInFace(cr, line.substr(r.begin, r.end - r.begin));
    for (size_t k = 0; k + 1 < part.size(); ++k)
      at.push_back(x + part[k]);
    x += part.back();
  }
  at.push_back(x);
  selectFont(cr, *this);
  return at;
}

namespace {

// The pen positions of a line drawn in the face selected on cr.
std::vector<double> advancesInFace(cairo_t *cr, const std::string &line) {
  auto starts = charStarts(line);
  std::vector<double> at(starts.size() + 1, 0);
  cairo_scaled_font_t *sf = cairo_get_scaled_font(cr);
  cairo_glyph_t *glyphs = nullptr;
  cairo_text_cluster_t *clusters = nullptr;
  int glyphCount = 0, clusterCount = 0;
  cairo_text_cluster_flags_t flags{};
  if (cairo_scaled_font_text_to_glyphs(sf, 0, 0, line.data(), int(line.size()), &glyphs, &glyphCount,
                                       &clusters, &clusterCount, &flags) != CAIRO_STATUS_SUCCESS) {
    cairo_glyph_free(glyphs);
    cairo_text_cluster_free(clusters);
    return at;
  }
  double end = 0;
  if (glyphCount > 0) {
    cairo_text_extents_t last;
    cairo_scaled_font_glyph_extents(sf, &glyphs[glyphCount - 1], 1, &last);
    end = glyphs[glyphCount - 1].x + last.x_advance;
  }
  // Every character of a cluster starts where the cluster's first glyph stands.
  size_t byte = 0, glyph = 0, ch = 0;
  for (int c = 0; c < clusterCount; ++c) {
    double x = glyph < size_t(glyphCount) ? glyphs[glyph].x : end;
    size_t clusterEnd = byte + size_t(clusters[c].num_bytes);
    while (ch < starts.size() && starts[ch] < clusterEnd)
      at[ch++] = x;
    byte = clusterEnd;
    glyph += size_t(clusters[c].num_glyphs);
  }
  while (ch < at.size())
    at[ch++] = end;
  cairo_glyph_free(glyphs);
  cairo_text_cluster_free(clusters);
  return at;
}

} // namespace

Size Font::sizeOfText(const std::string &text) const { return {std::ceil(widthOfText(text)), lineHeight()}; }

std::string Font::truncateLine(const std::string &text, double width, LineBreakMode mode) const {
  if (mode == LineBreakMode::Clip || mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharacterWrap)
    return text;
  std::string line = strToValidUTF8(text);
  auto starts = charStarts(line);
  size_t n = starts.size();
  std::vector<double> at = advancesAtCharacters(line);
  if (at[n] <= width)
    return line;
  auto piece = [&](size_t from, size_t to) {
    size_t b = from < n ? starts[from] : line.size();
    size_t e = to < n ? starts[to] : line.size();
    return line.substr(b, e - b);
  };
  // Keeping `keep` characters keeps the first `head` of them and the rest from `tail` on, with
  // the ellipsis between.
  struct EllipsisCut {
    size_t head, tail; // characters [0, head) and [tail, n) stay
  };
  auto cutKeeping = [&](size_t keep) -> EllipsisCut {
    if (mode == LineBreakMode::HeadTruncation)
      return {0, n - keep};
    if (mode == LineBreakMode::MiddleTruncation)
      return {(keep + 1) / 2, n - keep / 2};
    return {keep, n};
  };
  // The ellipsis and the characters kept: their widths add up, so the longest that fits is
  // found by a binary search over the one measured line.
  double ellipsis = widthOfText(kEllipsis);
  auto widthKeeping = [&](size_t keep) {
    EllipsisCut k = cutKeeping(keep);
    return at[k.head] + ellipsis + (at[n] - at[k.tail]);
  };
  auto cut = [&](size_t keep) {
    EllipsisCut k = cutKeeping(keep);
    return piece(0, k.head) + kEllipsis + piece(k.tail, n);
  };
  size_t lo = 0, hi = n; // widthKeeping(lo) fits or lo is 0; hi does not fit
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (widthKeeping(mid) <= width)
      lo = mid;
    else
      hi = mid;
  }
  // Rounding may differ from a measure of the whole cut: step back while it is too wide.
  std::string s = cut(lo);
  while (lo > 0 && widthOfText(s) > width)
    s = cut(--lo);
  return s;
}

std::vector<std::string> Font::wrapLines(const std::string &text, double width, LineBreakMode mode,
                                         long maxLines) const {
  std::vector<std::string> lines;
  bool more = false;
  auto rtrim = [](std::string t) {
    while (!t.empty() && t.back() == ' ')
      t.pop_back();
    return t;
  };
  auto fits = [&](const std::string &t) { return width <= 0 || widthOfText(rtrim(t)) <= width; };
  // Adds a line; false when the line limit was already reached (more text remains).
  auto push = [&](const std::string &t) {
    if (maxLines > 0 && long(lines.size()) >= maxLines) {
      more = true;
      return false;
    }
    lines.push_back(rtrim(t));
    return true;
  };
  size_t pos = 0;
  bool stop = false;
  while (!stop && pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string para = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
    // Tokens: words with their trailing spaces. Every wrapping mode breaks between words; a
    // word is broken between characters only when it alone is wider than the line (below).
    std::vector<std::string> tokens;
    for (size_t i = 0; i < para.size();) {
      size_t j = para.find(' ', i);
      if (j == std::string::npos)
        j = para.size();
      while (j < para.size() && para[j] == ' ')
        ++j;
      tokens.push_back(para.substr(i, j - i));
      i = j;
    }
    std::string cur;
    for (auto &tok : tokens) {
      if (fits(cur + tok)) {
        cur += tok;
        continue;
      }
      if (!cur.empty()) {
        if (!push(cur)) {
          stop = true;
          break;
        }
        cur.clear();
      }
      if (fits(tok)) {
        cur = tok;
        continue;
      }
      // A word wider than the line breaks between characters.
      auto starts = charStarts(tok);
      std::string piece;
      for (size_t k = 0; k < starts.size() && !stop; ++k) {
        size_t e = k + 1 < starts.size() ? starts[k + 1] : tok.size();
        std::string ch = tok.substr(starts[k], e - starts[k]);
        if (piece.empty() || fits(piece + ch)) {
          piece += ch;
        } else {
          if (!push(piece))
            stop = true;
          piece = ch;
        }
      }
      if (stop)
        break;
      cur = piece;
    }
    if (stop)
      break;
    if (!push(cur))
      break;
  }
  if (more && !lines.empty() && mode == LineBreakMode::TailTruncation) {
    std::string last = lines.back();
    auto starts = charStarts(last);
    std::string cand = last + kEllipsis;
    while (!starts.empty() && width > 0 && widthOfText(cand) > width) {
      last.erase(starts.back());
      starts.pop_back();
      cand = rtrim(last) + kEllipsis;
    }
    lines.back() = cand;
  }
  return lines;
}

Size Font::sizeWithFont_constrainedToSize_lineBreakMode(const std::string &text, Size constraint,
                                                        LineBreakMode mode) const {
  double lh = lineHeight();
  long maxLines = 0;
  if (constraint.height > 0 && std::isfinite(constraint.height))
    maxLines = std::max(1L, long(constraint.height / lh));
  double width = constraint.width > 0 && std::isfinite(constraint.width) ? constraint.width : 0;
  auto lines =
      wrapLines(text, width, mode == LineBreakMode::CharacterWrap ? mode : LineBreakMode::WordWrap, maxLines);
  double w = 0;
  for (auto &l : lines)
    w = std::max(w, widthOfText(l));
  if (width > 0)
    w = std::min(w, width);
  return {std::ceil(w), std::ceil(lh * double(lines.size()))};
}

double Font::fittingSizeForWidth(const std::string &text, double width, double minSize) const {
  double size = size_;
  double floorSize = std::max(minSize, 1.0);
  while (size > floorSize) {
    if (fontWithSize(size)->widthOfText(text) <= width)
      return size;
    size = std::max(floorSize, size - 1);
  }
  return floorSize;
}

std::string Font::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "; font-size: %gpx", size_);
  std::string d = Object::description();
  if (!d.empty() && d.back() == '>')
    d.pop_back();
  return d + "; font-family: \"" + name_ + "\"" + buf + ">";
}
