/*
 * Keeps the process's one first responder and passes events along the chain. The base handlers do
 * nothing but forward to nextResponder, so an event stops at the first override that does not pass
 * it on. For motion and remote-control events, running off the end sets a shared flag, which
 * dispatchEvent clears before sending and reads afterwards to tell whether the event was taken.
 */
#include "Platform/ui/Responder.h"

#include "Platform/ui/View.h"
#include "Platform/ui/Window.h"

namespace {
// Held weakly, so being first responder does not keep an object alive; once it is released, there
// is none.
Weak<Responder> &firstResponderRef() {
  static Weak<Responder> r;
  return r;
}
// Set when an event runs off the end of the responder chain.
bool unhandled = false;
} // namespace

Ref<Window> Touch::window() const { return std::dynamic_pointer_cast<Window>(window_.lock()); }

Point Touch::locationInView(const View *view) const {
  if (!view)
    return windowLocation_;
  return view->convertPoint_fromView(windowLocation_, nullptr);
}

Ref<Responder> Responder::currentFirstResponder() { return firstResponderRef().lock(); }

bool Responder::isFirstResponder() const { return firstResponderRef().lock().get() == this; }

bool Responder::becomeFirstResponder() {
  if (isFirstResponder())
    return true;
  if (!canBecomeFirstResponder())
    return false;
  if (auto cur = firstResponderRef().lock()) {
    if (!cur->canResignFirstResponder())
      return false;
    // The previous one resigns through its own override; one that refuses (a text field
    // whose delegate does not let editing end) stays first responder.
    if (!cur->resignFirstResponder())
      return false;
    // An override may agree to resign without calling the base method, which leaves the reference
    // in place.
    if (firstResponderRef().lock() == cur)
      firstResponderRef().reset();
  }
  firstResponderRef() = self<Responder>();
  return true;
}

bool Responder::resignFirstResponder() {
  if (isFirstResponder())
    firstResponderRef().reset();
  return true;
}

void Responder::touchesBegan(const TouchSet &t, const Event *e) {
  if (auto n = nextResponder())
    n->touchesBegan(t, e);
}
void Responder::touchesMoved(const TouchSet &t, const Event *e) {
  if (auto n = nextResponder())
    n->touchesMoved(t, e);
}
void Responder::touchesEnded(const TouchSet &t, const Event *e) {
  if (auto n = nextResponder())
    n->touchesEnded(t, e);
}
void Responder::touchesCancelled(const TouchSet &t, const Event *e) {
  if (auto n = nextResponder())
    n->touchesCancelled(t, e);
}
void Responder::motionBegan(EventSubtype m, const Event *e) {
  if (auto n = nextResponder())
    n->motionBegan(m, e);
  else
    unhandled = true;
}
void Responder::motionEnded(EventSubtype m, const Event *e) {
  if (auto n = nextResponder())
    n->motionEnded(m, e);
  else
    unhandled = true;
}
// Leaves the flag alone: dispatchEvent, its only reader, does not send cancellations.
void Responder::motionCancelled(EventSubtype m, const Event *e) {
  if (auto n = nextResponder())
    n->motionCancelled(m, e);
}
void Responder::remoteControlReceivedWithEvent(const Event *e) {
  if (auto n = nextResponder())
    n->remoteControlReceivedWithEvent(e);
  else
    unhandled = true;
}

// Only an event type handled here can return true; touches give false even when there is a target.
bool Responder::dispatchEvent(const Event &event) {
  Ref<Responder> target = currentFirstResponder();
  if (!target)
    target = Window::keyWindow();
  if (!target)
    return false;
  unhandled = false;
  if (event.type == EventType::RemoteControl) {
    target->remoteControlReceivedWithEvent(&event);
  } else if (event.type == EventType::Motion) {
    target->motionBegan(event.subtype, &event);
    // Either half being taken is enough. If began is taken but ended runs off the chain, the flag
    // is cleared again and the result is true.
    bool began = !unhandled;
    unhandled = false;
    target->motionEnded(event.subtype, &event);
    unhandled = unhandled && !began;
  } else {
    return false;
  }
  return !unhandled;
}
