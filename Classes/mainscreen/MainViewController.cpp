#include "Classes/mainscreen/MainViewController.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/View.h"

void MainViewController::loadView() {
  auto v = make<View>();
  v->initWithFrame(Screen::mainScreen()->bounds());
  v->setBackgroundColor(Color::black());
  setView(v);
}

void MainViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  reloadViewWillAppearMethods();
}

void MainViewController::reloadViewWillAppearMethods() {
  auto alarms = AlarmManager::sharedAlarmManager();
  auto app = LarkwaveAppDelegate::shared();
  if (app && app->isHavingLaunchOptions()) {
    RunLoop::main().performAfter(0.8, alarms, "startAlarmManager", [alarms] { alarms->startAlarmManager(); });
  } else {
    performOnMainThread([alarms] { alarms->startAlarmManager(); }, false);
  }
}
