// The worldwide catalogue screens: the root (countries, and the top 100 of all countries), a
// country (its states, or its channels, and its top 100) and a state (its channels, and the top
// 100 of its country). ChannelCommonViewController gives them the two tabs, the bar line, one
// table with a search bar in its header, the catalogue search overlay, the title, back and home
// buttons, and the rows: names that open the next screen, and channels that play on a tap.
#pragma once

#include "Classes/radio/ChannelDataManager.h"
#include "Classes/settings/ChannelSearchResultView.h"
#include "Platform/base/Value.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/SearchBar.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/ViewController.h"

class Button;
class ImageView;

class ChannelCommonViewController : public ViewController,
                                    public ChannelSearchResultDelegate,
                                    public SearchBarDelegate,
                                    public TableViewDataSource,
                                    public TableViewDelegate,
                                    public ChannelDataManagerDelegate,
                                    public AlertViewDelegate {
public:
  // The catalogue is still empty: the top 100 is asked again this much later, while the screen
  // stays.
  static constexpr double kTop100RetryDelay = 0.5;
  static constexpr long kEmptyTop100AlertTag = 9999;

  void initWithNavTitle(const std::string &title);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // A screen that has left its navigation stack asks nothing more of the catalogue.
  void viewDidDisappear(bool animated) override;
  void createChannelSubviews();
  void createNavigationRightButtonItem();
  void createNavigationLeftButtonItemWithText(const std::string &text);
  void createNavigationTitleViewWithText(const std::string &text);

  virtual void leftTabBtnPressed(const Ref<Object> &sender);
  virtual void rightTabBtnPressed(const Ref<Object> &sender);
  virtual void homeBarButtonPressed(const Ref<Object> &sender);
  virtual void backBtnPressed(const Ref<Object> &sender);

  bool searchBarShouldBeginEditing(const Ref<SearchBar> &bar) override;
  void showSearchBar();
  void hideSearchBar();
  void didHideAnimationStop();
  void didClickSearchResultViewBackgroundForHiding() override;
  Value getTargetSearchingData() override;
  bool respondsToSelector(const std::string &selector) const override;

  // ---- the catalogue manager's replies ----
  void channelDataManagerErrorState(int code) override;

  // ---- the table ----
  long tableView_numberOfRowsInSection(const Ref<TableView> &table, long section) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;

  const Value &channelData() const { return channelData_; }
  Ref<TableView> dataTableView() const { return dataTableView_; }
  Ref<SearchBar> viewSearchBar() const { return viewSearchBar_; }
  Ref<ChannelSearchResultView> searchResultView() const { return searchResultView_; }
  Ref<Button> leftTabBtn() const { return leftTabBtn_; }
  Ref<Button> rightTabBtn() const { return rightTabBtn_; }
  Ref<ImageView> barImgView() const { return barImgView_; }
  const IndexPath &playedIndexPath() const { return playedIndexPath_; }
  const std::string &strNavTitle() const { return strNavTitle_; }
  const std::string &aCountryName() const { return aCountryName_; }
  const std::string &aStateName() const { return aStateName_; }

protected:
  // Whether the row shows a country or state name (which opens a screen) rather than a channel.
  virtual bool showsNameRows() const { return false; }
  // A tap on a name row.
  virtual void didSelectNameRow(const std::string &) {}
  // The table after its left-tab rows are set: reloaded, the header search bar out of sight.
  void reloadHidingSearchBar();
  // The base steps of every screen's viewDidLoad after the subclass's own: the left tab without
  // a click, the table shortened by the navigation bar, the data source, a reload.
  void finishLoading();
  // The right tab's request: the screen hears the manager, which ranks the country (nothing:
  // every country).
  void requestTop100(const std::optional<std::string> &country);
  // The no-connection alert; dismissing it closes the screen.
  void showNoConnectionAlert();
  // The screen pops itself, unless it has already left (an alert that outlived it).
  void popIfStillShown();
  bool hasLeftNavigationStack() const;
  Ref<View> navigationBarHost() const;

  Value channelData_;
  Ref<TableView> dataTableView_;
  Ref<SearchBar> viewSearchBar_;
  Ref<ChannelSearchResultView> searchResultView_;
  Ref<Button> leftTabBtn_, rightTabBtn_;
  Ref<ImageView> barImgView_;
  Ref<ImageView> backgroundView_;
  IndexPath playedIndexPath_ = IndexPath::none();
  std::string strNavTitle_;
  std::string aCountryName_, aStateName_;
};

class ChannelRootViewController : public ChannelCommonViewController {
public:
  void viewDidLoad() override;
  void leftTabBtnPressed(const Ref<Object> &sender) override;
  void rightTabBtnPressed(const Ref<Object> &sender) override;
  void homeBarButtonPressed(const Ref<Object> &sender) override;
  void backBtnPressed(const Ref<Object> &sender) override;
  void didLoadTop100ChannelList(const Value &list) override;
  void didLoadDelayResumeView() override;
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;

protected:
  bool showsNameRows() const override;
  void didSelectNameRow(const std::string &name) override;
};

class ChannelCountryViewController : public ChannelCommonViewController {
public:
  void initWithCountryName(const std::string &country);
  void viewDidLoad() override;
  void leftTabBtnPressed(const Ref<Object> &sender) override;
  void rightTabBtnPressed(const Ref<Object> &sender) override;
  void homeBarButtonPressed(const Ref<Object> &sender) override;
  void backBtnPressed(const Ref<Object> &sender) override;
  void doChannelCountryData();
  void didLoadTop100ChannelList(const Value &list) override;
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;

  bool isStateListOn() const { return isStateListOn_; }

protected:
  bool showsNameRows() const override;
  void didSelectNameRow(const std::string &state) override;

private:
  bool isStateListOn_ = false;
};

class ChannelStateViewController : public ChannelCommonViewController {
public:
  void initWithCountryName_stateName(const std::string &country, const std::string &state);
  void viewDidLoad() override;
  void leftTabBtnPressed(const Ref<Object> &sender) override;
  void rightTabBtnPressed(const Ref<Object> &sender) override;
  void homeBarButtonPressed(const Ref<Object> &sender) override;
  void backBtnPressed(const Ref<Object> &sender) override;
  void didLoadTop100ChannelList(const Value &list) override;
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;
};
