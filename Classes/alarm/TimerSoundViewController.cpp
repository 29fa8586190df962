/*
 * Lets the user choose the timer's sound by wrapping a SoundSourceTabs object, which gets the
 * dictionary and does the tab work. loadView builds the tabs, each appearance shows the current
 * one again, and the back button checks the choice before writing the file.
 */
#include "Classes/alarm/TimerSoundViewController.h"

#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/alarm/TimerDataManager.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/settings/SoundSourceTabs.h"
#include "Platform/base/Localization.h"
#include "Platform/ui/NavigationController.h"

void TimerSoundViewController::loadView() {
  loadBaseView();
  setNavTitleText(LS("SLEEPTIMERSOUND_TITLE"));
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  createTimerSoundView();
  // Uses tabs_, so it has to follow createTimerSoundView.
  doMoveToTabMenu();
}

void TimerSoundViewController::createTimerSoundView() {
  tabs_ = make<SoundSourceTabs>();
  tabs_->createSoundViews(view(), 'b', alarmDic_, self<TimerSoundViewController>());
  dataTableView_ = tabs_->dataTableView();
}

void TimerSoundViewController::doMoveToTabMenu() { tabs_->doMoveToTabMenu(); }

long TimerSoundViewController::currentModeIndex() const { return tabs_ ? tabs_->currentModeIndex() : 0; }

void TimerSoundViewController::viewWillAppear(bool animated) {
  TimerBaseViewController::viewWillAppear(animated);
  showOuterNavigationBar();
  if (!BaseCommon::loadedUserDefault("radioCurrentChannelCountry").stringValue().empty())
    BaseCommon::savedUserDefault_withValue("radioCurrentChannelCountry", "");
  // Runs on every appearance, so the selected tab is shown afresh after a return from another
  // screen.
  touchesTabButtons_withTabedBtn(tabs_->currentModeIndex(), tabs_->tabMenuButton());
}

void TimerSoundViewController::touchesTabButtons_withTabedBtn(long index, const Ref<TabButtons> &) {
  tabs_->showTab(index, navigationController());
}

void TimerSoundViewController::backBtnPressed(const Ref<Object> &sender) {
  TimerBaseViewController::backBtnPressed(sender);
  // Runs before the save, so that any replacement it makes in the sound is what gets stored.
  tabs_->checkItemHaveAndBasicSetting();
  ShakeSoundPlayer::stopRadioConnectionSoundPlayer();
  TimerDataManager::saveToTimerDataDic(alarmDic_);
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}
