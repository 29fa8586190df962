// The directory's genre lists: the primary genres (with "Top Stations" on top), the secondary
// genres of one primary genre, and, in a third mode, the country names of the maker's text
// lists. A row opens the next list; the stations of a genre open in RadioChannelSelectViewController.
// While the list waits for its reply it shows one loading row; when the build has no address for
// the list's server, one row says at once that the list is not available.
#pragma once

#include "Classes/radio/RadioDataManager.h"
#include "Classes/settings/RadioChannelViewController.h"
#include "Platform/ui/TableView.h"

class RadioChannelListViewController : public RadioChannelViewController,
                                       public TableViewDataSource,
                                       public TableViewDelegate,
                                       public RadioDataManagerDelegate {
public:
  static constexpr const char *kTopStationsRow = "Top Stations";
  static constexpr double kFirstRequestDelay = 0.5;
  // An empty country list is asked for again, a few times, while the screen stays.
  static constexpr double kCountryRetryDelay = 2.0;
  static constexpr int kCountryRetries = 3;

  ~RadioChannelListViewController() override;

  void initShoutGenreWithTitle(const std::string &title);
  void initShoutSecGenreWithTitle_withID(const std::string &name, const std::string &genreID);
  void initCountryWithTitle(const std::string &title);
  void makeUpPopToViewController(const Ref<ViewController> &vc) { popToViewController_ = vc; }

  void loadView() override;
  void makeUpDataTableView();
  void createData();
  void radioDataManagerGetShoutcastData(const Value &data) override;
  void radioDataManagerGetCountryData(const Value &data) override;
  void homeBarButtonPressed(const Ref<Object> &sender) override;
  bool respondsToSelector(const std::string &selector) const override;

  long tableView_numberOfRowsInSection(const Ref<TableView> &table, long section) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;

  Ref<RadioDataManager> dataManager() const { return dataManager_; }
  const std::string &secGenreParentID() const { return secGenreParentID_; }
  Ref<ViewController> popToViewController() const { return popToViewController_.lock(); }

  // The maker's app-data address of a text list: "<AppDataServerURL>/radio/<file>" ("" when the
  // server is not configured).
  static std::string appDataAddressWithFile(const std::string &file);

private:
  void releaseDataManager();
  // The request address of the mode, "" when the build gives no server for it.
  std::string listAddress() const;

  Ref<RadioDataManager> dataManager_;
  std::string secGenreParentID_;
  Weak<ViewController> popToViewController_;
  int countryRetries_ = 0;
  std::string unavailableText_;
};
