// The base of the channel screens pushed from the favourites: the directory genre and station
// lists, the full-screen directory search and the manual channel screens. It gives them the
// background, one grouped table, the directory banner, the header search bar that opens the
// directory search overlay, the title, back and home buttons, and the rule by which home
// returns to the favourites or sound screen the user came from.
#pragma once

#include "Classes/settings/ChannelSearchResultView.h"
#include "Platform/base/Value.h"
#include "Platform/ui/SearchBar.h"
#include "Platform/ui/ViewController.h"

class ImageView;
class NavigationController;
class RadioShoutcastSearchResultView;
class TableView;

class RadioChannelViewController : public ViewController,
                                   public SearchBarDelegate,
                                   public ChannelSearchResultDelegate {
public:
  void viewDidLoad() override { ViewController::viewDidLoad(); }
  // The header search bar out of sight under the top edge.
  void viewWillAppear(bool animated) override;
  void didReceiveMemoryWarning() override { ViewController::didReceiveMemoryWarning(); }
  void viewDidUnload() override { ViewController::viewDidUnload(); }
  // Pops to the first favourites, sleep-timer sound or alarm sound screen of the stack.
  virtual void homeBarButtonPressed(const Ref<Object> &sender);
  // Click, then pop (animated).
  virtual void backBtnPressed(const Ref<Object> &sender);
  // Once: the header search bar and the hidden directory overlay.
  virtual void createSearchBar();

  void setNavTitleText(const std::string &text);
  void setNavRightHomeBtn();
  void setNavLeftBackButtonItem(const std::string &title);
  void createChannelListView();
  void createDataTableView(const Rect &frame);
  void createShoutcastLogoView();
  // The table of a channel list: (0, 0, 320, 376) over the directory banner, or (0, 0, 320, 416)
  // without one.
  void createListTableView(bool withBanner);

  bool searchBarShouldBeginEditing(const Ref<SearchBar> &bar) override;
  void showSearchBar();
  void hideSearchBar();
  void didHideAnimationStop();
  void didClickSearchResultViewBackgroundForHiding() override;
  // The listed stations in the station lists, nothing elsewhere.
  Value getTargetSearchingData() override;
  bool respondsToSelector(const std::string &selector) const override;

  // The rule of the home buttons: pops (animated) to the first screen of the stack whose
  // description begins with "<RadioViewController", "<TimerSoundViewController" or
  // "<AlarmSetSoundViewController"; false when there is none.
  static bool popToChannelHomeOfNavigationController(const Ref<NavigationController> &nav);

  Ref<TableView> dataTableView() const { return dataTableView_; }
  Ref<ImageView> bannerImgView() const { return bannerImgView_; }
  double tableViewHeight() const { return tableViewHeight_; }
  const Value &dataArray() const { return dataArray_; }
  const Value &dataMutableArray() const { return dataMutableArray_; }
  const std::string &currentViewMode() const { return currentViewMode_; }
  void setCurrentViewMode(const std::string &m) { currentViewMode_ = m; }
  Ref<SearchBar> searchBar() const { return searchBar_; }
  Ref<RadioShoutcastSearchResultView> searchResultView() const { return searchResultView_; }

protected:
  // Whether the screen has left its navigation controller (popped), so that what it scheduled
  // must not run any more.
  bool hasLeftNavigationStack() const;

  Ref<TableView> dataTableView_;
  Ref<ImageView> bannerImgView_;
  double tableViewHeight_ = 0;
  Value dataArray_;
  Value dataMutableArray_ = Value::array();
  std::string currentViewMode_;
  Ref<SearchBar> searchBar_;
  Ref<RadioShoutcastSearchResultView> searchResultView_;
};
