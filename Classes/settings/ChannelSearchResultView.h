// The search overlay of the channel lists: its own search bar, a dimming button over the list
// while nothing is typed, and the matching channels as channel rows with the play mark and the
// star. It filters the rows its owner names by channel name ("name contains[cd]"), as the user
// types (or, on systems before 5, when the search button is pressed), and plays a match on tap.
// The directory overlay (RadioShoutcastSearchResultView) builds on it.
#pragma once

#include "Platform/base/Value.h"
#include "Platform/ui/SearchBar.h"
#include "Platform/ui/TableView.h"

class Button;

class ChannelSearchResultDelegate {
public:
  virtual ~ChannelSearchResultDelegate() = default;
  // The rows a search covers (channel dictionaries with at least "name"); nil: nothing.
  virtual Value getTargetSearchingData() = 0;
  // Optional: the user cancelled; the owner hides the overlay.
  virtual void didClickSearchResultViewBackgroundForHiding() {}
};

class ChannelSearchResultView : public View,
                                public TableViewDataSource,
                                public TableViewDelegate,
                                public SearchBarDelegate {
public:
  static constexpr double kLiveSearchVersion = 5;

  // The search bar (320 x 44), the result list under it and the dimming button over the list.
  void initWithFrame(const Rect &frame) override;

  // Sent by the owner around its show and hide animations.
  void showChannelSearchResultView();
  void showSearchResultViewAfterAnimation();
  void hideChannelSearchResultView();
  void hideSearchResultViewAfterAnimation();

  void resultBgButtonPressed(const Ref<Object> &sender);
  // The keyboard goes; the cancel button stays usable.
  void resignSearchBarState();
  virtual void doSearchWithKeyword(const std::string &word);

  // ---- search bar ----
  void searchBarTextDidBeginEditing(const Ref<SearchBar> &bar) override;
  void searchBarCancelButtonClicked(const Ref<SearchBar> &bar) override;
  void searchBar_textDidChange(const Ref<SearchBar> &bar, const std::string &text) override;
  void searchBarSearchButtonClicked(const Ref<SearchBar> &bar) override;

  // ---- table ----
  long tableView_numberOfRowsInSection(const Ref<TableView> &table, long section) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;
  // A scroll of the results by the user (a drag, the wheel) dismisses the keyboard.
  void scrollViewDidScroll(const Ref<ScrollView> &scrollView) override;
  void scrollViewDidEndDecelerating(const Ref<ScrollView> &scrollView) override;

  Ref<SearchBar> searchBar() const { return searchBar_; }
  Ref<TableView> resultTableView() const { return resultTableView_; }
  const Value &resultData() const { return resultData_; }
  Ref<Button> resultBgButton() const { return resultBgButton_; }
  const IndexPath &playedIndexPath() const { return playedIndexPath_; }
  Ref<ChannelSearchResultDelegate> resultDelegate() const { return resultDelegate_.lock(); }
  void setResultDelegate(const Weak<ChannelSearchResultDelegate> &d) { resultDelegate_ = d; }

  // Whether the system searches as the user types.
  static bool searchesWhileTyping();
  // The view that carries the radio's connecting overlay for a play from the visible screen.
  static Ref<View> visibleScreenOverlayView();
  // The row of a catalogue channel with its play mark and star, in every catalogue list (a mark
  // on the row makes it the played one).
  static Ref<TableViewCell> catalogueChannelCell(const Ref<TableView> &table, const Value &channel,
                                                 IndexPath &played, const IndexPath &ip);
  // Plays a catalogue channel as every catalogue list does; the radio's connecting overlay goes
  // on the view.
  static void playCatalogueChannel(const Value &channel, const Ref<View> &overlayView);

protected:
  // Text typed and nothing found: the one message row.
  bool showsNoResultRow() const { return !searchBar_->text().empty() && resultCount() == 0; }
  size_t resultCount() const { return resultData_.isArray() ? resultData_.count() : 0; }
  // The dimming button in front (black, half transparent), or behind the results with the
  // background picture.
  void dimList();
  void undimList();
  // The typed text is gone: no results, the list dimmed, the keyboard kept up.
  void clearSearch();
  // The play mark moves to the row.
  void markPlayedRow(const Ref<TableView> &table, const IndexPath &ip);

  Ref<SearchBar> searchBar_;
  Ref<TableView> resultTableView_;
  Value resultData_;
  Ref<Button> resultBgButton_;
  IndexPath playedIndexPath_ = IndexPath::none();
  Weak<ChannelSearchResultDelegate> resultDelegate_;
};
