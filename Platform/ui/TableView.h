// A table view: sections of rows in a scroll view. Rows come from a data source; cells are
// made for the rows in view (from the frame, the content offset and the row heights) and reused
// by identifier. Supports selection, check marks (through the cells' accessories), editing with
// delete and reorder controls, swipe-to-delete, and row/section updates checked for
// consistency: an update the data source's counts do not agree with throws TableViewUpdateError.
#pragma once

#include "Platform/ui/ScrollView.h"
#include "Platform/ui/TableViewCell.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class TableView;

struct IndexPath {
  long section = 0;
  long row = 0;
  static IndexPath indexPathForRow_inSection(long row, long section) { return {section, row}; }
  // "No index path" (a delegate refusing a selection).
  static IndexPath none() { return {-1, -1}; }
  bool isNone() const { return section < 0 || row < 0; }
  bool operator==(const IndexPath &o) const { return section == o.section && row == o.row; }
  bool operator!=(const IndexPath &o) const { return !(*this == o); }
  bool operator<(const IndexPath &o) const {
    return section != o.section ? section < o.section : row < o.row;
  }
};

enum class TableViewStyle { Plain = 0, Grouped };
enum class TableViewScrollPosition { None = 0, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade = 0, Right, Left, Top, Bottom, None, Middle };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine, SingleLineEtched };

// An insert, delete or move whose row counts do not add up with the data source's (a fault of
// the screen's code). The table has shown the data source's rows again when this is thrown.
class TableViewUpdateError : public std::logic_error {
public:
  using std::logic_error::logic_error;
};

// Required: rows and cells. The others have the platform's defaults.
//
// Like the platform, the table asks respondsToSelector of the data source's Object for two
// optional operations: rows can be moved (reorder controls while editing) only when it answers
// "tableView:moveRowAtIndexPath:toIndexPath:", and a swipe across a row offers "Delete" only when
// it answers "tableView:commitEditingStyle:forRowAtIndexPath:" (and the row can be edited with
// the delete style).
class TableViewDataSource {
public:
  virtual ~TableViewDataSource() = default;
  virtual long tableView_numberOfRowsInSection(const Ref<TableView> &tableView, long section) = 0;
  virtual Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                             const IndexPath &indexPath) = 0;
  virtual long numberOfSectionsInTableView(const Ref<TableView> &) { return 1; }
  virtual std::string tableView_titleForHeaderInSection(const Ref<TableView> &, long) { return ""; }
  virtual std::string tableView_titleForFooterInSection(const Ref<TableView> &, long) { return ""; }
  virtual bool tableView_canEditRowAtIndexPath(const Ref<TableView> &, const IndexPath &) { return true; }
  // Default: rows move when the data source answers respondsToSelector for
  // "tableView:moveRowAtIndexPath:toIndexPath:".
  virtual bool tableView_canMoveRowAtIndexPath(const Ref<TableView> &, const IndexPath &);
  virtual void tableView_commitEditingStyle_forRowAtIndexPath(const Ref<TableView> &,
                                                              TableViewCellEditingStyle, const IndexPath &) {}
  virtual void tableView_moveRowAtIndexPath_toIndexPath(const Ref<TableView> &, const IndexPath &,
                                                        const IndexPath &) {}
  virtual std::vector<std::string> sectionIndexTitlesForTableView(const Ref<TableView> &) { return {}; }
};

