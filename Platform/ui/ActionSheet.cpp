/*
 * Presents a modal sheet of buttons along the bottom of a window and reports its life to a weakly
 * held delegate. The initialiser fills a title list whose positions serve as button indices;
 * showInView turns that list into views and enters the sheet in a process-wide registry. A tap
 * goes through pressButtonAtIndex into the shared modal_buttons helper, which dismissal uses too.
 * The registry holds strong references, so a shown sheet stays alive even when its creator keeps
 * none.
 */
#include "Platform/ui/ActionSheet.h"

#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/ModalButtons.h"
#include "Platform/ui/Window.h"

#include <algorithm>

namespace {
// A function-local static is built on first use, so the list is ready whatever order other static
// objects start in.
std::vector<Ref<ActionSheet>> &registry() {
  static std::vector<Ref<ActionSheet>> r;
  return r;
}
constexpr double kButtonHeight = 44;
} // namespace

void ActionSheet::initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
    const std::string &title, const Ref<ActionSheetDelegate> &delegate, const std::string &cancelButtonTitle,
    const std::string &destructiveButtonTitle, const std::vector<std::string> &otherButtonTitles) {
  initWithFrame(Rect{});
  title_ = title;
  delegate_ = delegate;
  // Expects an empty buttons_, since the destructive index is fixed at 0. Delete, Copy, Move and
  // Cancel get 0, 1, 2 and 3; a button with an empty title is left out and its index stays -1.
  if (!destructiveButtonTitle.empty()) {
    destructiveIndex_ = 0;
    buttons_.push_back(destructiveButtonTitle);
  }
  for (auto &t : otherButtonTitles)
    buttons_.push_back(t);
  if (!cancelButtonTitle.empty()) {
    cancelIndex_ = long(buttons_.size());
    buttons_.push_back(cancelButtonTitle);
  }
}

// Appends after any cancel button, so indices already handed out stay valid.
long ActionSheet::addButtonWithTitle(const std::string &title) {
  buttons_.push_back(title);
  return long(buttons_.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(long index) const {
  if (index < 0 || index >= long(buttons_.size()))
    return "";
  return buttons_[size_t(index)];
}

long ActionSheet::firstOtherButtonIndex() const {
  for (long i = 0; i < long(buttons_.size()); ++i)
    if (i != cancelIndex_ && i != destructiveIndex_)
      return i;
  return -1;
}

std::vector<Ref<ActionSheet>> ActionSheet::visibleSheets() { return registry(); }
Ref<ActionSheet> ActionSheet::topSheet() { return registry().empty() ? nullptr : registry().back(); }

void ActionSheet::dismissAllForTesting() {
  // The copy keeps the sheets alive while the registry is emptied first. No delegate method is
  // called.
  auto all = registry();
  registry().clear();
  for (auto &a : all) {
    a->visible_ = false;
    a->removeFromSuperview();
  }
}

void ActionSheet::showInView(const Ref<View> &view) {
  if (visible_)
    return;
  Ref<ActionSheet> me = self<ActionSheet>();
  // Runs before visible_ is set, so the delegate still sees the sheet as not visible here.
  if (auto d = delegate())
    d->willPresentActionSheet(me);
  visible_ = true;
  registry().push_back(me);
  Ref<Window> w = view ? view->window() : nullptr;
  if (!w)
    w = Window::keyWindow();
  // Without a window no views are built, yet the sheet still counts as visible and the delegate
  // still hears of it.
  if (w) {
    setFrame(w->bounds());
    setBackgroundColor(Color::rgba(0, 0, 0, 0.4));
    // Content is rebuilt on each showing, from a copy of the list because removal changes the
    // original.
    for (auto &s : std::vector<Ref<View>>(subviews()))
      s->removeFromSuperview();
    Rect b = w->bounds();
    // With a title and three buttons this is 16 + 30 + 3 * 52 + 8 = 210, so in a window 480 high
    // the panel starts at 270.
    double h = 16 + (title_.empty() ? 0 : 30) + double(buttons_.size()) * (kButtonHeight + 8) + 8;
    auto panel = make<View>();
    panel->initWithFrame(rectMake(0, b.height() - h, b.width(), h));
    panel->setBackgroundColor(Color::rgba(0.1, 0.1, 0.1, 0.9));
    addSubview(panel);
    double y = 16;
    if (!title_.empty()) {
      auto l = make<Label>();
      l->initWithFrame(rectMake(12, y, b.width() - 24, 22));
      l->setText(title_);
      l->setTextColor(Color::lightGray());
      l->setBackgroundColor(Color::clear());
      l->setTextAlignment(TextAlignment::Center);
      l->setFont(Font::systemFontOfSize(13));
      panel->addSubview(l);
      y += 30;
    }
    // The button closures sit inside the sheet's own view tree; a strong reference there would
    // form a cycle.
    Weak<ActionSheet> weak = me;
    for (long i = 0; i < long(buttons_.size()); ++i) {
      auto btn = Button::buttonWithType(ButtonType::Custom);
      btn->setTitle_forState(buttons_[size_t(i)], ControlStateNormal);
      btn->setTitleColor_forState(i == cancelIndex_ ? Color::whiteColor() : Color::black(),
                                  ControlStateNormal);
      btn->setBackgroundColor(i == destructiveIndex_ ? Color::rgba(0.85, 0.15, 0.15, 1)
                              : i == cancelIndex_    ? Color::rgba(0.3, 0.3, 0.3, 1)
                                                     : Color::rgba(0.95, 0.95, 0.95, 1));
      btn->layer()->setCornerRadius(8);
      btn->setFrame(rectMake(20, y, b.width() - 40, kButtonHeight));
      btn->setTag(i);
      btn->addTarget(
          nullptr, "sheetButtonPressed:",
          [weak, i](const Ref<Object> &) {
            if (auto s = weak.lock())
              s->pressButtonAtIndex(i);
          },
          ControlEventTouchUpInside);
      panel->addSubview(btn);
      y += kButtonHeight + 8;
    }
    w->addSubview(me);
  }
  // The delegate is looked up again, as it may have gone or been replaced since the first call.
  if (auto d = delegate())
    d->didPresentActionSheet(me);
}

void ActionSheet::dismissWithClickedButtonIndex_animated(long index, bool) {
  if (!visible_)
    return;
  modal_buttons::dismiss(self<ActionSheet>(), visible_, registry(), index,
                         &ActionSheetDelegate::actionSheet_willDismissWithButtonIndex,
                         &ActionSheetDelegate::actionSheet_didDismissWithButtonIndex);
}

bool ActionSheet::pressButtonAtIndex(long index) {
  return modal_buttons::press(self<ActionSheet>(), visible_, index,
                              &ActionSheetDelegate::actionSheet_clickedButtonAtIndex);
}

std::string ActionSheet::description() const {
  // The closing bracket is taken off so that the title lands inside it.
  std::string d = Object::description();
  if (!d.empty() && d.back() == '>')
    d.pop_back();
  return d + "; title = '" + title_ + "'>";
}
