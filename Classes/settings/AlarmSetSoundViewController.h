// What an alarm rings with: four source tabs (built-in sounds, radio favourites, music-library
// songs, recordings) over one table; each tab writes its choice into the alarm dictionary. The
// screen opens on the tab of the alarm's sound mode and rebuilds the shown tab each time it
// appears (so a recording made on the recorder is listed on return).
#pragma once

#include "Classes/mainscreen/TabButtons.h"
#include "Classes/settings/AlarmBaseViewController.h"

class SoundSourceTabs;

class AlarmSetSoundViewController : public AlarmBaseViewController, public TabButtonsDelegate {
public:
  void loadView() override;
  void createSetSoundView();
  void doMoveToTabMenu();
  void viewWillAppear(bool animated) override;
  void touchesTabButtons_withTabedBtn(long index, const Ref<TabButtons> &tabButtons) override;
  // The empty-source fallback, a stop of the preview on the built-in tab, then click and pop.
  void backBtnPressed(const Ref<Object> &sender) override;
  void checkItemHaveAndBasicSetting();
  // Selects the settings tab-bar controller's third tab.
  void moveToSettingTab();

  Ref<SoundSourceTabs> tabs() const { return tabs_; }
  long currentModeIndex() const;

private:
  Ref<SoundSourceTabs> tabs_;
};
