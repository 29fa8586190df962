/*
 * Builds the shell of a settings screen: loading the view adds only the background and the bar
 * style, so the table and the confirm button appear once createTableView and
 * setNavRightDisMissButton are called.
 */
#include "Classes/settings/BaseViewController.h"

#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/device/Application.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/TableView.h"

void BaseViewController::loadView() {
  ViewController::loadView();
  createBackgroundView();
  if (auto nav = navigationController())
    nav->navigationBar()->setBarStyle(BarStyle::Black);
}

void BaseViewController::createBackgroundView() {
  SettingsAppearance::addBackgroundView(view(), Rect{0, 0, 0, 416});
}

void BaseViewController::createTableView() {
  // Only the member is replaced below, so without this step a second call would leave the former
  // table in the view.
  if (dataTableView_)
    dataTableView_->removeFromSuperview();
  dataTableView_ = SettingsAppearance::addGroupedTable(view(), Rect{0, 0, 320, 372});
}

void BaseViewController::setNavRightDisMissButton() {
  // The button's closure holds the screen weakly and does nothing once the screen is gone.
  Weak<BaseViewController> weak = self<BaseViewController>();
  SettingsAppearance::setNavRightTextButton(navigationItem(), LS("ALARMSET_NAVIBARBUTTON_CONFIRM"),
                                            self<BaseViewController>(), "confirmBtnPressed:", [weak] {
                                              if (auto me = weak.lock())
                                                me->confirmBtnPressed(nullptr);
                                            });
}

void BaseViewController::confirmBtnPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  Application::shared().setStatusBarHidden(true, false);
  if (auto nav = navigationController())
    nav->dismissModalViewControllerAnimated(true);
}
