// The favourites list of the radio screen and of the sound screens' radio tab (built by the
// channel-screens work; this stand-in keeps the favourites it is given, shows no rows and says
// that it is not built).
#pragma once

#include "Classes/settings/TableViewDataObject.h"

#include <vector>

class ManagedObject;

class RadioTableViewDataObject : public TableViewDataObject {
public:
  void initFromMainWithTableView(const Ref<TableView> &table);
  void initFromSoundWithTableView_alarmDataDic(const Ref<TableView> &table, const Value &alarmDic);
  void initTimerWithView_dataDic(const Ref<TableView> &table, const Value &timerDic);
  void makeUpCurrentPlayingID() {}
  void makeUpData_channelData(const std::vector<Ref<ManagedObject>> &favorites, const Value &channelData);
  // Whether there are no favourites.
  bool checkRadioTableViewData() const { return favoriteCount_ == 0; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override;

private:
  void standIn(const Ref<TableView> &table, char mode);
  size_t favoriteCount_ = 0;
};
