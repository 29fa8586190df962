// A label: read-only text in a font and colour, aligned, wrapped or truncated.
#pragma once

#include "Platform/ui/Font.h"
#include "Platform/ui/View.h"

class Label : public View {
public:
  void initWithFrame(const Rect &frame) override;

  const std::string &text() const { return text_; }
  void setText(const std::string &t);
  Ref<Font> font() const { return font_; }
  void setFont(const Ref<Font> &f);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color &c) { textColor_ = c; }
  void setHighlightedTextColor(const Color &c) {
    highlightedTextColor_ = c;
    hasHighlightedColor_ = true;
  }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  Color shadowColor() const { return shadowColor_; }
  void setShadowColor(const Color &c) { shadowColor_ = c; }
  Size shadowOffset() const { return shadowOffset_; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) { alignment_ = a; }
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode m) { lineBreakMode_ = m; }
  // 0 = as many as fit.
  long numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(long n) { numberOfLines_ = n; }
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool b) { adjustsFontSize_ = b; }
  void setMinimumFontSize(double s) { minimumFontSize_ = s; }

  // The layout the renderer draws: the font actually used (after shrinking), the lines, and the
  // rectangle of the text block within the bounds (vertically centred).
  struct TextLayout {
    Ref<Font> font;
    std::vector<std::string> lines;
    Rect textRect;
    double lineHeight = 0;
  };
  TextLayout textLayout() const;
  // The colour used now (highlighted, disabled).
  Color effectiveTextColor() const;

  Size sizeThatFits(Size size) const override;
  std::string consoleText() const override { return text_; }
  std::vector<std::string> consoleFlags() const override;
  std::string description() const override;

private:
  std::string text_;
  Ref<Font> font_;
  Color textColor_ = Color::black();
  Color highlightedTextColor_ = Color::whiteColor();
  bool hasHighlightedColor_ = false;
  bool highlighted_ = false;
  bool enabled_ = true;
  Color shadowColor_ = Color::clear();
  Size shadowOffset_{0, -1};
  TextAlignment alignment_ = TextAlignment::Left;
  LineBreakMode lineBreakMode_ = LineBreakMode::TailTruncation;
  long numberOfLines_ = 1;
  bool adjustsFontSize_ = false;
  double minimumFontSize_ = 0;
};
