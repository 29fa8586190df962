// The window's keys: the clipboard's in text fields, the editing and arrow keys, Escape as the
// visible screen's cancel or back button, Ctrl+R, the media keys, and the letters as commands.
#include "Platform/host/HostWindow.h"

#include "Platform/device/Application.h"
#include "Platform/host/Host.h"
#include "Platform/ui/ActionSheet.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/Window.h"

#include <SDL.h>

#include <algorithm>

namespace {

// The title of the system's own bar button of that kind ("Cancel", "Done").
std::string systemTitle(BarButtonSystemItem kind) {
  auto system = make<BarButtonItem>();
  system->initWithBarButtonSystemItem_target_action(kind, nullptr, "", nullptr);
  return system->displayTitle();
}

// Whether a bar button reads as the system's own item of that kind: the item itself, or a
// button of the screen's own with the same title.
bool readsAs(const Ref<BarButtonItem> &button, BarButtonSystemItem kind) {
  if (!button || !button->isEnabled() || button->customView())
    return false;
  if (button->isSystemItem())
    return button->systemItem() == kind;
  return button->title() == systemTitle(kind);
}

// Escape: the alert's cancel button, else the action sheet's, else the visible screen's Cancel
// button, else its navigation bar's back button, else (a screen with nothing to go back to, as
// one presented over the others) its Done button. Returns whether one was pressed.
bool pressCancelOrBack() {
  if (auto alert = AlertView::topAlert(); alert && alert->isVisible()) {
    if (alert->cancelButtonIndex() < 0)
      return false;
    alert->pressButtonAtIndex(alert->cancelButtonIndex());
    return true;
  }
  if (auto sheet = ActionSheet::topSheet(); sheet && sheet->isVisible()) {
    // Its cancel button, or the one that reads "Cancel" where the sheet has it as another kind.
    long index = sheet->cancelButtonIndex();
    const auto &titles = sheet->buttonTitles();
    if (index < 0)
      if (auto it = std::find(titles.begin(), titles.end(), systemTitle(BarButtonSystemItem::Cancel));
          it != titles.end())
        index = long(it - titles.begin());
    return index >= 0 && sheet->pressButtonAtIndex(index);
  }
  auto key = Window::keyWindow();
  Ref<ViewController> top = key ? key->topViewController() : nullptr;
  if (!top)
    return false;
  Ref<NavigationController> nav = std::dynamic_pointer_cast<NavigationController>(top);
  if (!nav)
    nav = top->navigationController();
  // Tabs in a container without a bar of its own (the settings): the current tab's bar.
  if (nav && nav->isNavigationBarHidden())
    if (auto tabs = std::dynamic_pointer_cast<TabBarController>(nav->topViewController()))
      nav = std::dynamic_pointer_cast<NavigationController>(tabs->selectedViewController());
  if (!nav || !nav->topViewController() || nav->isNavigationBarHidden())
    return false;
  Ref<ViewController> visible = nav->topViewController();
  Ref<NavigationItem> item = visible->navigationItem();
  std::vector<Ref<BarButtonItem>> buttons{item->leftBarButtonItem(), item->rightBarButtonItem()};
  for (const auto &button : buttons)
    if (readsAs(button, BarButtonSystemItem::Cancel)) {
      button->sendAction();
      return true;
    }
  // The back button: the bar's own, or a picture of the screen's own in its place, pressed as a
  // click presses it (a screen that asks before it leaves asks).
  Ref<BarButtonItem> left = item->leftBarButtonItem();
  if (nav->viewControllers().size() > 1 && (!left || left->customView())) {
    auto own = left ? std::dynamic_pointer_cast<Control>(left->customView()) : nullptr;
    if (own && own->isEnabled() && !own->actionsForEvents(ControlEventTouchUpInside).empty())
      own->sendActionsForControlEvents(ControlEventTouchUpInside);
    else
      nav->popViewControllerAnimated(true);
    return true;
  }
  for (const auto &button : buttons)
    if (readsAs(button, BarButtonSystemItem::Done)) {
      button->sendAction();
      return true;
    }
  return false;
}

// The desktop's clipboard in text fields: Ctrl+C (Ctrl+Insert) copies the selection, Ctrl+X cuts
// it, Ctrl+V (Shift+Insert) pastes; a selection (Ctrl+A, a drag, a double click) is also the
// primary selection, which the middle button pastes where the pointer is. Returns whether the key was one of
// these.
bool clipboardKey(int sym, int mod) {
  bool ctrl = mod & KMOD_CTRL, shift = mod & KMOD_SHIFT;
  auto keep = [](const std::string &text, int (*put)(const char *)) {
    if (!text.empty())
      put(text.c_str());
  };
  auto paste = [](char *(*get)()) {
    if (char *text = get()) {
      Keyboard::paste(text);
      SDL_free(text);
    }
  };
  if (ctrl && sym == SDLK_a) {
    Keyboard::selectAll();
    keep(Keyboard::copy(), SDL_SetPrimarySelectionText);
  } else if (ctrl && (sym == SDLK_c || sym == SDLK_INSERT)) {
    keep(Keyboard::copy(), SDL_SetClipboardText);
  } else if (ctrl && sym == SDLK_x) {
    keep(Keyboard::cut(), SDL_SetClipboardText);
  } else if ((ctrl && sym == SDLK_v) || (shift && sym == SDLK_INSERT)) {
    paste(SDL_GetClipboardText);
  } else {
    return false;
  }
  return true;
}

} // namespace

void HostWindow::keyDown(int sym, int mod) {
  ++keys_;
  if (clipboardKey(sym, mod))
    return;
  auto remote = [](RemoteControlSubtype subtype) { Host::deliverRemoteControlEvent(subtype); };
  switch (sym) {
  case SDLK_RETURN:
  case SDLK_KP_ENTER:
    if (!Keyboard::command("Return"))
      Keyboard::returnKey();
    break;
  case SDLK_BACKSPACE:
    Keyboard::deleteBackward();
    break;
  case SDLK_DELETE:
    Keyboard::deleteForward();
    break;
  case SDLK_HOME:
    Keyboard::home();
    break;
  case SDLK_END:
    Keyboard::end();
    break;
  case SDLK_LEFT:
    Keyboard::arrow(ArrowKey::Left);
    break;
  case SDLK_RIGHT:
    Keyboard::arrow(ArrowKey::Right);
    break;
  case SDLK_UP:
    Keyboard::arrow(ArrowKey::Up);
    break;
  case SDLK_DOWN:
    Keyboard::arrow(ArrowKey::Down);
    break;
  case SDLK_TAB:
    Keyboard::tab(mod & KMOD_SHIFT);
    break;
  case SDLK_ESCAPE:
    pressCancelOrBack();
    break;
  case SDLK_r:
    if (mod & KMOD_CTRL)
      swapSides();
    break;
  case SDLK_AUDIOPLAY:
    remote(RemoteControlSubtype::TogglePlayPause);
    break;
  case SDLK_AUDIOSTOP:
    remote(RemoteControlSubtype::Stop);
    break;
  case SDLK_AUDIONEXT:
    remote(RemoteControlSubtype::NextTrack);
    break;
  case SDLK_AUDIOPREV:
    remote(RemoteControlSubtype::PreviousTrack);
    break;
  default:
    // Space and the letters, as commands of the view in front (its typed text then goes nowhere).
    if ((sym == SDLK_SPACE || (sym >= SDLK_a && sym <= SDLK_z)) && !(mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)))
      swallowText_ = Keyboard::command(std::string(1, char(sym)));
    break;
  }
}
