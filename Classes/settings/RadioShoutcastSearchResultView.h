// The search overlay of the directory lists. A search runs when the search button is pressed,
// with at least three characters, in the mode the owning list chose:
//   0 (primary genres)   a station search on the directory;
//   1 (secondary genres) the primary genre's stations, those whose name holds the word;
//   2 (station lists)    the stations the list shows, those whose name holds the word.
// Results are directory stations that play on tap.
#pragma once

#include "Classes/radio/RadioDataManager.h"
#include "Classes/settings/ChannelSearchResultView.h"

class ImageView;

class RadioShoutcastSearchResultView : public ChannelSearchResultView, public RadioDataManagerDelegate {
public:
  static constexpr size_t kMinimumSearchLength = 3;

  // The base overlay in the frame with the directory banner at its bottom; the list and the
  // dimming button end above the banner; an ASCII keyboard.
  void initWithShoutCastFrame(const Rect &frame);

  void searchBar_textDidChange(const Ref<SearchBar> &bar, const std::string &text) override;
  void searchBarSearchButtonClicked(const Ref<SearchBar> &bar) override;
  void doSearchWithKeyword(const std::string &word) override;
  void doRequestShoutcastAllChannelWithSearchText(const std::string &text);
  void deRequestShoutcastGenreWithSearchText(const std::string &text);
  void searchResultInitiaize();
  void radioDataManagerGetShoutcastData(const Value &data) override;
  bool respondsToSelector(const std::string &selector) const override;

  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;

  int searchMode() const { return searchMode_; }
  void setSearchMode(int m) { searchMode_ = m; }
  Ref<RadioDataManager> dataManager() const { return dataManager_; }
  const std::string &searchGenreText() const { return searchGenreText_; }
  void setSearchGenreText(const std::string &t) { searchGenreText_ = t; }
  const std::string &searchWord() const { return searchWord_; }
  bool isCompletedLoading() const { return isCompletedLoading_; }
  Ref<ImageView> bannerImgView() const { return bannerImgView_; }

  // The message row of an empty result and the station rows, shared with the full-screen
  // directory search.
  static Ref<TableViewCell> stationCell(const Ref<TableView> &table, const Value &station, IndexPath &played,
                                        const IndexPath &ip);
  static Ref<TableViewCell> noStationCell(const Ref<TableView> &table, const std::string &identifier);
  // Plays a directory station as the searches do (the AAC+ flag by its type).
  static void playStation(const Value &station);

private:
  // The activity overlay on the owning screen and a new request of the mode.
  void startRequest(const std::string &address);
  void removeActivityOverlay();

  int searchMode_ = 0;
  Ref<RadioDataManager> dataManager_;
  std::string searchGenreText_;
  std::string searchWord_;
  bool isCompletedLoading_ = false;
  bool directoryMissing_ = false; // the build has no directory to search
  Ref<ImageView> bannerImgView_;
};
