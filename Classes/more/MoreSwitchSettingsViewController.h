// What the screen-lock and iCloud screens share: a switch row that, while on, opens a second
// section of two choice rows; black bar, back button, dark background, grouped table. The
// subclass says what the switch and the choices mean.
#pragma once

#include "Classes/settings/OnOffBaseCell.h"
#include "Platform/base/Value.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/ViewController.h"

class ImageView;
class MoreSelectCell;

class MoreSwitchSettingsViewController : public ViewController,
                                         public TableViewDataSource,
                                         public TableViewDelegate,
                                         public OnOffBaseCellDelegate {
public:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidUnload() override;
  void backButtonPressed();
  void releaseSubviews();

  long numberOfSectionsInTableView(const Ref<TableView> &) override { return isSwitchOn() ? 2 : 1; }
  long tableView_numberOfRowsInSection(const Ref<TableView> &, long section) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                     const IndexPath &indexPath) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                         const IndexPath &indexPath) override;

  Ref<TableView> dataTableView() const { return dataTableView_; }
  const Value &dataArray() const { return dataArray_; }

protected:
  // The subclass's parts.
  virtual std::string titleKey() const = 0;
  virtual Value dataList() const = 0;
  // Reads the stored values into the screen (at every view load).
  virtual void loadSettings() = 0;
  virtual bool isSwitchOn() const = 0;
  virtual const char *switchCellIdentifier() const = 0;
  virtual const char *choiceCellIdentifier() const = 0;
  // The mark of a choice row.
  virtual bool isChoiceChecked(long row) const = 0;
  // A tap on a choice row (after its deselection).
  virtual void didSelectChoice(const Ref<TableView> &tableView, long row) = 0;
  // A table footer, or null.
  virtual Ref<View> footerView() { return nullptr; }
  // The choice row's cell shown now (null when not in view).
  Ref<MoreSelectCell> choiceCell(long row) const;

  Ref<TableView> dataTableView_;
  Ref<ImageView> bgImageView_;
  Value dataArray_ = Value::array();
};
