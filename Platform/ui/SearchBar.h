// A search bar: a text field with an optional cancel button; tells its delegate about typing,
// the search key and cancel. As on the platform, the cancel button is disabled when the bar
// gives up the keyboard (resigns first responder) and enabled when editing begins; a screen
// that wants it usable without the keyboard enables cancelButton() itself.
#pragma once

#include "Platform/ui/Button.h"
#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/TextField.h"

class SearchBar;

// Every operation is optional; the defaults allow everything.
class SearchBarDelegate {
public:
  virtual ~SearchBarDelegate() = default;
  virtual bool searchBarShouldBeginEditing(const Ref<SearchBar> &) { return true; }
  virtual void searchBarTextDidBeginEditing(const Ref<SearchBar> &) {}
  virtual bool searchBarShouldEndEditing(const Ref<SearchBar> &) { return true; }
  virtual void searchBarTextDidEndEditing(const Ref<SearchBar> &) {}
  virtual void searchBar_textDidChange(const Ref<SearchBar> &, const std::string &) {}
  virtual void searchBarSearchButtonClicked(const Ref<SearchBar> &) {}
  virtual void searchBarCancelButtonClicked(const Ref<SearchBar> &) {}
};

class SearchBar : public View {
public:
  static constexpr double kHeight = 44;
  void initWithFrame(const Rect &frame) override;

  std::string text() const { return field_->text(); }
  // Setting the text in code does not tell the delegate.
  void setText(const std::string &t) { field_->setText(t); }
  std::string placeholder() const { return field_->placeholder(); }
  void setPlaceholder(const std::string &p) { field_->setPlaceholder(p); }
  void setBarStyle(BarStyle s);
  void setShowsCancelButton(bool s) { setShowsCancelButton_animated(s, false); }
  void setShowsCancelButton_animated(bool s, bool animated);
  void setKeyboardType(KeyboardType k) { field_->setKeyboardType(k); }
  void setKeyboardAppearance(KeyboardAppearance a) { field_->setKeyboardAppearance(a); }
  Ref<Image> backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(const Ref<Image> &i);
  // A background picture for every search bar made afterwards (and shown now).
  static void setDefaultBackgroundImage(const Ref<Image> &i);
  static Ref<Image> defaultBackgroundImage();

  Ref<SearchBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<SearchBarDelegate> &d) { delegate_ = d; }
  // The text field inside (keyboard input goes to it as first responder).
  Ref<TextField> textField() const { return field_; }
  Ref<Button> cancelButton() const { return cancel_; }

  bool becomeFirstResponder() override { return field_->becomeFirstResponder(); }
  bool resignFirstResponder() override { return field_->resignFirstResponder(); }
  // Whether the bar's text field takes the keyboard.
  bool isFirstResponder_() const { return field_->isFirstResponder(); }
  void layoutSubviews() override;
  std::string consoleText() const override { return text(); }

private:
  class Forwarder;
  Ref<TextField> field_;
  Ref<Button> cancel_;
  std::shared_ptr<Forwarder> forwarder_;
  Weak<SearchBarDelegate> delegate_;
  BarStyle barStyle_ = BarStyle::Default;
  bool showsCancel_ = false;
  Ref<Image> backgroundImage_;
};
