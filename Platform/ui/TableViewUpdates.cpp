// The table view's updates: rows and sections inserted, deleted, reloaded and moved, checked
// together against the data source's new counts.
#include "Platform/ui/TableView.h"

#include "Platform/base/Log.h"

#include <algorithm>
#include <string>
#include <vector>

// Calls nest, and only the outermost one empties update_ and takes the row counts that the later
// check compares against. An insert inside an open batch goes from depth 1 to 2 and back to 1, so
// the batch's earlier entries stay.
void TableView::beginUpdates() {
  if (updateDepth_++ == 0) {
    update_ = PendingUpdate{};
    update_.countsBefore = rowCounts_;
  }
}

// Only the call that brings the depth back to 0 applies the batch; an unmatched call does nothing.
// The depth is already 0 when applyUpdate throws, so the next beginUpdates starts a fresh batch.
void TableView::endUpdates() {
  if (updateDepth_ == 0)
    return;
  if (--updateDepth_ == 0)
    applyUpdate();
}

// What is wrong with the pending update given the data source's counts after it ("" when it
// adds up). The messages follow the platform's wording, so a fault reads as it would there.
std::string TableView::checkUpdate(const std::vector<long> &after) const {
  const auto &u = update_;
  const auto &before = u.countsBefore;
  auto num = [](long v) { return std::to_string(v); };
  long beforeSections = long(before.size()), afterSections = long(after.size());
  // Flags instead of counts: a section listed twice is marked once and so counts once in nDeleted
  // or nInserted.
  std::vector<bool> deleted(size_t(beforeSections), false), inserted(size_t(afterSections), false);
  // Deletions use the section numbers from before the update, insertions those from after it. The
  // range test has to come before the flag is set, since the number is the index.
  for (long s : u.deletedSections) {
    if (s < 0 || s >= beforeSections)
      return "attempt to delete section " + num(s) + ", but there are only " + num(beforeSections) +
             " sections before the update";
    deleted[size_t(s)] = true;
  }
  for (long s : u.insertedSections) {
    if (s < 0 || s >= afterSections)
      return "attempt to insert section " + num(s) + " but there are only " + num(afterSections) +
             " sections after the update";
    inserted[size_t(s)] = true;
  }
  long nDeleted = long(std::count(deleted.begin(), deleted.end(), true));
  long nInserted = long(std::count(inserted.begin(), inserted.end(), true));
  // With 3 sections before, 1 deleted and 2 inserted, the data source must now report 4.
  if (afterSections != beforeSections - nDeleted + nInserted)
    return "Invalid update: invalid number of sections. The number of sections contained in the table view "
           "after the update (" +
           num(afterSections) +
           ") must be equal to the number of sections contained in the table view before "
           "the update (" +
           num(beforeSections) + "), plus or minus the number of sections inserted or deleted (" +
           num(nInserted) + " inserted, " + num(nDeleted) + " deleted).";
  // The section is tested before the row, so the short circuit keeps before[] from being read out
  // of range. The message repeats the section test for the same reason and gives 0 rows for an
  // unknown section.
  for (const auto &ip : u.deletedRows)
    if (ip.section < 0 || ip.section >= beforeSections || ip.row < 0 || ip.row >= before[size_t(ip.section)])
      return "attempt to delete row " + num(ip.row) + " from section " + num(ip.section) +
             " which only contains " +
             num(ip.section >= 0 && ip.section < beforeSections ? before[size_t(ip.section)] : 0) +
             " rows before the update";
  for (const auto &ip : u.insertedRows)
    if (ip.section < 0 || ip.section >= afterSections || ip.row < 0 || ip.row >= after[size_t(ip.section)])
      return "attempt to insert row " + num(ip.row) + " into section " + num(ip.section) +
             ", but there are only " +
             num(ip.section >= 0 && ip.section < afterSections ? after[size_t(ip.section)] : 0) +
             " rows in section " + num(ip.section) + " after the update";
  // The sections that stay pair up in order: the old ones not deleted with the new ones not
  // inserted.
  std::vector<long> oldKept, newKept;
  // For example, with 3 old sections and section 1 deleted, oldKept is {0, 2}; with 3 new ones and
  // section 0 inserted, newKept is {1, 2}. Old 0 is then compared with new 1, and old 2 with new
  // 2.
  for (long s = 0; s < beforeSections; ++s)
    if (!deleted[size_t(s)])
      oldKept.push_back(s);
  for (long s = 0; s < afterSections; ++s)
    if (!inserted[size_t(s)])
      newKept.push_back(s);
  // Both lists have the same length here, because the section totals were found to agree above.
  for (size_t i = 0; i < oldKept.size() && i < newKept.size(); ++i) {
    long o = oldKept[i], n = newKept[i];
    long ins = 0, del = 0, movedIn = 0, movedOut = 0;
    for (const auto &ip : u.insertedRows)
      ins += ip.section == n;
    for (const auto &ip : u.deletedRows)
      del += ip.section == o;
    // A move within one surviving section counts once out and once in, so it leaves the expected
    // total unchanged.
    for (const auto &[from, to] : u.movedRows) {
      movedOut += from.section == o;
      movedIn += to.section == n;
    }
    // A section of 5 rows with 2 inserted, 1 deleted and 1 moved out must now have 5 + 2 - 1 - 1 =
    // 5.
    if (after[size_t(n)] != before[size_t(o)] + ins - del + movedIn - movedOut)
      return "Invalid update: invalid number of rows in section " + num(n) +
             ". The number of rows contained in an existing section after the update (" +
             num(after[size_t(n)]) +
             ") must be equal to the number of rows contained in that section before the update (" +
             num(before[size_t(o)]) +
             "), plus or minus the number of rows inserted or deleted from that section (" + num(ins) +
             " inserted, " + num(del) +
             " deleted) and plus or minus the number of rows moved into or out of that "
             "section (" +
             num(movedIn) + " moved in, " + num(movedOut) + " moved out).";
  }
  return "";
}