// Every operation is optional; the defaults give the table's own values.
class TableViewDelegate : public ScrollViewDelegate {
public:
  // Defaults: the table's rowHeight; -1 for headers and footers means the table's own.
  virtual double tableView_heightForRowAtIndexPath(const Ref<TableView> &tableView,
                                                   const IndexPath &indexPath);
  virtual double tableView_heightForHeaderInSection(const Ref<TableView> &, long) { return -1; }
  virtual double tableView_heightForFooterInSection(const Ref<TableView> &, long) { return -1; }
  virtual Ref<View> tableView_viewForHeaderInSection(const Ref<TableView> &, long) { return nullptr; }
  virtual Ref<View> tableView_viewForFooterInSection(const Ref<TableView> &, long) { return nullptr; }
  virtual void tableView_willDisplayCell_forRowAtIndexPath(const Ref<TableView> &, const Ref<TableViewCell> &,
                                                           const IndexPath &) {}
  // Return the row to select (the same by default) or IndexPath::none() to refuse.
  virtual IndexPath tableView_willSelectRowAtIndexPath(const Ref<TableView> &, const IndexPath &ip) {
    return ip;
  }
  virtual void tableView_didSelectRowAtIndexPath(const Ref<TableView> &, const IndexPath &) {}
  virtual void tableView_didDeselectRowAtIndexPath(const Ref<TableView> &, const IndexPath &) {}
  virtual void tableView_accessoryButtonTappedForRowWithIndexPath(const Ref<TableView> &, const IndexPath &) {
  }
  virtual TableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(const Ref<TableView> &,
                                                                            const IndexPath &) {
    return TableViewCellEditingStyle::Delete;
  }
  virtual std::string tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(const Ref<TableView> &,
                                                                                  const IndexPath &) {
    return "Delete";
  }
  virtual bool tableView_shouldIndentWhileEditingRowAtIndexPath(const Ref<TableView> &, const IndexPath &) {
    return true;
  }
  virtual IndexPath tableView_targetIndexPathForMoveFromRowAtIndexPath_toProposedIndexPath(
      const Ref<TableView> &, const IndexPath &, const IndexPath &proposed) {
    return proposed;
  }
};

class TableView : public ScrollView {
public:
  void initWithFrame_style(const Rect &frame, TableViewStyle style);
  void initWithFrame(const Rect &frame) override { initWithFrame_style(frame, TableViewStyle::Plain); }
  TableViewStyle style() const { return style_; }

  Ref<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const Ref<TableViewDataSource> &d) { dataSource_ = d; }
  Ref<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
  // Also the scroll view's delegate.
  void setDelegate(const Ref<TableViewDelegate> &d);

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h) { rowHeight_ = h; }
  void setSeparatorStyle(TableViewCellSeparatorStyle s) { separatorStyle_ = s; }
  void setSeparatorColor(const Color &c) { separatorColor_ = c; }
  void setTableHeaderView(const Ref<View> &v);
  void setTableFooterView(const Ref<View> &v);
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool b) { allowsSelection_ = b; }
  bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
  void setAllowsSelectionDuringEditing(bool b) { allowsSelectionDuringEditing_ = b; }

  // Data.
  void reloadData();
  long numberOfSections() const { return long(rowCounts_.size()); }
  long numberOfRowsInSection(long section) const;
  // The cell shown for a row (null when the row is not in view).
  Ref<TableViewCell> cellForRowAtIndexPath(const IndexPath &ip) const;
  Ref<TableViewCell> dequeueReusableCellWithIdentifier(const std::string &identifier);
  std::vector<Ref<TableViewCell>> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  IndexPath indexPathForCell(const TableViewCell *cell) const;
  IndexPath indexPathForRowAtPoint(Point p) const;
  Rect rectForRowAtIndexPath(const IndexPath &ip) const;
  Rect rectForSection(long section) const;
  Rect rectForHeaderInSection(long section) const;
  void scrollToRowAtIndexPath_atScrollPosition_animated(const IndexPath &ip, TableViewScrollPosition pos,
                                                        bool animated);

  // Selection.
  IndexPath indexPathForSelectedRow() const { return selected_; }
  void selectRowAtIndexPath_animated_scrollPosition(const IndexPath &ip, bool animated,
                                                    TableViewScrollPosition pos);
  void deselectRowAtIndexPath_animated(const IndexPath &ip, bool animated);
  // What a tap on a row does (the console's tap on a cell comes through touches).
  void userSelectRow_(const IndexPath &ip);
  // What a swipe across a row does: shows its "Delete" button when the row can be deleted that
  // way (see TableViewDataSource). Returns whether it did.
  bool userSwipeRow_(const IndexPath &ip);
  // Whether a swipe across the row would offer "Delete".
  bool canSwipeToDeleteRow(const IndexPath &ip);

  // Editing.
  bool isEditing() const { return editing_; }
  void setEditing(bool e) { setEditing_animated(e, false); }
  void setEditing_animated(bool editing, bool animated);

  // Updates. Between beginUpdates and endUpdates the changes are checked together against the
  // data source's new counts, as the platform checks them: each section's rows after the update
  // must be its rows before, plus the rows inserted and moved in, minus those deleted and moved
  // out; the sections likewise; deleted rows must have existed and inserted rows must exist
  // afterwards. A change that fails the check is logged, the table shows the data source's rows
  // again, and TableViewUpdateError is thrown.
  void beginUpdates();
  void endUpdates();
  void insertRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath> &ips, TableViewRowAnimation a);
  void deleteRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath> &ips, TableViewRowAnimation a);
  void insertSections_withRowAnimation(const std::vector<long> &sections, TableViewRowAnimation a);
  void moveRowAtIndexPath_toIndexPath(const IndexPath &from, const IndexPath &to);

  void layoutSubviews() override;
  void touchesBegan(const TouchSet &touches, const Event *event) override;
  void touchesMoved(const TouchSet &touches, const Event *event) override;
  void touchesEnded(const TouchSet &touches, const Event *event) override;
  void touchesCancelled(const TouchSet &touches, const Event *event) override;
  // Drags: vertical ones scroll, horizontal ones across a row swipe it (swipe-to-delete).
  bool acceptsDrag_() const override { return true; }
  bool handleDrag_(TouchPhase phase, Point windowPoint) override;

