/*
 * Gives the alarm sub-screens their common look and their way out. A subclass's loadView calls
 * loadBaseView first, then adds the title, back button and panel it wants. The back button ends in
 * the virtual backBtnPressed, so a subclass can store its values there before it calls the base to
 * pop the screen.
 */
#include "Classes/settings/AlarmBaseViewController.h"

#include "Classes/settings/SettingsAppearance.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Screen.h"

void AlarmBaseViewController::initWithAlarmDictonary(const Value &alarmDic) {
  init();
  alarmDic_ = alarmDic;
}

void AlarmBaseViewController::backBtnPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

void AlarmBaseViewController::setNavTitleText(const std::string &text) {
  SettingsAppearance::setNavTitleText(navigationItem(), text);
}

void AlarmBaseViewController::setNavLeftBackButtonItem(const std::string &text) {
  // The closure holds the screen weakly, so it does not keep the screen alive, and a tap after the
  // screen is gone does nothing.
  Weak<AlarmBaseViewController> weak = self<AlarmBaseViewController>();
  SettingsAppearance::setNavLeftBackButtonItem(navigationItem(), text, self<AlarmBaseViewController>(),
                                               [weak] {
                                                 if (auto me = weak.lock())
                                                   me->backBtnPressed(nullptr);
                                               });
}

void AlarmBaseViewController::createBackgroundView() {
  SettingsAppearance::addBackgroundView(view(), Screen::mainScreen()->bounds());
}

void AlarmBaseViewController::createRoundBackgroundView() {
  // A repeated call replaces the panel instead of stacking a second one over it.
  if (bgView_)
    bgView_->removeFromSuperview();
  bgView_ = SettingsAppearance::addRoundBackgroundView(view(), 8, 10);
}

void AlarmBaseViewController::loadBaseView() {
  ViewController::loadView();
  if (auto nav = navigationController())
    nav->navigationBar()->setBarStyle(BarStyle::Black);
  createBackgroundView();
}
