#include "Classes/mainscreen/TabButtons.h"

#include "Platform/device/Log.h"

void TabButtons::initWithPoint_withImages(Point origin, const std::vector<std::string> &images) {
  Log::line("TabButtons is not built");
  initWithFrame(Rect{origin, {300, 40}});
  count_ = images.size();
}

void TabButtons::setCurrentIndex(long index) {
  if (index >= 0 && size_t(index) < count_)
    currentIndex_ = index;
}

void TabButtons::setTabButtonLabels(const std::vector<std::string> &) {}

void TabButtons::changeFontSize_withHighlightFont(double, double) {}
