/*
 * Scrolls by moving the view's own bounds origin: drags, the wheel and animations all pass through
 * setContentOffset, which tells didScroll and then the delegate. Drags and the wheel clamp the
 * offset first; setContentOffset takes what it is given. A drag is measured from the finger and
 * offset stored at Began, so Began must come before the other phases.
 */
#include "Platform/ui/ScrollView.h"

#include <algorithm>

void ScrollView::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  setClipsToBounds(true);
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// The minimum wins where the content is smaller than the view, which keeps the range valid for
// std::clamp. Without insets, content 1000 high in a view 480 high gives 520; content 300 high
// gives 0.
Point ScrollView::maximumContentOffset() const {
  Rect b = bounds();
  Point mn = minimumContentOffset();
  return {std::max(mn.x, contentSize_.width + contentInset_.right - b.width()),
          std::max(mn.y, contentSize_.height + contentInset_.bottom - b.height())};
}

Point ScrollView::clampOffset(Point p) const {
  Point mn = minimumContentOffset(), mx = maximumContentOffset();
  return {std::clamp(p.x, mn.x, mx.x), std::clamp(p.y, mn.y, mx.y)};
}

void ScrollView::setContentOffset(Point p) {
  Rect b = bounds();
  if (b.origin == p)
    return;
  setBounds({p, b.size});
  didScroll();
  if (auto d = delegate())
    d->scrollViewDidScroll(self<ScrollView>());
}

void ScrollView::setContentOffset_animated(Point p, bool animated) {
  if (!animated)
    return setContentOffset(p);
  // The strong reference keeps the view alive until both closures are released.
  Ref<ScrollView> me = self<ScrollView>();
  View::animateWithDuration(
      0.3, 0, ViewAnimationOptionAllowUserInteraction, [me, p] { me->setContentOffset(p); },
      [me](bool) {
        if (auto d = me->delegate())
          d->scrollViewDidEndScrollingAnimation(me);
      });
}

bool ScrollView::scrollByWheel_(double dx, double dy) {
  if (!scrollEnabled_)
    return false;
  Point from = contentOffset();
  Point to = clampOffset({from.x - dx, from.y - dy});
  if (contentSize_.width <= bounds().width())
    to.x = from.x;
  if (to == from)
    return false;
  setContentOffset(to);
  if (auto d = delegate())
    d->scrollViewDidEndDecelerating(self<ScrollView>());
  return true;
}

bool ScrollView::handleDrag_(TouchPhase phase, Point windowPoint) {
  if (!scrollEnabled_)
    return false;
  Ref<ScrollView> me = self<ScrollView>();
  // Measured in the superview's coordinates, because the view's own shift with every scroll and
  // would feed the movement back into itself.
  Point p = superview() ? superview()->convertPoint_fromView(windowPoint, nullptr) : windowPoint;
  switch (phase) {
  case TouchPhase::Began:
    dragStart_ = p;
    offsetStart_ = contentOffset();
    dragging_ = tracking_ = true;
    if (auto d = delegate())
      d->scrollViewWillBeginDragging(me);
    return true;
  case TouchPhase::Moved:
  case TouchPhase::Stationary: {
    Point o{offsetStart_.x - (p.x - dragStart_.x), offsetStart_.y - (p.y - dragStart_.y)};
    // Content that fits across does not move across (and likewise down).
    if (contentSize_.width <= bounds().width())
      o.x = offsetStart_.x;
    if (contentSize_.height <= bounds().height() && !alwaysBounceVertical_)
      o.y = offsetStart_.y;
    setContentOffset(clampOffset(o));
    return true;
  }
  case TouchPhase::Ended:
  case TouchPhase::Cancelled: {
    // The last position is applied as a move first, so paging rounds from where the finger lifted.
    handleDrag_(TouchPhase::Moved, windowPoint);
    if (pagingEnabled_) {
      Rect b = bounds();
      Point o = contentOffset();
      // Snaps to the nearest page: at width 320, offset 500 is 1.56 pages, rounds to 2 and becomes
      // 640, if the content reaches that far.
      if (b.width() > 0)
        o.x = std::round(o.x / b.width()) * b.width();
      if (b.height() > 0 && contentSize_.height > b.height())
        o.y = std::round(o.y / b.height()) * b.height();
      setContentOffset(clampOffset(o));
    }
    dragging_ = tracking_ = false;
    if (auto d = delegate()) {
      // Nothing coasts after a drag, so the end of deceleration is reported at once.
      d->scrollViewDidEndDragging_willDecelerate(me, false);
      d->scrollViewDidEndDecelerating(me);
    }
    return true;
  }
  }
  return false;
}
