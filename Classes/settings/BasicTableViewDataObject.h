// The built-in sounds tab: the loud and the comfortable sounds (comfortable first for the sleep
// timer), a check on the chosen one. A tap on another sound chooses it ("basicMode" and its
// key in the dictionary at once); every tap previews the sound from its beginning. This tab has
// no Edit button.
#pragma once

#include "Classes/settings/TableViewDataObject.h"

class BasicTableViewDataObject : public TableViewDataObject {
public:
  // Mode 'a' on the alarm dictionary / mode 'b' on the sleep-timer dictionary; reloads.
  void initAlarmWithView_withDataDic(const Ref<TableView> &table, const Value &dictionary);
  void initTimerWithView_withDataDic(const Ref<TableView> &table, const Value &dictionary);
  void makeUpOnNavController(const Ref<NavigationController> &nav) override;
  // The marked key and "basicMode" into the dictionary.
  void basicSelectedSound();
  // The sound key of a row: "A_%02d" in the loud section (from 1 with Korean as the first
  // language, else from 5), "B_%02d" from 1 in the comfortable one.
  std::string soundKeyAtIndexPath(const IndexPath &ip) const;

  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  Ref<View> tableView_viewForHeaderInSection(const Ref<TableView> &, long section) override;
  double tableView_heightForHeaderInSection(const Ref<TableView> &, long) override { return 40; }
  double tableView_heightForFooterInSection(const Ref<TableView> &, long) override { return 20; }
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  bool tableView_canEditRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return false; }
  bool tableView_canMoveRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return false; }
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;

  const std::string &strCheckedKey() const { return strCheckedKey_; }
  const IndexPath &lastIndexPath() const { return lastIndexPath_; }

private:
  void load(const Ref<TableView> &table, const Value &dictionary, char mode);
  Value dataDic_;
  std::string strCheckedKey_;
  IndexPath lastIndexPath_ = IndexPath::none();
};
