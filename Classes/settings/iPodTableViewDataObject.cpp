/*
 * Loads, shows and rewrites the song list of one alarm or of the sleep timer. Both initializers
 * end in load, which derives the file name from the uid, reads the archived songs and, when there
 * are some, makes that list the sound. Picked songs are merged, written to the file and read back,
 * so the rows come from what was stored. The dictionary must be set before the file name is built,
 * and the name before the list is read or written.
 */
#include "Classes/settings/iPodTableViewDataObject.h"

#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/alarm/iPodLibrarySync.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/settings/AlarmSetListCell.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Classes/settings/TextBaseCell.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/ui/NavigationController.h"

#include <algorithm>
#include <set>

namespace {
// The folder that the three writes of the list in this class share.
constexpr const char *kListFolder = "ipodList";
} // namespace

void iPodTableViewDataObject::initAlarmWithView_withDataDic(const Ref<TableView> &table,
                                                            const Value &dictionary) {
  load(table, dictionary, kAlarmMode);
}

void iPodTableViewDataObject::initTimerWithView_withDataDic(const Ref<TableView> &table,
                                                            const Value &dictionary) {
  load(table, dictionary, kTimerMode);
}

// The dictionary is stored first because the file name built at the end of this method comes from
// its uid.
void iPodTableViewDataObject::load(const Ref<TableView> &table, const Value &dictionary, char mode) {
  dataDic_ = dictionary;
  attachToTable(table, mode);
  // Table and flag are switched off together: the flag decides which array and which kind of cell
  // a row gets, so it has to agree with the table.
  table->setEditing(false);
  isEditMode_ = false;
  checkAndMakeUpData();
}

// An alarm whose "alarmUID" is 7 gets "ipodlistData_7"; the sleep timer is named by its "timerUid"
// instead.
std::string iPodTableViewDataObject::listFileName() const {
  return strFormat("ipodlistData_%@", dataDic_.get(currentViewMode_ == kAlarmMode ? "alarmUID" : "timerUid"));
}

// The name is renewed before the load, since makeUpCellData reads the list by strFileName_.
void iPodTableViewDataObject::checkAndMakeUpData() {
  strFileName_ = listFileName();
  makeUpData();
}

// The array is replaced before the reload, because the table then asks for cells built from it.
// Without a table the data is still loaded.
void iPodTableViewDataObject::makeUpData() {
  makeUpCellData();
  if (auto table = dataTableView())
    table->reloadData();
}

// Reading a list that holds songs also selects it as the sound. An empty list leaves the sound
// already in the dictionary as it was.
void iPodTableViewDataObject::makeUpCellData() {
  dataArray_ = DataManager::createiPodSoundList(strFileName_);
  if (!hasNoItems())
    ipodMusicModeSelect();
}

void iPodTableViewDataObject::ipodMusicModeSelect() {
  if (currentViewMode_ == kAlarmMode) {
    dataDic_.set("alarmSoundName", strFileName_);
    dataDic_.set("alarmSoundMode", "mp3Mode");
    return;
  }
  auto timer = TimerManager::sharedTimerManager();
  // When the manager reports no timer state, the choice goes into the dictionary alone.
  if (timer->isTimerManagerState())
    timer->makeUpPlayManager_soundName("mp3Mode", strFileName_);
  dataDic_.set("timerSoundName", strFileName_);
  dataDic_.set("timerSoundMode", "mp3Mode");
}

// While the picker is the visible controller, the check puts itself off by 0.2 s and looks again;
// a picker that goes after 0.5 s is noticed at the third repeat, at about 0.6 s. Then, or when
// there is no navigation controller, the inherited check runs.
void iPodTableViewDataObject::checkNavRightEditButton() {
  auto nav = onNavController();
  if (nav && std::dynamic_pointer_cast<MediaPickerController>(nav->visibleViewController())) {
    // The delayed call holds a weak reference, so a waiting check does nothing once the object is
    // gone.
    Weak<iPodTableViewDataObject> weak = self<iPodTableViewDataObject>();
    RunLoop::main().performAfter(kPickerGoneCheckInterval, token_, "checkNavRightEditButton", [weak] {
      if (auto me = weak.lock())
        me->checkNavRightEditButton();
    });
    return;
  }
  EditableSoundListDataObject::checkNavRightEditButton();
}

