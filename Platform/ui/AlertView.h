// An alert: title, message and buttons (the cancel button first, then the others, indices
// from 0). Shown alerts are kept in a process registry, the top one last, so the console
// can read and press them.
#pragma once

#include "Platform/ui/View.h"

#include <string>
#include <vector>

class AlertView;

// Every operation is optional; the defaults do nothing.
class AlertViewDelegate {
public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertView_clickedButtonAtIndex(const Ref<AlertView> &, long) {}
  virtual void willPresentAlertView(const Ref<AlertView> &) {}
  virtual void didPresentAlertView(const Ref<AlertView> &) {}
  virtual void alertView_willDismissWithButtonIndex(const Ref<AlertView> &, long) {}
  virtual void alertView_didDismissWithButtonIndex(const Ref<AlertView> &, long) {}
};

class AlertView : public View {
public:
  // otherButtons in order; an empty cancel title means no cancel button.
  void initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      const std::string &title, const std::string &message, const Ref<AlertViewDelegate> &delegate,
      const std::string &cancelButtonTitle, const std::vector<std::string> &otherButtonTitles);

  std::string title() const { return title_; }
  void setTitle(const std::string &t) { title_ = t; }
  std::string message() const { return message_; }
  Ref<AlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<AlertViewDelegate> &d) { delegate_ = d; }

  long addButtonWithTitle(const std::string &title);
  long numberOfButtons() const { return long(buttons_.size()); }
  std::string buttonTitleAtIndex(long index) const;
  const std::vector<std::string> &buttonTitles() const { return buttons_; }
  long cancelButtonIndex() const { return cancelIndex_; }
  long firstOtherButtonIndex() const;
  bool isVisible() const { return visible_; }

  // Shows the alert (willPresent, registry, didPresent) over the key window.
  void show();
  // Dismisses without a click call (willDismiss/didDismiss with the index).
  void dismissWithClickedButtonIndex_animated(long index, bool animated);
  // What a tap on button `index` does: clickedButtonAtIndex, then the dismissal. False for a
  // bad index.
  bool pressButtonAtIndex(long index);

  // The shown alerts, bottom first (the top one last).
  static std::vector<Ref<AlertView>> visibleAlerts();
  static Ref<AlertView> topAlert();
  // While alerts are held back (the application has a screen up that nothing may cover), an
  // alert shown waits, and the shown ones step aside (no delegate calls); let go, they show
  // again in their order. A waiting alert dismissed goes without showing.
  static void holdBack(bool hold);
  // The alerts waiting, first shown first.
  static std::vector<Ref<AlertView>> waitingAlerts();
  // Forgets every shown and waiting alert without calls, and lets go (tests).
  static void dismissAllForTesting();

  // The button Return presses: the one set, else the first that is not the cancel button, else
  // the cancel button (-1 without buttons). An alert whose other button would throw something
  // away sets the one that keeps it.
  long defaultButtonIndex() const;
  void setDefaultButtonIndex(long i) { defaultIndex_ = i; }
  // Return presses the default button, as desktop dialogs do.
  bool keyCommand_(const std::string &key) override;

  std::string consoleText() const override { return title_; }
  std::string description() const override;
  void layoutSubviews() override;

private:
  void buildContent();
  std::string title_, message_;
  Weak<AlertViewDelegate> delegate_;
  std::vector<std::string> buttons_;
  long cancelIndex_ = -1;
  long defaultIndex_ = -1;
  bool visible_ = false;
  bool presented_ = false; // shown once: its delegate heard of it
};
