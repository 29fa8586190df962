// A settings screen with one grouped table on the dark background (the preference screens of
// the more menu build on it).
#pragma once

#include "Platform/ui/ViewController.h"

class TableView;

class BaseViewController : public ViewController {
public:
  // The standard view, createBackgroundView, then the navigation bar's black style.
  void loadView() override;
  // The background picture, (0, 0, picture width, 416).
  virtual void createBackgroundView();
  // A new grouped table (0, 0, 320, 372) in place of a former one; delegate and data source are
  // the subclass's.
  virtual void createTableView();
  // A bordered "ALARMSET_NAVIBARBUTTON_CONFIRM" button as right item, sending confirmBtnPressed:.
  void setNavRightDisMissButton();
  // Click, the status bar hidden, the modal screen that the navigation controller presents
  // dismissed (animated).
  virtual void confirmBtnPressed(const Ref<Object> &sender);

  Ref<TableView> dataTableView() const { return dataTableView_; }

protected:
  Ref<TableView> dataTableView_;
};
