// The single-choice screens. SelectViewController is the pattern the delivery choice screens
// build on: rows from dataArray (a subclass fills it in makeUpData, or the opener gives it), each
// row standing for "<strKeyPreFix>_<row>"; the row of strSelectedKey carries the mark, a tap moves
// it. Nothing is stored. No menu opens it as it stands, nor the other generic screen below.
//
// MoreCommonSelectViewController: rows from valueArray, the row currentSelectedIndex marked, a
// tap moves the mark. Style 0 is titled for running on battery, style 1 for charging, other
// styles have no title. Nothing is stored.
#pragma once

#include "Platform/base/Value.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/ViewController.h"

class ImageView;
class SelectCell;

class SelectViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
  // The background, the table, then makeUpData.
  void loadView() override;
  // Nothing here; a subclass fills dataArray.
  virtual void makeUpData() {}
  void setNavTitleText(const std::string &text);
  void setNavLeftBackButtonItem(const std::string &text);
  // Pops the screen (without a click).
  virtual void backBtnPressed();

  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  double tableView_heightForHeaderInSection(const Ref<TableView> &, long) override { return 0; }
  double tableView_heightForFooterInSection(const Ref<TableView> &, long) override { return 0; }
  Ref<View> tableView_viewForFooterInSection(const Ref<TableView> &, long) override;
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                     const IndexPath &indexPath) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                         const IndexPath &indexPath) override;

  const Value &dataArray() const { return dataArray_; }
  void setDataArray(const Value &rows) { dataArray_ = rows; }
  const std::string &strKeyPreFix() const { return strKeyPreFix_; }
  void setStrKeyPreFix(const std::string &s) { strKeyPreFix_ = s; }
  const std::string &strSelectedKey() const { return strSelectedKey_; }
  void setStrSelectedKey(const std::string &s) { strSelectedKey_ = s; }
  const IndexPath &selectIndexPath() const { return selectIndexPath_; }
  Ref<TableView> dataTableView() const { return dataTableView_; }

  // A reused or new SelectCell of the screens' reuse identifier.
  static Ref<SelectCell> selectCell(const Ref<TableView> &table);
  // The row shows the mark when its key is the selection; the marked row is noted.
  static void markSelectionCell(const Ref<SelectCell> &cell, const IndexPath &ip,
                                const std::string &selectedKey, IndexPath &marked);
  // A tap's check-mark step: when the row is not the marked one, its key becomes the selection
  // and the mark moves there.
  static void moveSelectionMark(const Ref<TableView> &table, const IndexPath &tapped, IndexPath &marked,
                                std::string &selectedKey);

protected:
  // The background picture (its own width, 416 high).
  virtual void createBackgroundView();
  Value dataArray_ = Value::array();
  std::string strKeyPreFix_, strSelectedKey_;
  IndexPath selectIndexPath_ = IndexPath::none();
  Ref<TableView> dataTableView_;
};

class MoreCommonSelectViewController : public ViewController,
                                       public TableViewDataSource,
                                       public TableViewDelegate {
public:
  void initWithMoreCommonSelect_currentIndex(int style, unsigned index);
  void viewDidLoad() override;
  void viewDidUnload() override;
  void backButtonPressed();
  void releaseSubviews();
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override;

  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                     const IndexPath &indexPath) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                         const IndexPath &indexPath) override;

  void setValueArray(const Value &values) { valueArray_ = values; }
  const std::string &strNavTitle() const { return strNavTitle_; }
  unsigned currentSelectedIndex() const { return currentSelectedIndex_; }
  Ref<TableView> dataTableView() const { return dataTableView_; }

private:
  Ref<TableView> dataTableView_;
  Ref<ImageView> bgImageView_;
  Value valueArray_ = Value::array();
  std::string strNavTitle_;
  int currentViewStyle_ = 0;
  unsigned currentSelectedIndex_ = 0;
};
