// The button handling that alerts and action sheets share: a tap on a button tells the delegate
// which one, then dismisses the view; a dismissal tells the delegate before and after the view
// leaves its registry and its window. The delegate is asked anew for each call, as one call may
// set another.
#pragma once

#include "Platform/base/Object.h"

#include <algorithm>
#include <vector>

namespace modal_buttons {

template <class Modal, class Delegate> using Hook = void (Delegate::*)(const Ref<Modal> &, long);

// The dismissal of `me`, visible until now.
template <class Modal, class Delegate>
void dismiss(const Ref<Modal> &me, bool &visible, std::vector<Ref<Modal>> &registry, long index,
             Hook<Modal, Delegate> will, Hook<Modal, Delegate> did) {
  if (auto d = me->delegate())
    ((*d).*will)(me, index);
  visible = false;
  registry.erase(std::remove(registry.begin(), registry.end(), me), registry.end());
  me->removeFromSuperview();
  if (auto d = me->delegate())
    ((*d).*did)(me, index);
}

// A tap on button `index` of `me`; false when it is not shown or has no such button.
template <class Modal, class Delegate>
bool press(const Ref<Modal> &me, bool visible, long index, Hook<Modal, Delegate> clicked) {
  if (!visible || index < 0 || index >= me->numberOfButtons())
    return false;
  if (auto d = me->delegate())
    ((*d).*clicked)(me, index);
  me->dismissWithClickedButtonIndex_animated(index, true);
  return true;
}

} // namespace modal_buttons
