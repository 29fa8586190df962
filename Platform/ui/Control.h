// A control: a view that turns touches into target-action events and has states.
#pragma once

#include "Platform/ui/TargetAction.h"
#include "Platform/ui/View.h"

#include <map>
#include <vector>

enum ControlEvents : unsigned {
  ControlEventTouchDown = 1 << 0,
  ControlEventTouchDownRepeat = 1 << 1,
  ControlEventTouchDragInside = 1 << 2,
  ControlEventTouchDragOutside = 1 << 3,
  ControlEventTouchDragEnter = 1 << 4,
  ControlEventTouchDragExit = 1 << 5,
  ControlEventTouchUpInside = 1 << 6,
  ControlEventTouchUpOutside = 1 << 7,
  ControlEventTouchCancel = 1 << 8,
  ControlEventValueChanged = 1 << 12,
  ControlEventEditingDidBegin = 1 << 16,
  ControlEventEditingChanged = 1 << 17,
  ControlEventEditingDidEnd = 1 << 18,
  ControlEventEditingDidEndOnExit = 1 << 19,
  ControlEventAllTouchEvents = 0x00000FFF,
  ControlEventAllEditingEvents = 0x000F0000,
  ControlEventAllEvents = 0xFFFFFFFF,
};

enum ControlState : unsigned {
  ControlStateNormal = 0,
  ControlStateHighlighted = 1 << 0,
  ControlStateDisabled = 1 << 1,
  ControlStateSelected = 1 << 2,
};

enum class ControlContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ControlContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
  // The target is not owned; fn runs with the control as sender for each of the events.
  // A null target makes an action that always runs.
  void addTarget(const Ref<Object> &target, const std::string &selector, ActionFn fn, unsigned events);
  // Removes the target's actions for those events (all its actions for an empty selector;
  // every target's for a null target).
  void removeTarget(const Object *target, const std::string &selector = "",
                    unsigned events = ControlEventAllEvents);
  std::vector<TargetAction> actionsForEvents(unsigned events) const;
  // Sends the actions registered for any of the events, in the order added.
  void sendActionsForControlEvents(unsigned events);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool b);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool b);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool b);
  unsigned state() const;
  // Whether a finger holds the control (from its touch down to its release or cancel).
  bool isTracking() const { return tracking_; }
  ControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ControlContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
  }
  ControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ControlContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
  }

  // Whether a drag that begins on the control stays the control's inside a scroll view (a
  // slider, a picker, a reorder grip). Other controls (buttons, fields) give a drag to the
  // scroll view, which cancels their touch, so a list of buttons still scrolls.
  virtual bool keepsDragsInScrollView_() const { return false; }

  // Tracking (override to follow a drag). Points are in the control's coordinates.
  virtual bool beginTrackingWithTouch(const Touch &touch, const Event *event);
  virtual bool continueTrackingWithTouch(const Touch &touch, const Event *event);
  virtual void endTrackingWithTouch(const Touch &touch, const Event *event);
  virtual void cancelTrackingWithEvent(const Event *event);

  void touchesBegan(const TouchSet &touches, const Event *event) override;
  void touchesMoved(const TouchSet &touches, const Event *event) override;
  void touchesEnded(const TouchSet &touches, const Event *event) override;
  void touchesCancelled(const TouchSet &touches, const Event *event) override;
  Ref<View> hitTest(Point p, const Event *event = nullptr) override;

  std::vector<std::string> consoleFlags() const override;

  // What a control shows in a state (a title, a colour, a picture), from what was set per
  // state: the state itself, else its disabled, highlighted or selected part (in that order),
  // else the normal state's, else the fallback.
  template <class T>
  static T valueForState(const std::map<unsigned, T> &m, unsigned state, const T &fallback = T()) {
    if (auto it = m.find(state); it != m.end())
      return it->second;
    for (unsigned part : {ControlStateDisabled, ControlStateHighlighted, ControlStateSelected})
      if (state & part)
        if (auto it = m.find(part); it != m.end())
          return it->second;
    auto it = m.find(ControlStateNormal);
    return it != m.end() ? it->second : fallback;
  }

protected:
  // Called when enabled/selected/highlighted change.
  virtual void stateDidChange() {}
  // How far outside the bounds a touch still counts as inside while tracking.
  static constexpr double kTouchSlop = 70;

private:
  bool isTrackedTouch(const Ref<Touch> &t) const;
  std::vector<TargetAction> actions_;
  Weak<Touch> trackedTouch_;
  bool enabled_ = true, selected_ = false, highlighted_ = false;
  bool tracking_ = false, touchInside_ = false;
  ControlContentHorizontalAlignment hAlign_ = ControlContentHorizontalAlignment::Center;
  ControlContentVerticalAlignment vAlign_ = ControlContentVerticalAlignment::Center;
};
