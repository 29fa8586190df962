// A row of page dots; a tap on the left or right half moves one page and sends valueChanged.
#pragma once

#include "Platform/ui/Control.h"

class PageControl : public Control {
public:
  void initWithFrame(const Rect &frame) override;
  long numberOfPages() const { return pages_; }
  void setNumberOfPages(long n);
  long currentPage() const { return current_; }
  void setCurrentPage(long p);
  void setHidesForSinglePage(bool h);
  void endTrackingWithTouch(const Touch &touch, const Event *event) override;
  bool drawsContent() const override { return true; }
  void drawRect(const Rect &rect) override;
  std::string consoleText() const override;

private:
  long pages_ = 0, current_ = 0;
  bool hidesForSinglePage_ = false;
};
