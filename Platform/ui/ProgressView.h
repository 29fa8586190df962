// A progress bar from 0 to 1.
#pragma once

#include "Platform/ui/View.h"

// Holds a fraction that setProgress limits to 0 to 1; drawRect turns it into the width of the
// fill, consoleText into a percentage.
class ProgressView : public View {
public:
  enum class Style { Default = 0, Bar };
  void initWithFrame(const Rect &frame) override;
  double progress() const { return progress_; }
  void setProgress(double p);
  bool drawsContent() const override { return true; }
  void drawRect(const Rect &rect) override;
  std::string consoleText() const override;

private:
  Style style_ = Style::Default;
  double progress_ = 0;
};
