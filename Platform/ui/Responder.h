// The responder chain: touches, motion and remote-control events, first responder.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/ui/Geometry.h"

#include <vector>

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch : public Object {
public:
  TouchPhase phase() const { return phase_; }
  double timestamp() const { return timestamp_; }
  long tapCount() const { return tapCount_; }
  Ref<View> view() const { return view_.lock(); }
  Ref<Window> window() const;
  // The location in a view's coordinates (window coordinates for null).
  Point locationInView(const View *view) const;

  // Set by the window that dispatches the touch.
  TouchPhase phase_ = TouchPhase::Began;
  double timestamp_ = 0;
  long tapCount_ = 1;
  Weak<View> view_;
  Weak<View> window_;
  Point windowLocation_;
  Point previousWindowLocation_;
};

// The touches of one event.
class TouchSet {
public:
  TouchSet() = default;
  explicit TouchSet(std::vector<Ref<Touch>> t) : touches_(std::move(t)) {}
  Ref<Touch> anyObject() const { return touches_.empty() ? nullptr : touches_.front(); }
  size_t count() const { return touches_.size(); }
  auto begin() const { return touches_.begin(); }
  auto end() const { return touches_.end(); }

private:
  std::vector<Ref<Touch>> touches_;
};

enum class EventType { Touches, Motion, RemoteControl };
enum class EventSubtype {
  None = 0,
  MotionShake = 1,
  RemoteControlPlay = 100,
  RemoteControlPause = 101,
  RemoteControlStop = 102,
  RemoteControlTogglePlayPause = 103,
  RemoteControlNextTrack = 104,
  RemoteControlPreviousTrack = 105,
  RemoteControlBeginSeekingBackward = 106,
  RemoteControlEndSeekingBackward = 107,
  RemoteControlBeginSeekingForward = 108,
  RemoteControlEndSeekingForward = 109,
};

struct Event {
  EventType type = EventType::Touches;
  EventSubtype subtype = EventSubtype::None;
  double timestamp = 0;
  TouchSet touches;
};

class Responder : public Object {
public:
  // The next responder: a view's controller or superview, a controller's view's superview...
  virtual Responder *nextResponder() const { return nullptr; }

  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // Becomes the key window's first responder (when it can); the previous one resigns.
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // The process-wide first responder, or null.
  static Ref<Responder> currentFirstResponder();

  // Default: pass along the responder chain.
  virtual void touchesBegan(const TouchSet &touches, const Event *event);
  virtual void touchesMoved(const TouchSet &touches, const Event *event);
  virtual void touchesEnded(const TouchSet &touches, const Event *event);
  virtual void touchesCancelled(const TouchSet &touches, const Event *event);
  virtual void motionBegan(EventSubtype motion, const Event *event);
  virtual void motionEnded(EventSubtype motion, const Event *event);
  virtual void motionCancelled(EventSubtype motion, const Event *event);
  virtual void remoteControlReceivedWithEvent(const Event *event);

  // Sends a motion (began, then ended) or remote-control event to the first responder (or
  // the key window), going along the chain. Returns whether some responder took it (did not
  // pass it on past the end of the chain).
  static bool dispatchEvent(const Event &event);
};
