// The theme list: one 210-point row per downloadable theme (ThemeCell_Land), filled from
// ThemeDataManager behind a "Loading..." overlay. A row downloads its theme's pack or makes it the
// current theme; the main screen is told through the setting "stateChangedThemeID" and rebuilds
// itself the next time it comes on screen. Tapping the second theme's picture opens its preview
// pages.
#pragma once

#include "Classes/more/themes/ThemeCommonCell.h"
#include "Classes/more/themes/ThemeDataManager.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/ViewController.h"

class ImageView;

class ThemeViewController : public ViewController,
                            public TableViewDataSource,
                            public TableViewDelegate,
                            public ThemeDataManagerDelegate,
                            public ThemeCommonCellDelegate {
public:
  static constexpr double kRowHeight = 210;
  static constexpr const char *kThemeLayoutCellIdentifier = "ThemeCellIdentifier";
  static constexpr const char *kDefaultCellIdentifier = "BaseCellIdentifier";

  ~ThemeViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidUnload() override;
  void createThemeSubviews();
  void doInitialize();

  void completedCreateThemeDataWithArray(const Value &rows) override;
  void themeCellForPreviewThemeID_withTitle(const std::string &themeID, const std::string &title) override;
  void themeCellForRefreshTableView() override;
  Ref<TableViewCell> getThemeCellWithTableView_indexPath(const Ref<TableView> &tableView,
                                                         const IndexPath &indexPath);

  void backBtnPressed();
  void popThemeViewController();

  long numberOfSectionsInTableView(const Ref<TableView> &) override { return 1; }
  long tableView_numberOfRowsInSection(const Ref<TableView> &tableView, long section) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override {
    return kRowHeight;
  }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                     const IndexPath &indexPath) override;

  Ref<TableView> themeTableView() const { return themeTableView_; }
  const Value &dataArray() const { return dataArray_; }
  Ref<ThemeDataManager> dataManager() const { return dataManager_; }

private:
  // Lets go of the list manager; nothing of it reaches this screen afterwards.
  void releaseDataManager();
  Ref<ImageView> backgroundView_;
  Ref<TableView> themeTableView_;
  Value dataArray_;
  Ref<ThemeDataManager> dataManager_;
};
