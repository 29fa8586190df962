#include "Classes/settings/RadioTableViewDataObject.h"

#include "Platform/device/Log.h"

void RadioTableViewDataObject::standIn(const Ref<TableView> &table, char mode) {
  Log::line("RadioTableViewDataObject is not built");
  attachToTable(table, mode);
  table->setEditing(false);
  table->reloadData();
}

void RadioTableViewDataObject::initFromMainWithTableView(const Ref<TableView> &table) {
  standIn(table, kRadioMode);
}

void RadioTableViewDataObject::initFromSoundWithTableView_alarmDataDic(const Ref<TableView> &table,
                                                                       const Value &) {
  standIn(table, kAlarmMode);
}

void RadioTableViewDataObject::initTimerWithView_dataDic(const Ref<TableView> &table, const Value &) {
  standIn(table, kTimerMode);
}

void RadioTableViewDataObject::makeUpData_channelData(const std::vector<Ref<ManagedObject>> &favorites,
                                                      const Value &) {
  favoriteCount_ = favorites.size();
}

Ref<TableViewCell> RadioTableViewDataObject::tableView_cellForRowAtIndexPath(const Ref<TableView> &,
                                                                             const IndexPath &) {
  auto cell = make<TableViewCell>();
  cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "radioCellIdentifier");
  return cell;
}
