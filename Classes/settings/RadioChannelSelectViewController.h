// The station lists: the stations of one directory genre, the directory's top stations, or
// the stations of one country from the maker's text lists. A tap plays the station; the rows
// carry the play mark of the channel last started and the favourite star.
//
// RadioChannelSearchViewController, beside it, is a full-screen directory station search.
#pragma once

#include "Classes/radio/RadioDataManager.h"
#include "Classes/settings/RadioChannelViewController.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/TableView.h"

// Declares two screens that share the base's table, banner and dataArray_ but ask for their data
// differently. RadioChannelSelectViewController needs one of its init methods called before its
// view loads, since the mode set there decides the layout, the request and how a row is played.
// RadioChannelSearchViewController has no mode and waits for a typed word. Both are their own
// table data source and delegate, and both hold a RadioDataManager from request to reply.
class Button;

class RadioChannelSelectViewController : public RadioChannelViewController,
                                         public TableViewDataSource,
                                         public TableViewDelegate,
                                         public RadioDataManagerDelegate {
public:
  // Seconds from loadView to the first createData.
  static constexpr double kFirstRequestDelay = 0.5;

  // Detaches from a request that is still running.
  ~RadioChannelSelectViewController() override;

  void initShoutcastWithTitle_withID(const std::string &name, const std::string &genreID);
  void initShoutcastTopStationWithTitle(const std::string &title);
  void initCountryWithTitle(const std::string &country);
  void makeUpPopToViewController(const Ref<ViewController> &vc) { popToViewController_ = vc; }

  void loadView() override;
  void makeUpDataTableView();
  // Sends the request of the current mode, unless one is already under way.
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

  // A row's play address: the tune-in playlist with the station's id in the directory modes,
  // the channel's url in the country mode.
  std::string playAddressOfRow(const Value &row) const;

  Ref<RadioDataManager> dataManager() const { return dataManager_; }
  const std::string &strDataID() const { return strDataID_; }
  const std::string &strID() const { return strID_; }
  const std::string &currentPlayingID() const { return currentPlayingID_; }
  const IndexPath &playedIndexPath() const { return playedIndexPath_; }
  bool isCompletedLoading() const { return isCompletedLoading_; }

private:
  void releaseDataManager();
  // Country lists differ from directory lists in having no banner, no search bar and no station
  // ids, and in playing the row's own url.
  bool isCountryMode() const { return currentViewMode_ == "selectCountry"; }

  // Set from createData until the reply, so it also serves as the sign that a request is running.
  Ref<RadioDataManager> dataManager_;
  // The screen's title; in the genre and country modes also the key of the request.
  std::string strDataID_;
  // The genre's id; cleared for the top stations and left untouched by the country mode.
  std::string strID_;
  // Holds a play address despite its name: a copy of the "currentRadioURL" default, taken in
  // loadView and again after each tap.
  std::string currentPlayingID_;
  // The row that carries the play mark, handed to showMarks and movePlayMark so that the mark can
  // leave the old row when another is tapped.
  IndexPath playedIndexPath_ = IndexPath::none();
  // Tells the two kinds of empty list apart: false means still loading, true means the reply
  // brought no stations.
  bool isCompletedLoading_ = false;
  Weak<ViewController> popToViewController_;
};

// Uses its own bar instead of the base's header bar and overlay, which it never creates. It is the
// delegate of the alert for too short a word, so that it can reopen the keyboard afterwards.
class RadioChannelSearchViewController : public RadioChannelViewController,
                                         public TableViewDataSource,
                                         public TableViewDelegate,
                                         public RadioDataManagerDelegate,
                                         public AlertViewDelegate {
public:
  // Marks the short-word alert; alertView_willDismissWithButtonIndex ignores alerts with another
  // tag.
  static constexpr long kShortWordAlertTag = 3333;

  ~RadioChannelSearchViewController() override;
  void loadView() override;
  void viewDidAppear(bool animated) override;
  void willAnimateRotationToInterfaceOrientation_duration(InterfaceOrientation o, double duration) override;
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override;

  // Its own search bar: editing dims the list, the search button asks the directory.
  void searchBarTextDidBeginEditing(const Ref<SearchBar> &bar) override;
  void searchBarSearchButtonClicked(const Ref<SearchBar> &bar) override;
  // Must override the base, which answers false and opens the overlay instead; without this the
  // bar could not be typed in.
  bool searchBarShouldBeginEditing(const Ref<SearchBar> &) override { return true; }
  // Leaves editing without asking the directory; the search button calls it first and then sends
  // its request.
  void endSearching();
  void radioDataManagerGetShoutcastData(const Value &data) override;
  bool respondsToSelector(const std::string &selector) const override;
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;

  long tableView_numberOfRowsInSection(const Ref<TableView> &table, long section) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;

  Ref<SearchBar> channelSearchBar() const { return channelSearchBar_; }
  Ref<Button> dimmingButton() const { return dimmingButton_; }
  Ref<RadioDataManager> dataManager() const { return dataManager_; }
  bool isSearching() const { return isSearching_; }
  bool isCompletedLoading() const { return isCompletedLoading_; }

private:
  void layOutForOrientation(InterfaceOrientation o);

  Ref<SearchBar> channelSearchBar_;
  Ref<Button> dimmingButton_;
  // Replaced by each accepted search and dropped when the reply arrives.
  Ref<RadioDataManager> dataManager_;
  // True from the start of editing until endSearching.
  bool isSearching_ = false;
  // Goes back to false with each new search; while false, an empty list shows no row at all.
  bool isCompletedLoading_ = false;
  // Used up by the first viewDidAppear, which opens the keyboard.
  bool isInitailLoading_ = true;
  std::string currentPlayingID_;
  // Reset with every reply, since it is only valid for the results it was set on.
  IndexPath playedIndexPath_ = IndexPath::none();
};