// Asks the data source for its new counts, checks the batch against them, works out where the
// selection goes, and then reloads the whole table. Without a data source the new state is zero
// sections.
void TableView::applyUpdate() {
  Ref<TableView> me = self<TableView>();
  auto ds = dataSource();
  std::vector<long> after;
  if (ds) {
    long sections = std::max(0L, ds->numberOfSectionsInTableView(me));
    for (long s = 0; s < sections; ++s)
      after.push_back(std::max(0L, ds->tableView_numberOfRowsInSection(me, s)));
  }
  // The check needs update_ as it was gathered, so it runs before the reset below. A table that is
  // not loaded skips it.
  std::string fault = loaded_ ? checkUpdate(after) : "";
  // The selected row follows the rows inserted and deleted before it in its section.
  IndexPath sel = selected_;
  if (!sel.isNone()) {
    long row = sel.row;
    bool gone = false;
    // Deletions are compared with the original sel.row because their numbers are from before the
    // update. Insertions are compared with the already shifted row. With row 4 selected, deleting
    // row 1 gives 3, and inserting row 0 then gives 4 again.
    for (const auto &ip : update_.deletedRows) {
      if (ip.section == sel.section && ip.row == sel.row)
        gone = true;
      else if (ip.section == sel.section && ip.row < sel.row)
        --row;
    }
    for (const auto &ip : update_.insertedRows)
      if (ip.section == sel.section && ip.row <= row)
        ++row;
    // The row is only followed through inserted and deleted rows; any inserted or deleted section
    // or any moved row in the batch drops the selection.
    sel = gone || !update_.insertedSections.empty() || !update_.deletedSections.empty() ||
                  !update_.movedRows.empty()
              ? IndexPath::none()
              : IndexPath{sel.section, row};
  }
  update_ = PendingUpdate{};
  // Rows move: the cells shown are asked for again.
  reloadData();
  // The fault is raised after the reload and the reset, so a caller that catches it finds no
  // pending changes left over, but the selection is not put back.
  if (!fault.empty()) {
    Log::line("TableView: " + fault);
    throw TableViewUpdateError(fault);
  }
  // Set after reloadData, so this value is the one that stands. A row without a cell at the moment
  // keeps only the index.
  selected_ = sel;
  if (!selected_.isNone())
    if (auto c = cellForRowAtIndexPath(selected_))
      c->setSelected(true);
}

// Outside a batch the pair of calls makes this one update, checked and applied at once; inside one
// it only adds to the list. The animation argument is not used.
void TableView::insertRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath> &ips,
                                                        TableViewRowAnimation) {
  beginUpdates();
  update_.insertedRows.insert(update_.insertedRows.end(), ips.begin(), ips.end());
  endUpdates();
}

void TableView::deleteRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath> &ips,
                                                        TableViewRowAnimation) {
  beginUpdates();
  update_.deletedRows.insert(update_.deletedRows.end(), ips.begin(), ips.end());
  endUpdates();
}

void TableView::insertSections_withRowAnimation(const std::vector<long> &sections, TableViewRowAnimation) {
  beginUpdates();
  update_.insertedSections.insert(update_.insertedSections.end(), sections.begin(), sections.end());
  endUpdates();
}

// The check reads `from` in the numbering before the update and `to` in the numbering after it.
void TableView::moveRowAtIndexPath_toIndexPath(const IndexPath &from, const IndexPath &to) {
  beginUpdates();
  update_.movedRows.emplace_back(from, to);
  endUpdates();
}
