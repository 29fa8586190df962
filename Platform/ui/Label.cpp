/*
 * Turns a label's settings into what the renderer needs: the font, the lines, the text's rectangle
 * and its colour. The layout is worked out afresh from the fields and the bounds on each call, so
 * the setters only store values and have nothing to invalidate. Measuring for sizeThatFits works
 * from the size passed in, not from the bounds.
 */
#include "Platform/ui/Label.h"

#include "Platform/ui/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

void Label::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  font_ = Font::systemFontOfSize(17);
  setBackgroundColor(Color::whiteColor());
  setUserInteractionEnabled(false);
}

void Label::setText(const std::string &t) { text_ = t; }

// A null font goes back to the 17 point system font, so font_ is not cleared by this call.
void Label::setFont(const Ref<Font> &f) { font_ = f ? f : Font::systemFontOfSize(17); }

Color Label::effectiveTextColor() const {
  // Highlighting wins over disabling: a disabled label that is highlighted shows the highlight
  // colour at full strength. Without a highlight colour, disabling halves the alpha, so 0.8
  // becomes 0.4.
  if (highlighted_ && hasHighlightedColor_)
    return highlightedTextColor_;
  if (!enabled_)
    return textColor_.withAlpha(textColor_.a * 0.5);
  return textColor_;
}

Label::TextLayout Label::textLayout() const {
  TextLayout out;
  Rect b = bounds();
  Ref<Font> f = font_ ? font_ : Font::systemFontOfSize(17);
  if (numberOfLines_ == 1) {
    if (adjustsFontSize_ && f->widthOfText(text_) > b.width()) {
      // A minimum of 0 sets no floor: the text shrinks until it fits.
      double size = f->fittingSizeForWidth(text_, b.width(), minimumFontSize_);
      f = f->fontWithSize(size);
    }
    std::string line = text_;
    // A single-line label shows only the text before the first newline, though the shrinking above
    // measured the whole text.
    auto nl = line.find('\n');
    if (nl != std::string::npos)
      line = line.substr(0, nl);
    out.lines = {f->truncateLine(line, b.width(), lineBreakMode_)};
  } else {
    double lh = f->lineHeight();
    long maxLines = numberOfLines_;
    // The small addition keeps a quotient like 2.9999999999 from losing a line that fits. At least
    // one line is laid out, however low the bounds.
    long fit = std::max(1L, long(std::floor(b.height() / lh + 1e-9)));
    if (maxLines <= 0 || maxLines > fit)
      maxLines = fit;
    LineBreakMode wrap = lineBreakMode_ == LineBreakMode::CharacterWrap ? LineBreakMode::CharacterWrap
                                                                        : LineBreakMode::WordWrap;
    out.lines = f->wrapLines(text_, b.width(), wrap, maxLines);
    // The last line shows the truncation when text was left over.
    if (lineBreakMode_ == LineBreakMode::TailTruncation ||
        lineBreakMode_ == LineBreakMode::MiddleTruncation ||
        lineBreakMode_ == LineBreakMode::HeadTruncation) {
      // Wrapping again without a limit shows whether text was left over; only then is the limited
      // wrap redone with an ellipsis mode.
      auto all = f->wrapLines(text_, b.width(), wrap, 0);
      if (all.size() > out.lines.size() && !out.lines.empty())
        out.lines = f->wrapLines(text_, b.width(), LineBreakMode::TailTruncation, maxLines);
    }
  }
  out.font = f;
  out.lineHeight = f->lineHeight();
  double h = out.lineHeight * double(out.lines.size());
  double w = 0;
  for (auto &l : out.lines)
    w = std::max(w, f->widthOfText(l));
  w = std::min(w, b.width());
  double x = b.x();
  if (alignment_ == TextAlignment::Center)
    x = b.x() + (b.width() - w) / 2;
  if (alignment_ == TextAlignment::Right)
    x = b.maxX() - w;
  // A 40 high block in 50 high bounds starts 5 down; a block taller than the bounds starts above
  // them.
  out.textRect = {{x, b.y() + std::floor((b.height() - h) / 2)}, {w, h}};
  return out;
}

Size Label::sizeThatFits(Size size) const {
  Ref<Font> f = font_ ? font_ : Font::systemFontOfSize(17);
  if (numberOfLines_ == 1)
    return f->sizeOfText(text_);
  // 1e9 stands for no limit, used when the line count or the width is not positive.
  double maxH = numberOfLines_ > 0 ? f->lineHeight() * double(numberOfLines_) : 1e9;
  return f->sizeWithFont_constrainedToSize_lineBreakMode(text_, {size.width > 0 ? size.width : 1e9, maxH},
                                                         lineBreakMode_);
}

std::vector<std::string> Label::consoleFlags() const {
  std::vector<std::string> f;
  if (highlighted_)
    f.push_back("highlighted");
  if (!enabled_)
    f.push_back("disabled");
  return f;
}

std::string Label::description() const { return View::description(); }

// Text is drawn by the renderer through drawTextLayout (Renderer.cpp).
