// The channels entered by hand: RadioAddChannelViewController lists them (a tap plays one; in
// edit mode a tap opens it for changing and the delete control removes it) above the row that
// adds one; RadioAddChannelSubViewController is the form with a name and an address.
//
// Only addresses with a scheme the radio plays ("http", "https", "mms", "rtsp") are saved or
// played; others get a notice instead.
#pragma once

#include "Classes/settings/RadioChannelViewController.h"
#include "Classes/settings/TextFieldCell.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/TableView.h"

#include <vector>

class BarButtonItem;
class ManagedObject;

class RadioAddChannelViewController : public RadioChannelViewController,
                                      public TableViewDataSource,
                                      public TableViewDelegate {
public:
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void reloadManualRadioData();
  void createRightEditButton();
  void editBarButtonPressed(const Ref<Object> &sender);

  long numberOfSectionsInTableView(const Ref<TableView> &) override { return 1; }
  long tableView_numberOfRowsInSection(const Ref<TableView> &table, long section) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;
  TableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(const Ref<TableView> &table,
                                                                    const IndexPath &ip) override;
  bool tableView_canMoveRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return false; }
  void tableView_commitEditingStyle_forRowAtIndexPath(const Ref<TableView> &table,
                                                      TableViewCellEditingStyle style,
                                                      const IndexPath &ip) override;
  bool respondsToSelector(const std::string &selector) const override;

  // Whether the radio plays an address of this scheme (a channel entered by hand, or its
  // favourite): "http", "https", "mms" or "rtsp", in any case.
  static bool isPlayableChannelAddress(const std::string &address);
  // The notice for an address the radio does not play.
  static void showUnplayableAddressAlert();

  const std::vector<Ref<ManagedObject>> &manualRows() const { return manualRows_; }
  Ref<BarButtonItem> editBarButton() const { return editBarButton_; }
  const std::string &currentPlayingID() const { return currentPlayingID_; }
  const IndexPath &playedIndexPath() const { return playedIndexPath_; }

private:
  void setEditingMode(bool editing);
  IndexPath addRow() const { return IndexPath::indexPathForRow_inSection(long(manualRows_.size()), 0); }

  std::vector<Ref<ManagedObject>> manualRows_;
  Ref<BarButtonItem> editBarButton_;
  std::string currentPlayingID_;
  IndexPath playedIndexPath_ = IndexPath::none();
};

class RadioAddChannelSubViewController : public RadioChannelViewController,
                                         public TableViewDataSource,
                                         public TableViewDelegate,
                                         public TextFieldCellDelegate,
                                         public AlertViewDelegate {
public:
  static constexpr char kNewChannel = 'a';
  static constexpr char kChangedChannel = 'b';

  void initWithNewData();
  void initWithModifyData(const std::string &uid);
  void loadView() override;
  void createNavRightButton();
  void saveBarButtonPressed(const Ref<Object> &sender);
  // Saves the form; false when nothing was saved (an empty value, an address the radio does
  // not play).
  bool savedAddChannel();
  void backBtnPressed(const Ref<Object> &sender) override;
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;
  void textFieldCellIsInputtedText_withIndexPath(const std::string &value, const IndexPath &ip) override;

  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override { return 2; }
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;

  char currentView() const { return currentView_; }
  Ref<ManagedObject> db_Manual() const { return db_Manual_; }
  bool isSavedData() const { return isSavedData_; }
  Ref<BarButtonItem> saveBarButton() const { return saveBarButton_; }
  Ref<TextFieldCell> nameCell() const { return nameCell_; }
  Ref<TextFieldCell> addressCell() const { return addressCell_; }

private:
  void popForm();

  char currentView_ = kNewChannel;
  Ref<ManagedObject> db_Manual_;
  bool isSavedData_ = false;
  bool nameTookKeyboard_ = false;
  Ref<BarButtonItem> saveBarButton_;
  Ref<TextFieldCell> nameCell_, addressCell_;
};