protected:
  void didScroll() override;

private:
  struct SectionGeometry {
    double top = 0, headerHeight = 0, footerHeight = 0;
    std::vector<double> rowTops, rowHeights;
    double bottom = 0;
  };
  void computeGeometry();
  static size_t firstRowEndingBelow(const SectionGeometry &g, double y);
  void layoutCells();
  void enqueue(const Ref<TableViewCell> &cell);
  Ref<TableViewCell> makeCell(const IndexPath &ip);
  void configureEditing(const Ref<TableViewCell> &cell, const IndexPath &ip);
  void applyUpdate();
  std::string checkUpdate(const std::vector<long> &after) const;
  void reorderDrag(const Ref<TableViewCell> &cell, TouchPhase phase, Point windowPoint);
  IndexPath proposedMoveDestination(const IndexPath &from, double y) const;
  void showDeleteConfirmation(const Ref<TableViewCell> &cell);
  void hideDeleteConfirmation();
  Ref<View> headerViewFor(long section, bool footer);
  double headerHeightFor(long section, bool footer);

  TableViewStyle style_ = TableViewStyle::Plain;
  Weak<TableViewDataSource> dataSource_;
  Weak<TableViewDelegate> tableDelegate_;
  double rowHeight_ = 44, sectionHeaderHeight_ = 22, sectionFooterHeight_ = 22;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  Color separatorColor_ = Color::rgba(0.88, 0.88, 0.88, 1);
  Ref<View> tableHeaderView_, tableFooterView_;
  bool allowsSelection_ = true, allowsSelectionDuringEditing_ = false;
  bool loaded_ = false;
  bool editing_ = false;
  std::vector<long> rowCounts_;
  std::vector<SectionGeometry> geometry_;
  std::map<IndexPath, Ref<TableViewCell>> visible_;
  std::map<std::string, std::vector<Ref<TableViewCell>>> reusePool_;
  std::map<long, Ref<View>> headerViews_, footerViews_;
  IndexPath selected_ = IndexPath::none();
  IndexPath touched_ = IndexPath::none();
  IndexPath confirming_ = IndexPath::none();
  int updateDepth_ = 0;
  struct PendingUpdate {
    std::vector<long> countsBefore;
    std::vector<IndexPath> insertedRows, deletedRows; // inserted: new positions; deleted: old
    std::vector<std::pair<IndexPath, IndexPath>> movedRows;
    std::vector<long> insertedSections, deletedSections;
  } update_;
  // A drag across the table: not yet known, a scroll, or a swipe across a row.
  enum class DragKind { Undecided, Scroll, Swipe } dragKind_ = DragKind::Undecided;
  Point dragStartWindow_;
  // The row being moved by its reorder control, the cell and where it was grabbed.
  IndexPath moving_ = IndexPath::none();
  Ref<TableViewCell> movingCell_;
  double moveGrab_ = 0;
};
