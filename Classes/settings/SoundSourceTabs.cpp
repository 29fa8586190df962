/*
 * Runs a four-tab sound chooser that serves both the alarm and the sleep timer. createSoundViews
 * has to come first, since it stores the mode and dictionary and makes the table and bar that the
 * tab methods use unchecked. doMoveToTabMenu selects the tab from the stored sound mode, and
 * showTab swaps in the data object that fills the one shared table. Radio favourites come in
 * through a delegate reply, and checkItemHaveAndBasicSetting replaces a choice whose source is
 * empty.
 */
#include "Classes/settings/SoundSourceTabs.h"

#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/mainscreen/TabButtons.h"
#include "Classes/settings/BasicTableViewDataObject.h"
#include "Classes/settings/RadioTableViewDataObject.h"
#include "Classes/settings/RecordTableViewDataObject.h"
#include "Classes/settings/RemoveBtmToolBar.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Classes/settings/iPodTableViewDataObject.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/TableView.h"

void SoundSourceTabs::createSoundViews(const Ref<View> &view, char mode, const Value &dictionary,
                                       const Ref<TabButtonsDelegate> &tabDelegate) {
  mode_ = mode;
  dictionary_ = dictionary;
  dataTableView_ = SettingsAppearance::addGroupedTable(view, Rect{0, 0, 320, 416});
  tabMenuButton_ = make<TabButtons>();
  tabMenuButton_->initWithPoint_withImages(Point{10, 20}, {"common/tab_menu4_1", "common/tab_menu4_2",
                                                           "common/tab_menu4_3", "common/tab_menu4_4"});
  Rect f = tabMenuButton_->frame();
  // The tab bar was made at (10, 20); as a table header it starts at the origin and grows by 20,
  // so a bar 50 high becomes 70.
  tabMenuButton_->setFrame(Rect{0, 0, f.width(), f.height() + 20});
  tabMenuButton_->changeFontSize_withHighlightFont(18, 18);
  tabMenuButton_->setTabButtonLabels(
      {LS("SOUND_BASIC"), LS("SOUND_RADIO"), LS("SOUND_MP3"), LS("SOUND_RECORD")});
  tabMenuButton_->setDelegate(tabDelegate);
  dataTableView_->setTableHeaderView(tabMenuButton_);
  bottomBar_ = make<RemoveBtmToolBar>();
  bottomBar_->initWithRemoveToolBar(Rect{0, 372, 320, 44});
  view->addSubview(bottomBar_);
  bottomBar_->setHidden(true);
}

long SoundSourceTabs::tabOfSoundMode(const std::string &mode) {
  if (mode == "radioMode")
    return kRadioTab;
  if (mode == "mp3Mode")
    return kMusicTab;
  if (mode == "recordMode")
    return kRecordTab;
  // An empty or unknown mode lands here too, so a dictionary without a sound mode opens the
  // built-in sounds.
  return kBasicTab;
}

void SoundSourceTabs::doMoveToTabMenu() {
  currentModeIndex_ = tabOfSoundMode(dictionary_.get(key("alarmSoundMode", "timerSoundMode")).stringValue());
  tabMenuButton_->setCurrentIndex(currentModeIndex_);
}

// Clears all four references, so the caller needn't know which tab was shown. The radio data
// manager is left alone and may still reply afterwards.
void SoundSourceTabs::removeDataObject() {
  basicTableViewObject_ = nullptr;
  radioTableViewObject_ = nullptr;
  ipodTableViewObject_ = nullptr;
  recordTableViewObject_ = nullptr;
}

