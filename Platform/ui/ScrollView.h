// A scroll view: a window onto a larger content area, moved by contentOffset (the bounds
// origin). Drags and the mouse wheel scroll it; the console drags through touches.
#pragma once

#include "Platform/ui/View.h"

class ScrollView;

// Every operation is optional; the defaults do nothing.
class ScrollViewDelegate {
public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(const Ref<ScrollView> &) {}
  virtual void scrollViewWillBeginDragging(const Ref<ScrollView> &) {}
  virtual void scrollViewDidEndDragging_willDecelerate(const Ref<ScrollView> &, bool) {}
  virtual void scrollViewDidEndDecelerating(const Ref<ScrollView> &) {}
  virtual void scrollViewDidEndScrollingAnimation(const Ref<ScrollView> &) {}
};

class ScrollView : public View {
public:
  void initWithFrame(const Rect &frame) override;

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s) { contentSize_ = s; }
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point p);
  void setContentOffset_animated(Point p, bool animated);
  // The largest offsets the content allows.
  Point maximumContentOffset() const;
  Point minimumContentOffset() const;

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool b) { scrollEnabled_ = b; }
  void setPagingEnabled(bool b) { pagingEnabled_ = b; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
  void setShowsVerticalScrollIndicator(bool b) { showsV_ = b; }
  void setShowsHorizontalScrollIndicator(bool b) { showsH_ = b; }
  void setScrollsToTop(bool b) { scrollsToTop_ = b; }
  bool isDragging() const { return dragging_; }
  bool isTracking() const { return tracking_; }

  Ref<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<ScrollViewDelegate> &d) { delegate_ = d; }

  // Drag scrolling. A touch that moves more than a few points inside the scroll view becomes
  // a drag of the content (the touched subview gets touchesCancelled), unless it began on a
  // control that keeps its drags (Control::keepsDragsInScrollView_: a slider in a table
  // row). acceptsDrag_ says whether the view takes drags at all (a table also takes them for
  // swipes while it does not scroll).
  virtual bool acceptsDrag_() const { return scrollEnabled_; }
  virtual bool handleDrag_(TouchPhase phase, Point windowPoint);
  // The mouse wheel: moves the content by the given points (positive dy shows what lies
  // above), within the content. Returns whether the offset changed.
  bool scrollByWheel_(double dx, double dy);

protected:
  virtual void didScroll() {}

private:
  Point clampOffset(Point p) const;
  Size contentSize_;
  EdgeInsets contentInset_;
  Weak<ScrollViewDelegate> delegate_;
  bool scrollEnabled_ = true, pagingEnabled_ = false, alwaysBounceVertical_ = false;
  bool showsV_ = true, showsH_ = true, scrollsToTop_ = true;
  bool dragging_ = false, tracking_ = false;
  Point dragStart_, offsetStart_;
};
