/*
 * Feeds a table with the built-in sounds and keeps one of them checked, for the alarm or for the
 * sleep timer. The mode given at loading decides which sound list is used, which dictionary keys
 * are read and written, and which section is the loud one. The checked key decides what is marked:
 * cells compare their own key with it when they are built, while the last index path only serves
 * to find the old mark.
 */
#include "Classes/settings/BasicTableViewDataObject.h"

#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/settings/AlarmSetPlayCell.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/StringUtil.h"

void BasicTableViewDataObject::initAlarmWithView_withDataDic(const Ref<TableView> &table,
                                                             const Value &dictionary) {
  load(table, dictionary, kAlarmMode);
}

void BasicTableViewDataObject::initTimerWithView_withDataDic(const Ref<TableView> &table,
                                                             const Value &dictionary) {
  load(table, dictionary, kTimerMode);
}

void BasicTableViewDataObject::load(const Ref<TableView> &table, const Value &dictionary, char mode) {
  attachToTable(table, mode);
  dataDic_ = dictionary;
  dataArray_ =
      mode == kAlarmMode ? DataManager::createBasicSoundList() : DataManager::createTimerBasicSoundList();
  // The saved name becomes the checked key before the reload, because the cells compare their own
  // key with it.
  strCheckedKey_ = dictionary.get(mode == kAlarmMode ? "alarmSoundName" : "timerSoundName").stringValue();
  table->reloadData();
}

void BasicTableViewDataObject::makeUpOnNavController(const Ref<NavigationController> &nav) {
  TableViewDataObject::makeUpOnNavController(nav);
  removeNavRightEditBtn();
}

void BasicTableViewDataObject::basicSelectedSound() {
  bool alarm = currentViewMode_ == kAlarmMode;
  dataDic_.set(alarm ? "alarmSoundName" : "timerSoundName", strCheckedKey_);
  dataDic_.set(alarm ? "alarmSoundMode" : "timerSoundMode", "basicMode");
}

std::string BasicTableViewDataObject::soundKeyAtIndexPath(const IndexPath &ip) const {
  // Row 2 of section 0 in alarm mode gives "A_07", or "A_03" with Korean first; in timer mode the
  // same row gives "B_03".
  long loudSection = currentViewMode_ == kAlarmMode ? 0 : 1;
  if (ip.section == loudSection)
    return strFormat("A_%02d", ip.row + (RowDataGenerator::isKoreanFirstLanguage() ? 1 : 5));
  return strFormat("B_%02d", ip.row + 1);
}

Ref<TableViewCell> BasicTableViewDataObject::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                             const IndexPath &ip) {
  auto cell = std::dynamic_pointer_cast<AlarmSetPlayCell>(
      table->dequeueReusableCellWithIdentifier("BasicCellIdentifier"));
  if (!cell) {
    cell = make<AlarmSetPlayCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "BasicCellIdentifier");
  }
  std::string key = soundKeyAtIndexPath(ip);
  cell->setStrKey(key);
  cell->makeUpBaseTextLabel(sectionData(ip.section).get(key).stringValue());
  // A reused cell can still carry the mark of its former row, so the mark is taken off here as
  // well as set.
  if (key == strCheckedKey_) {
    cell->doCheckMarkOn();
    lastIndexPath_ = ip;
  } else {
    cell->doRemoveCheckMark();
  }
  return cell;
}

Ref<View> BasicTableViewDataObject::tableView_viewForHeaderInSection(const Ref<TableView> &, long section) {
  return createTableViewHeaderWithTitle(dataArray_.at(size_t(section)).get("title").stringValue());
}

void BasicTableViewDataObject::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                 const IndexPath &ip) {
  SettingsAppearance::click();
  auto cell = std::dynamic_pointer_cast<AlarmSetPlayCell>(table->cellForRowAtIndexPath(ip));
  if (ip != lastIndexPath_) {
    if (cell)
      cell->doCheckMarkOn();
    // The key has to change before basicSelectedSound, which writes this member into the
    // dictionary.
    strCheckedKey_ = soundKeyAtIndexPath(ip);
    basicSelectedSound();
    // If the old row has no cell at the moment it is skipped; when it is built again its key no
    // longer matches, so it comes up without the mark.
    if (!lastIndexPath_.isNone())
      if (auto old =
              std::dynamic_pointer_cast<AlarmSetPlayCell>(table->cellForRowAtIndexPath(lastIndexPath_)))
        old->doRemoveCheckMark();
    lastIndexPath_ = ip;
  }
  if (cell && previewsChoice())
    cell->doPlaySound();
  table->deselectRowAtIndexPath_animated(ip, true);
}
