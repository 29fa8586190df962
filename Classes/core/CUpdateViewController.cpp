#include "Classes/core/CUpdateViewController.h"

#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/View.h"

void CUpdateViewController::loadView() {
  auto v = make<View>();
  v->initWithFrame(Screen::mainScreen()->bounds());
  v->setBackgroundColor(Color::black());
  setView(v);
}

void CUpdateViewController::viewDidLoad() {
  // Nothing to fetch yet: hand over to the main screen on the next turn of the run loop.
  RunLoop::main().performAfter(0, self<CUpdateViewController>(), "loadiPhoneMainViewController", [] {
    if (auto app = LarkwaveAppDelegate::shared()) app->loadiPhoneMainViewController();
  });
}
