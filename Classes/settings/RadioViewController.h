// The radio screen that the main screen's channel button opens: the favourites, which play on
// a tap, above the rows that open the worldwide catalogue, the directory and the channels
// entered by hand. The favourites are loaded on every appearance (seeded from the directory on
// first use) and again after every merge of the cloud backup.
#pragma once

#include "Classes/radio/RadioDataManager.h"
#include "Classes/radio/iCloudControlTower.h"
#include "Platform/ui/ViewController.h"

class RadioTableViewDataObject;
class TableView;

class RadioViewController : public ViewController,
                            public RadioDataManagerDelegate,
                            public iCloudControlTowerDelegate {
public:
  ~RadioViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void createRadioBaseViews();
  void createBackgroundView();
  void setNavTitleText(const std::string &text);
  void setNavLeftBackButtonItem(const std::string &title);
  void createDataTableView(const Rect &frame);
  void createDataManager();
  void backBtnPressed(const Ref<Object> &sender);

  void radioDataManagerGetFavoriteListData(
      const std::optional<std::vector<Ref<ManagedObject>>> &favorites) override;
  void didFinishRefreshiCloudData() override;
  bool respondsToSelector(const std::string &selector) const override;

  Ref<RadioTableViewDataObject> radioTableViewObject() const { return radioTableViewObject_; }
  Ref<TableView> dataTableView() const { return dataTableView_; }
  Ref<RadioDataManager> dataManager() const { return dataManager_; }

private:
  void replaceDataManager();

  Ref<RadioTableViewDataObject> radioTableViewObject_;
  Ref<TableView> dataTableView_;
  Ref<RadioDataManager> dataManager_;
};
