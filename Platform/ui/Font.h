// Fonts and text measurement. Helvetica families map to Liberation Sans, others to DejaVu
// Sans, so metrics are the same on every machine. A character the face lacks (Hangul, say) is
// measured and drawn in the face the desktop's font fallback gives for it.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/ui/Geometry.h"

#include <string>
#include <vector>

typedef struct _cairo cairo_t;

enum class LineBreakMode {
  WordWrap = 0,
  CharacterWrap,
  Clip,
  HeadTruncation,
  TailTruncation,
  MiddleTruncation
};
enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

class Font : public Object {
public:
  static Ref<Font> systemFontOfSize(double size);
  static Ref<Font> boldSystemFontOfSize(double size);
  // "Helvetica-Bold", "HelveticaNeue", "Arial-BoldMT"...; a known family of an unknown style
  // falls back to its regular face. Null for an empty name.
  static Ref<Font> fontWithName(const std::string &name, double size);
  Ref<Font> fontWithSize(double size) const;
  static double labelFontSize() { return 17; }

  double pointSize() const { return size_; }
  bool isBold() const { return bold_; }
  bool isItalic() const { return italic_; }
  // The face actually used ("Liberation Sans" or "DejaVu Sans").
  const std::string &faceName() const { return face_; }

  double ascender() const;
  double lineHeight() const;

  // Width and line height of one line of text.
  Size sizeOfText(const std::string &text) const;
  double widthOfText(const std::string &text) const;
  // Wrapped (WordWrap/CharacterWrap) or one-line size within the constraint.
  Size sizeWithFont_constrainedToSize_lineBreakMode(const std::string &text, Size constraint,
                                                    LineBreakMode mode) const;
  // Single line at the largest size >= minSize that fits width; returns the size used.
  double fittingSizeForWidth(const std::string &text, double width, double minSize) const;

  // The lines text breaks into for the given width (0 lines = unlimited).
  std::vector<std::string> wrapLines(const std::string &text, double width, LineBreakMode mode,
                                     long maxLines) const;
  // Shortens one line to fit width with "..." per the mode, in one measure of the line whatever
  // its length. Text that is not valid UTF-8 is measured and cut as its valid form.
  std::string truncateLine(const std::string &line, double width, LineBreakMode mode) const;
  // The pen position at each character start of the line and, last, at its end.
  std::vector<double> advancesAtCharacters(const std::string &line) const;
  // Draws one line at cr's current point, the font selected on cr (as the renderer selects it),
  // moving the point by its width; invalid UTF-8 is drawn as its valid form.
  void showText(cairo_t *cr, const std::string &line) const;

  std::string description() const override;

private:
  std::string name_, family_, face_;
  double size_ = 12;
  bool bold_ = false, italic_ = false;
};
