// A row of picture buttons that works as a tab bar (built by the main-screen work; this stand-in
// keeps the index and its delegate only, and says that it is not built).
#pragma once

#include "Platform/ui/View.h"

#include <string>
#include <vector>

class TabButtons;

class TabButtonsDelegate {
public:
  virtual ~TabButtonsDelegate() = default;
  // The user chose another tab; the view's currentIndex still names the previous one.
  virtual void touchesTabButtons_withTabedBtn(long index, const Ref<TabButtons> &tabButtons) = 0;
};

class TabButtons : public View {
public:
  void initWithPoint_withImages(Point origin, const std::vector<std::string> &images);
  void setCurrentIndex(long index);
  long currentIndex() const { return currentIndex_; }
  void setTabButtonLabels(const std::vector<std::string> &texts);
  void changeFontSize_withHighlightFont(double normal, double highlighted);
  Ref<TabButtonsDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<TabButtonsDelegate> &d) { delegate_ = d; }

private:
  long currentIndex_ = 0;
  size_t count_ = 0;
  Weak<TabButtonsDelegate> delegate_;
};
