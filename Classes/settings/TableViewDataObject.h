// The sound-source lists of the alarm and sleep-timer sound screens (and the favourites of the
// radio screen): each is a table data source and delegate derived from TableViewDataObject,
// made on the screen's table for one tab and released when the tab changes. A mode character
// tells whom it edits: 'a' the alarm dictionary, 'b' the sleep-timer dictionary, 'c' nothing
// (the radio screen plays). The screen owns the object; the object holds the table and the
// navigation controller without owning them.
//
// Section lists: arrays of {"title": localised header text ("" for no header), "data": the
// rows (an array, or for the built-in sounds a dictionary from sound key to description)}.
#pragma once

#include "Platform/base/Value.h"
#include "Platform/ui/TableView.h"

class BarButtonItem;
class NavigationController;

class TableViewDataObject : public Object, public TableViewDataSource, public TableViewDelegate {
public:
  static constexpr char kAlarmMode = 'a';
  static constexpr char kTimerMode = 'b';
  static constexpr char kRadioMode = 'c';

  // Keeps the navigation controller when none is kept yet; a later call changes nothing.
  virtual void makeUpOnNavController(const Ref<NavigationController> &nav);
  // With sections and no Edit button yet: a bordered "ADDALARMSOUND_NAVIBAR_RIGHTBUTTON_EDIT"
  // button sending editBarButtonPressed: as the right button of the visible screen.
  virtual void createNavRightEditBtn();
  // Clears that right button (the kept editBarButton stays).
  void removeNavRightEditBtn();
  // The click; subclasses add their edit behaviour after it.
  virtual void editBarButtonPressed(const Ref<Object> &sender);
  // A clear view 320 x 40 (0 high for an empty text) with the text in white Helvetica 16 at
  // (15, 5), 280 wide.
  static Ref<View> createTableViewHeaderWithTitle(const std::string &text);

  Ref<NavigationController> onNavController() const { return onNavController_.lock(); }
  const Value &dataArray() const { return dataArray_; }
  Ref<TableView> dataTableView() const { return dataTableView_.lock(); }
  char currentViewMode() const { return currentViewMode_; }
  // Whether a tapped sound is previewed: not on the sleep-timer sound screen while the timer
  // plays (the timer takes the new sound when its tab shows again; both would sound at once).
  bool previewsChoice() const;
  void setCurrentViewMode(char m) { currentViewMode_ = m; }
  Ref<BarButtonItem> editBarButton() const { return editBarButton_; }

  // Sections of the section list.
  long numberOfSectionsInTableView(const Ref<TableView> &) override { return long(dataArray_.count()); }
  long tableView_numberOfRowsInSection(const Ref<TableView> &, long section) override;

protected:
  // The object becomes the table's data source and delegate, in the mode.
  void attachToTable(const Ref<TableView> &table, char mode);
  // The right button of the navigation controller's visible screen.
  void setVisibleRightButton(const Ref<BarButtonItem> &button);
  // The Edit button's title, when there is one.
  void setEditButtonTitle(const std::string &title);
  // The rows of a section.
  Value sectionData(long section) const { return dataArray_.at(size_t(section)).get("data"); }

  Weak<NavigationController> onNavController_;
  Value dataArray_ = Value::array();
  Ref<BarButtonItem> editBarButton_;
  Weak<TableView> dataTableView_;
  char currentViewMode_ = kAlarmMode;
};
