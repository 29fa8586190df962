/*
 * Adds "scrolling" to the base label's console flags while isAnimating_ is set.
 */
#include "Classes/mainscreen/MarqueeLabel.h"

std::vector<std::string> MarqueeLabel::consoleFlags() const {
  std::vector<std::string> flags = Label::consoleFlags();
  if (isAnimating_)
    flags.push_back("scrolling");
  return flags;
}