std::string iPodTableViewDataObject::songTitle(const Value &archived) {
  auto item = MediaItem::itemWithArchivedValue(archived);
  return item ? item->title() : std::string();
}

// In edit mode each row is a song, whatever its section. Otherwise section 0 holds the add row and
// the shuffle row, and kItemSection the songs.
Ref<TableViewCell> iPodTableViewDataObject::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                            const IndexPath &ip) {
  if (isEditMode_ || ip.section == kItemSection) {
    // Two identifiers keep the cells of the edit mode and of the normal mode in separate reuse
    // pools.
    const char *identifier = isEditMode_ ? "iPodEditCellIdentifier" : "iPodCellIdentifier";
    auto cell =
        std::dynamic_pointer_cast<AlarmSetListCell>(table->dequeueReusableCellWithIdentifier(identifier));
    if (!cell) {
      cell = make<AlarmSetListCell>();
      cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, identifier);
    }
    cell->setSelectionStyle(TableViewCellSelectionStyle::Gray);
    // Edit mode draws from the working copy, so changes show before they are written to the file.
    Value songs = isEditMode_ ? editDataArray_ : sectionData(kItemSection);
    cell->makeUpBaseTextLabel_isEditOn(songTitle(songs.at(size_t(ip.row))), isEditMode_);
    return cell;
  }
  // The text keys count from 1: row 0 reads "I_01" and row 1 reads "I_02".
  std::string key = strFormat("I_%02d", ip.row + 1);
  std::string text = sectionData(0).get(key).stringValue();
  if (ip.row == 0) {
    auto cell = std::dynamic_pointer_cast<TextBaseCell>(
        table->dequeueReusableCellWithIdentifier("iPodSelectCellIdentifier"));
    if (!cell) {
      cell = make<TextBaseCell>();
      cell->initAlarmiPodWithStyle_reuseIdentifier(TableViewCellStyle::Default, "iPodSelectCellIdentifier");
    }
    cell->makeUpBaseTextLabel(text);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<AlarmSetSuffleCell>(
      table->dequeueReusableCellWithIdentifier("iPodShuffleCellIdentifier"));
  if (!cell) {
    cell = make<AlarmSetSuffleCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "iPodShuffleCellIdentifier");
  }
  // Delegate, title and switch state are set on reused cells too, since a dequeued cell may still
  // carry earlier ones.
  cell->setShuffleDelegate(self<iPodTableViewDataObject>());
  cell->makeUpTitleLabel(text);
  cell->makeUpOnOffButtonState(
      dataDic_.get(currentViewMode_ == kAlarmMode ? "alarmIPodSuffle" : "timerIPodShuffle").boolValue());
  return cell;
}

void iPodTableViewDataObject::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                const IndexPath &ip) {
  // The add row is the one row that reacts to a tap here, and not in edit mode.
  if (isEditMode_ || ip.section != 0 || ip.row != 0)
    return;
  table->deselectRowAtIndexPath_animated(ip, true);
  SettingsAppearance::click();
  auto picker = make<MediaPickerController>();
  // An alarm is offered music; the sleep timer also podcasts and audio books.
  picker->initWithMediaTypes(currentViewMode_ == kAlarmMode
                                 ? MediaTypeMusic
                                 : MediaTypeMusic | MediaTypePodcast | MediaTypeAudioBook);
  picker->setDelegate(self<iPodTableViewDataObject>());
  picker->setAllowsPickingMultipleItems(true);
  // The style changed here for the picker is set to BlackTranslucent again in closePicker.
  Application::shared().setStatusBarStyle(StatusBarStyle::Default, true);
  if (auto nav = onNavController())
    nav->presentModalViewController_animated(picker, true);
}

