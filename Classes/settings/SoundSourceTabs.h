// The four source tabs of the alarm and sleep-timer sound screens (built-in sounds, radio
// favourites, music-library songs, recordings): the tab bar as the table's header, one table,
// the delete-all bar, and the data object of the tab shown (exactly one at a time, made anew on
// every tab change and every reappearance of the screen). The screens own one each and forward
// their tab bar's calls to it.
#pragma once

#include "Classes/radio/RadioDataManager.h"
#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/ui/Geometry.h"

#include <string>

class BasicTableViewDataObject;
class ManagedObject;
class NavigationController;
class RadioTableViewDataObject;
class RecordTableViewDataObject;
class RemoveBtmToolBar;
class TabButtons;
class TabButtonsDelegate;
class TableView;
class TableViewDataObject;
class View;
class iPodTableViewDataObject;

class SoundSourceTabs : public Object, public RadioDataManagerDelegate {
public:
  enum Tab : long { kBasicTab, kRadioTab, kMusicTab, kRecordTab, kTabCount };

  // The table (0, 0, 320, 416) with the tab bar as its header, and the hidden delete-all bar
  // (0, 372, 320, 44), in the view; 'a' edits the alarm dictionary, 'b' the sleep timer's.
  void createSoundViews(const Ref<View> &view, char mode, const Value &dictionary,
                        const Ref<TabButtonsDelegate> &tabDelegate);
  // The tab of the dictionary's sound mode ("basicMode" 0, "radioMode" 1, "mp3Mode" 2,
  // "recordMode" 3, anything else 0), selected and made current.
  void doMoveToTabMenu();
  // Releases the shown tab's object and makes the one of the tab (the screen's navigation
  // controller decides the Edit button; the radio tab loads the favourites first).
  void showTab(long index, const Ref<NavigationController> &nav);
  // Leaving: when the dictionary's sound mode names a source with nothing to play (no
  // favourites, no songs in its list, no recordings), the sound becomes "A_13" in "basicMode".
  // A valid choice stays, whatever tab is shown.
  void checkItemHaveAndBasicSetting();
  // The favourites for the radio tab (the radio data manager's reply).
  void radioDataManagerGetFavoriteListData(
      const std::optional<std::vector<Ref<ManagedObject>>> &favorites) override;
  bool respondsToSelector(const std::string &selector) const override;

  long currentModeIndex() const { return currentModeIndex_; }
  Ref<TabButtons> tabMenuButton() const { return tabMenuButton_; }
  Ref<TableView> dataTableView() const { return dataTableView_; }
  Ref<RemoveBtmToolBar> bottomBar() const { return bottomBar_; }
  Ref<BasicTableViewDataObject> basicTableViewObject() const { return basicTableViewObject_; }
  Ref<RadioTableViewDataObject> radioTableViewObject() const { return radioTableViewObject_; }
  Ref<RadioDataManager> dataManager() const { return dataManager_; }
  Ref<iPodTableViewDataObject> ipodTableViewObject() const { return ipodTableViewObject_; }
  Ref<RecordTableViewDataObject> recordTableViewObject() const { return recordTableViewObject_; }

  // The tab index of a sound mode.
  static long tabOfSoundMode(const std::string &mode);
  // Whether the source a sound mode names has nothing to play for this dictionary.
  bool isSourceEmpty(const std::string &mode) const;

private:
  void removeDataObject();
  std::string key(const char *alarmKey, const char *timerKey) const {
    return mode_ == 'a' ? alarmKey : timerKey;
  }

  char mode_ = 'a';
  Value dictionary_;
  long currentModeIndex_ = kBasicTab;
  Ref<TabButtons> tabMenuButton_;
  Ref<TableView> dataTableView_;
  Ref<RemoveBtmToolBar> bottomBar_;
  // Made on the first visit of the radio tab; the navigation controller its reply uses.
  Ref<RadioDataManager> dataManager_;
  Weak<NavigationController> nav_;
  Ref<BasicTableViewDataObject> basicTableViewObject_;
  Ref<RadioTableViewDataObject> radioTableViewObject_;
  Ref<iPodTableViewDataObject> ipodTableViewObject_;
  Ref<RecordTableViewDataObject> recordTableViewObject_;
};
