// An action sheet: a title and buttons (destructive, others, cancel last as the platform
// orders them), shown from a view; kept in a registry like alerts.
#pragma once

#include "Platform/ui/View.h"

#include <string>
#include <vector>

class ActionSheet;
class TabBar;
class Toolbar;

// Every operation is optional; the defaults do nothing.
class ActionSheetDelegate {
public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheet_clickedButtonAtIndex(const Ref<ActionSheet> &, long) {}
  virtual void willPresentActionSheet(const Ref<ActionSheet> &) {}
  virtual void didPresentActionSheet(const Ref<ActionSheet> &) {}
  virtual void actionSheet_willDismissWithButtonIndex(const Ref<ActionSheet> &, long) {}
  virtual void actionSheet_didDismissWithButtonIndex(const Ref<ActionSheet> &, long) {}
};

enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };

// Titles live in one list and the special buttons are marked by index into it, so the list and the
// two indices must agree. Views are made from this state in showInView.
class ActionSheet : public View {
public:
  // Button order: destructive (when given), the others, cancel (when given).
  void initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
      const std::string &title, const Ref<ActionSheetDelegate> &delegate,
      const std::string &cancelButtonTitle, const std::string &destructiveButtonTitle,
      const std::vector<std::string> &otherButtonTitles);

  std::string title() const { return title_; }
  void setTitle(const std::string &t) { title_ = t; }
  // Null once the delegate has been destroyed, so callers test the result before each use.
  Ref<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<ActionSheetDelegate> &d) { delegate_ = d; }
  void setActionSheetStyle(ActionSheetStyle s) { style_ = s; }

  long addButtonWithTitle(const std::string &title);
  long numberOfButtons() const { return long(buttons_.size()); }
  std::string buttonTitleAtIndex(long index) const;
  // Refers to the live list: adding a button can invalidate iterators and element references taken
  // from it.
  const std::vector<std::string> &buttonTitles() const { return buttons_; }
  long cancelButtonIndex() const { return cancelIndex_; }
  long destructiveButtonIndex() const { return destructiveIndex_; }
  // Stored without a range check. It decides which button showInView paints red and which one
  // firstOtherButtonIndex skips.
  void setDestructiveButtonIndex(long i) { destructiveIndex_ = i; }
  long firstOtherButtonIndex() const;
  bool isVisible() const { return visible_; }

  void showInView(const Ref<View> &view);
  void dismissWithClickedButtonIndex_animated(long index, bool animated);
  bool pressButtonAtIndex(long index);

  // Returns a copy, so a caller can dismiss sheets while looping over it.
  static std::vector<Ref<ActionSheet>> visibleSheets();
  static Ref<ActionSheet> topSheet();
  static void dismissAllForTesting();

  std::string consoleText() const override { return title_; }
  std::string description() const override;

private:
  std::string title_;
  // Weak, so the sheet does not keep its delegate alive; someone else must own it.
  Weak<ActionSheetDelegate> delegate_;
  std::vector<std::string> buttons_;
  // -1 means there is no such button, and matches no position in buttons_.
  long cancelIndex_ = -1, destructiveIndex_ = -1;
  ActionSheetStyle style_ = ActionSheetStyle::Automatic;
  // Guards against showing twice and against dismissing a sheet that is not up.
  bool visible_ = false;
};