void SoundSourceTabs::showTab(long index, const Ref<NavigationController> &nav) {
  // The old object goes before the new one is made, which keeps to one data object at a time even
  // when the same tab is shown again.
  removeDataObject();
  bottomBar_->setHidden(true);
  // Each tab starts with the bar hidden and the table at full height. The bar covers y 372 to 416,
  // the table's last 44 points, so the music and recording tabs pass it to their objects to set
  // up.
  dataTableView_->setFrame(Rect{0, 0, 320, 416});
  bool alarm = mode_ == 'a';
  switch (index) {
  case kBasicTab:
    basicTableViewObject_ = make<BasicTableViewDataObject>();
    if (alarm)
      basicTableViewObject_->initAlarmWithView_withDataDic(dataTableView_, dictionary_);
    else
      basicTableViewObject_->initTimerWithView_withDataDic(dataTableView_, dictionary_);
    basicTableViewObject_->makeUpOnNavController(nav);
    break;
  case kRadioTab: {
    radioTableViewObject_ = make<RadioTableViewDataObject>();
    if (alarm)
      radioTableViewObject_->initFromSoundWithTableView_alarmDataDic(dataTableView_, dictionary_);
    else
      radioTableViewObject_->initTimerWithView_dataDic(dataTableView_, dictionary_);
    // Stored before the favourites are requested, because the reply handler passes it on to the
    // radio object.
    nav_ = nav;
    // One manager serves every later visit to the radio tab, with this object as its delegate.
    if (!dataManager_) {
      dataManager_ = make<RadioDataManager>();
      dataManager_->setDataDelegate(self<SoundSourceTabs>());
    }
    // The channel-source rows at once; the favourites arrive later, the overlay of a first
    // seeding showing over the bar's superview.
    radioTableViewObject_->makeUpData_channelData({}, RowDataGenerator::getRadioChannelData());
    dataManager_->doFavoriteRadio(nav ? nav->navigationBar()->superview() : nullptr);
    // Checked again because the request runs code outside this method, and the reply can come
    // during it or later.
    if (radioTableViewObject_)
      radioTableViewObject_->makeUpCurrentPlayingID();
    break;
  }
  case kMusicTab:
    ipodTableViewObject_ = make<iPodTableViewDataObject>();
    if (alarm)
      ipodTableViewObject_->initAlarmWithView_withDataDic(dataTableView_, dictionary_);
    else
      ipodTableViewObject_->initTimerWithView_withDataDic(dataTableView_, dictionary_);
    ipodTableViewObject_->makeUpBottomToolBar(bottomBar_);
    ipodTableViewObject_->makeUpOnNavController(nav);
    break;
  case kRecordTab:
    recordTableViewObject_ = make<RecordTableViewDataObject>();
    if (alarm)
      recordTableViewObject_->initAlarmWithView_withDataDic(dataTableView_, dictionary_);
    else
      recordTableViewObject_->initTimerWithView_withDataDic(dataTableView_, dictionary_);
    recordTableViewObject_->makeUpBottomToolBar(bottomBar_);
    recordTableViewObject_->makeUpOnNavController(nav);
    break;
  default:
    break;
  }
  // An index outside 0 to 3 leaves the table without a data object from here, and the last valid
  // index stays current.
  if (index >= 0 && index < kTabCount)
    currentModeIndex_ = index;
}

void SoundSourceTabs::radioDataManagerGetFavoriteListData(
    const std::optional<std::vector<Ref<ManagedObject>>> &favorites) {
  // The reply may come after the user has moved to another tab; the radio object is then gone and
  // the favourites are dropped.
  if (!radioTableViewObject_)
    return;
  // A seeding that gave nothing still leaves the tab its channel-source rows.
  radioTableViewObject_->makeUpCurrentPlayingID();
  radioTableViewObject_->makeUpData_channelData(favorites ? *favorites : std::vector<Ref<ManagedObject>>{},
                                                RowDataGenerator::getRadioChannelData());
  radioTableViewObject_->makeUpOnNavController(nav_.lock());
  // Comes after the sections are filled and the navigation controller is set: the Edit button is
  // made only for a list with sections and needs the controller to find its screen.
  radioTableViewObject_->createNavRightEditBtn();
}

bool SoundSourceTabs::respondsToSelector(const std::string &selector) const {
  return selector == "radioDataManagerGetFavoriteListData:" || Object::respondsToSelector(selector);
}

bool SoundSourceTabs::isSourceEmpty(const std::string &mode) const {
  if (mode == "radioMode") {
    auto favourites =
        CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("Radio", "");
    // No result at all counts as empty, just like a result without rows.
    return !favourites || favourites->empty();
  }
  if (mode == "mp3Mode") {
    // The song list is stored per alarm or timer, so the name is built from its uid: uid 7 gives
    // "ipodlistData_7".
    std::string uid = dictionary_.get(key("alarmUID", "timerUid")).stringValue();
    // A list with 0 or 1 entries counts as empty; 2 is the smallest count that passes.
    return DataManager::createiPodSoundList(strFormat("ipodlistData_%@", uid)).count() < 2;
  }
  if (mode == "recordMode")
    return DataManager::getRecordListFile().count() == 0;
  // The built-in sounds, and any unknown mode, count as having something to play.
  return false;
}

void SoundSourceTabs::checkItemHaveAndBasicSetting() {
  Value d = dictionary_;
  if (!isSourceEmpty(d.get(key("alarmSoundMode", "timerSoundMode")).stringValue()))
    return;
  // Name and mode change together, since the mode tells which source the name belongs to.
  d.set(key("alarmSoundName", "timerSoundName"), "A_13");
  d.set(key("alarmSoundMode", "timerSoundMode"), "basicMode");
}