// The Edit button check starts while the picker may still be on screen, so it can wait by itself
// until the dismissal is over.
void iPodTableViewDataObject::closePicker(const Ref<MediaPickerController> &picker) {
  checkNavRightEditButton();
  Application::shared().setStatusBarStyle(StatusBarStyle::BlackTranslucent, true);
  picker->dismissModalViewControllerAnimated(true);
}

// A missing or empty collection leaves the list untouched; the picker closes in either case.
void iPodTableViewDataObject::mediaPicker_didPickMediaItems(const Ref<MediaPickerController> &picker,
                                                            const Ref<MediaItemCollection> &collection) {
  if (collection && collection->count() > 0)
    updateQueueWithMediaCollection(collection);
  closePicker(picker);
}

void iPodTableViewDataObject::mediaPickerDidCancel(const Ref<MediaPickerController> &picker) {
  closePicker(picker);
}

// With A, B saved and C, B, C picked, the picked songs shrink to C, B; B is already saved, so the
// list becomes C, A, B.
void iPodTableViewDataObject::updateQueueWithMediaCollection(const Ref<MediaItemCollection> &collection) {
  if (!collection)
    return;
  // The saved songs, when the list has them.
  std::vector<Ref<MediaItem>> saved;
  if (!hasNoItems()) {
    saved = MediaItem::itemsWithArchivedArray(sectionData(kItemSection));
    userMediaItemCollection_ = MediaItemCollection::collectionWithItems(saved);
  }
  // One item per song among the picked ones.
  std::vector<Ref<MediaItem>> picked;
  // The insert reports false for an ID met before, which drops repeats while the picking order
  // stays.
  std::set<uint64_t> seen;
  for (const auto &item : collection->items())
    if (item && seen.insert(item->persistentID()).second)
      picked.push_back(item);
  std::vector<Ref<MediaItem>> list;
  if (!saved.empty()) {
    std::set<uint64_t> savedIDs;
    for (const auto &item : saved)
      savedIDs.insert(item->persistentID());
    for (const auto &item : picked)
      if (!savedIDs.count(item->persistentID()))
        list.push_back(item);
    list.insert(list.end(), saved.begin(), saved.end());
  } else {
    userMediaItemCollection_ = MediaItemCollection::collectionWithItems(picked);
    list = userMediaItemCollection_->items();
  }
  strFileName_ = listFileName();
  // The file has to be written before makeUpCellData below, which reads the list back from it.
  Base_FileManager::writeNSKeyedFileInLibCacheFolder_withFileName_withData(kListFolder, strFileName_,
                                                                           MediaItem::archivedArray(list));
  iPodLibrarySync::createMP3UpdateList(strFileName_);
  ipodMusicModeSelect();
  makeUpCellData();
  if (auto table = dataTableView())
    table->reloadData();
}

// The working copy is released after the write. Another call without a new copy would store an
// empty value over the list.
void iPodTableViewDataObject::saveToSongListAsFile() {
  Base_FileManager::writeNSKeyedFileInLibCacheFolder_withFileName_withData(kListFolder, strFileName_,
                                                                           editDataArray_);
  editDataArray_ = Value();
}

// The given songs replace the whole file, and makeUpData reads them back. The button check comes
// last so that it sees the new list.
void iPodTableViewDataObject::deleteEachCellWhenSlidingCellWithData(const Value &songs, const Value &) {
  Base_FileManager::writeNSKeyedFileInLibCacheFolder_withFileName_withData(kListFolder, strFileName_, songs);
  makeUpData();
  checkNavRightEditButton();
}

// The working copy is emptied before edit mode ends, because saveEditedItems writes whatever that
// copy holds.
void iPodTableViewDataObject::removeAllItem() {
  editDataArray_ = Value();
  editBarButton_ = nullptr;
  recordEditModeOff();
}

// Writes the same key that the shuffle row reads, so a rebuilt row shows the state last chosen.
void iPodTableViewDataObject::alarmSetShuffleCellButtonEvent(const Ref<Button> &button) {
  dataDic_.set(currentViewMode_ == kAlarmMode ? "alarmIPodSuffle" : "timerIPodShuffle", button->isSelected());
}
