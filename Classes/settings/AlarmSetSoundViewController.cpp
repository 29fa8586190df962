/*
 * Leaves the sound choice to a SoundSourceTabs object, which gets the view, the alarm dictionary
 * and this controller while the view loads. Taps on the tab buttons come in through the delegate
 * method and go on to showTab together with the navigation controller. The tabs exist only once
 * loadView has run, and most methods here use them without a test.
 */
#include "Classes/settings/AlarmSetSoundViewController.h"

#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/settings/SoundSourceTabs.h"
#include "Platform/base/Localization.h"
#include "Platform/ui/TabBarController.h"

void AlarmSetSoundViewController::loadView() {
  loadBaseView();
  setNavTitleText(LS("ADDALARMSOUND_TITLE"));
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  createSetSoundView();
  doMoveToTabMenu();
}

void AlarmSetSoundViewController::createSetSoundView() {
  tabs_ = make<SoundSourceTabs>();
  tabs_->createSoundViews(view(), 'a', alarmDic_, self<AlarmSetSoundViewController>());
}

void AlarmSetSoundViewController::doMoveToTabMenu() { tabs_->doMoveToTabMenu(); }

// Can be asked before the view is loaded; it answers 0 until the tabs exist.
long AlarmSetSoundViewController::currentModeIndex() const { return tabs_ ? tabs_->currentModeIndex() : 0; }

void AlarmSetSoundViewController::viewWillAppear(bool animated) {
  AlarmBaseViewController::viewWillAppear(animated);
  // The channel screens use it while browsing.
  if (!BaseCommon::loadedUserDefault("radioCurrentChannelCountry").stringValue().empty())
    BaseCommon::savedUserDefault_withValue("radioCurrentChannelCountry", "");
  // Takes the same path as a tap on the current tab, so its contents are built anew.
  touchesTabButtons_withTabedBtn(tabs_->currentModeIndex(), tabs_->tabMenuButton());
}

void AlarmSetSoundViewController::touchesTabButtons_withTabedBtn(long index, const Ref<TabButtons> &) {
  tabs_->showTab(index, navigationController());
}

void AlarmSetSoundViewController::checkItemHaveAndBasicSetting() { tabs_->checkItemHaveAndBasicSetting(); }

void AlarmSetSoundViewController::backBtnPressed(const Ref<Object> &sender) {
  checkItemHaveAndBasicSetting();
  if (tabs_->currentModeIndex() == SoundSourceTabs::kBasicTab)
    ShakeSoundPlayer::stopRadioConnectionSoundPlayer();
  AlarmBaseViewController::backBtnPressed(sender);
}

void AlarmSetSoundViewController::moveToSettingTab() {
  if (auto tabs = tabBarController())
    tabs->setSelectedIndex(2);
}
