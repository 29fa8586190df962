// The sleep timer's sound: the four source tabs of the alarm sound screen on the sleep-timer
// dictionary. Leaving by the back button falls back to "A_13" when the chosen source has nothing
// to play, stops a preview and saves the sleep-timer file.
#pragma once

#include "Classes/alarm/TimerBaseViewController.h"
#include "Classes/mainscreen/TabButtons.h"

class SoundSourceTabs;

class TimerSoundViewController : public TimerBaseViewController, public TabButtonsDelegate {
public:
  void loadView() override;
  void createTimerSoundView();
  void doMoveToTabMenu();
  void viewWillAppear(bool animated) override;
  void touchesTabButtons_withTabedBtn(long index, const Ref<TabButtons> &tabButtons) override;
  void backBtnPressed(const Ref<Object> &sender) override;

  Ref<SoundSourceTabs> tabs() const { return tabs_; }
  long currentModeIndex() const;

private:
  Ref<SoundSourceTabs> tabs_;
};
