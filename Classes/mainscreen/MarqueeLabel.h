// The moving text of the station and song-title bar: a label that knows whether it scrolls.
#pragma once

#include "Platform/ui/Label.h"

class MarqueeLabel : public Label {
public:
  // YES while the label scrolls (from the start of a scroll until it is stopped).
  bool isAnimating() const { return isAnimating_; }
  void setIsAnimating(bool b) { isAnimating_ = b; }
  // Changes each time a scroll starts or the label is put back at its start, so that the end of
  // an animation that was replaced can tell it is stale.
  unsigned scrollGeneration() const { return scrollGeneration_; }
  void nextScrollGeneration() { ++scrollGeneration_; }

  std::vector<std::string> consoleFlags() const override;

private:
  bool isAnimating_ = false;
  unsigned scrollGeneration_ = 0;
};
