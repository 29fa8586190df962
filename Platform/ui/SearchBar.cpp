/*
 * Builds the bar from a text field and a cancel button, and turns what happens in them into calls
 * on the bar's delegate: editing and the return key come through the Forwarder, typing and cancel
 * through two control actions. initWithFrame makes the field and the button, so it must run before
 * anything that uses them. With no delegate, the events are dropped and editing is allowed.
 */
#include "Platform/ui/SearchBar.h"

namespace {
// Shared by all bars and null until a default is set. As a function's static it is ready on first
// use, whatever the order of static initialization.
Ref<Image> &defaultBackground() {
  static Ref<Image> i;
  return i;
}
} // namespace

// Turns the text field's delegate calls and events into the search bar's.
class SearchBar::Forwarder : public TextFieldDelegate {
public:
  // Weak because the bar owns its forwarder; a strong reference back would keep both alive for
  // good.
  Weak<SearchBar> bar;
  bool textFieldShouldBeginEditing(const Ref<TextField> &) override {
    auto b = bar.lock();
    auto d = b ? b->delegate() : nullptr;
    return d ? d->searchBarShouldBeginEditing(b) : true;
  }
  void textFieldDidBeginEditing(const Ref<TextField> &) override {
    auto b = bar.lock();
    if (b)
      b->cancel_->setEnabled(true);
    // Called after the button is enabled, so the delegate can still change the button's state.
    if (auto d = b ? b->delegate() : nullptr)
      d->searchBarTextDidBeginEditing(b);
  }
  bool textFieldShouldEndEditing(const Ref<TextField> &) override {
    auto b = bar.lock();
    auto d = b ? b->delegate() : nullptr;
    return d ? d->searchBarShouldEndEditing(b) : true;
  }
  void textFieldDidEndEditing(const Ref<TextField> &) override {
    auto b = bar.lock();
    // Without the keyboard the cancel button is disabled until a screen enables it again.
    if (b)
      b->cancel_->setEnabled(false);
    // Called after the disabling, so a screen can enable the cancel button again from here.
    if (auto d = b ? b->delegate() : nullptr)
      d->searchBarTextDidEndEditing(b);
  }
  bool textFieldShouldReturn(const Ref<TextField> &) override {
    auto b = bar.lock();
    if (auto d = b ? b->delegate() : nullptr)
      d->searchBarSearchButtonClicked(b);
    return false;
  }
};

void SearchBar::initWithFrame(const Rect &frame) {
  Rect f = frame;
  if (f.size.height <= 0)
    f.size.height = kHeight;
  View::initWithFrame(f);
  field_ = make<TextField>();
  field_->initWithFrame(Rect{});
  field_->setBorderStyle(TextBorderStyle::RoundedRect);
  field_->setFont(Font::systemFontOfSize(14));
  field_->setReturnKeyType(ReturnKeyType::Search);
  field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  addSubview(field_);
  // The bar holds the forwarder for as long as it lives itself, and the forwarder learns its bar
  // before the field can call it.
  forwarder_ = std::make_shared<Forwarder>();
  forwarder_->bar = self<SearchBar>();
  field_->setDelegate(forwarder_);
  // Both actions capture the bar weakly, since the bar owns the field and the button they are
  // given to.
  Weak<SearchBar> weak = self<SearchBar>();
  field_->addTarget(
      nullptr, "textChanged:",
      [weak](const Ref<Object> &) {
        auto b = weak.lock();
        if (auto d = b ? b->delegate() : nullptr)
          d->searchBar_textDidChange(b, b->text());
      },
      ControlEventEditingChanged);
  cancel_ = Button::buttonWithType(ButtonType::Custom);
  cancel_->setTitle_forState("Cancel", ControlStateNormal);
  cancel_->titleLabel()->setFont(Font::boldSystemFontOfSize(12));
  cancel_->setBackgroundColor(Color::rgba(0.3, 0.3, 0.35, 1));
  cancel_->layer()->setCornerRadius(5);
  cancel_->setHidden(true);
  cancel_->addTarget(
      nullptr, "cancelPressed:",
      [weak](const Ref<Object> &) {
        auto b = weak.lock();
        if (auto d = b ? b->delegate() : nullptr)
          d->searchBarCancelButtonClicked(b);
      },
      ControlEventTouchUpInside);
  addSubview(cancel_);
  setBarStyle(BarStyle::Default);
  // The shared default is read here, as the bar is built; setBackgroundImage can replace it for
  // this bar later.
  if (defaultBackground())
    setBackgroundImage(defaultBackground());
  layoutSubviews();
}

void SearchBar::setBarStyle(BarStyle s) {
  barStyle_ = s;
  setBackgroundColor(s == BarStyle::Default ? Color::rgba(0.69, 0.74, 0.79, 1)
                                            : Color::rgba(0.1, 0.1, 0.1, 1));
}

void SearchBar::setBackgroundImage(const Ref<Image> &i) {
  backgroundImage_ = i;
  layer()->setContents(i);
}

void SearchBar::setDefaultBackgroundImage(const Ref<Image> &i) { defaultBackground() = i; }
Ref<Image> SearchBar::defaultBackgroundImage() { return defaultBackground(); }

void SearchBar::setShowsCancelButton_animated(bool s, bool) {
  showsCancel_ = s;
  cancel_->setHidden(!s);
  layoutSubviews();
}

// Keeps 7 points at the sides and between the parts. In a bar 320 wide the field is 306 wide; with
// the cancel button, which runs from 253 to 313, it shrinks to 239. In a very narrow bar its width
// stops at 0.
void SearchBar::layoutSubviews() {
  Rect b = bounds();
  double right = b.width() - 7;
  if (showsCancel_) {
    cancel_->setFrame(rectMake(b.width() - 67, std::floor((b.height() - 30) / 2), 60, 30));
    right = b.width() - 74;
  }
  field_->setFrame(rectMake(7, std::floor((b.height() - 31) / 2), std::max(0.0, right - 7), 31));
}
