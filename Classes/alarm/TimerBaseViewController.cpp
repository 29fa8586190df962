/*
 * Gives the sleep-timer screens their shared table, background, back-button click and navigation
 * bar, mostly by passing calls on to shared appearance helpers.
 */
#include "Classes/alarm/TimerBaseViewController.h"

#include "Classes/settings/SettingsAppearance.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/TableView.h"

void TimerBaseViewController::backBtnPressed(const Ref<Object> &) { SettingsAppearance::click(); }

void TimerBaseViewController::createDataTableView(const Rect &frame) {
  dataTableView_ = SettingsAppearance::addGroupedTable(view(), frame);
}

void TimerBaseViewController::createRoundBackgroundView_withLocY(double, double) {
  createRoundBackgroundView();
}

void TimerBaseViewController::showOuterNavigationBar() {
  // A screen outside a navigation controller has no bar, and the call then does nothing.
  if (auto nav = navigationController()) {
    nav->navigationBar()->setBarStyle(BarStyle::Black);
    nav->setNavigationBarHidden_animated(false, true);
  }
}
