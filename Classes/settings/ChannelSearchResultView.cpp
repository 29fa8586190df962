/*
 * Runs a search over the channel rows its owner supplies and shows the matches in its own table. A
 * text change, or the search button, leads to doSearchWithKeyword, which asks the delegate for the
 * rows, filters them into resultData_ and reloads the table; the row count and the cells are then
 * read from resultData_ and the text in the bar. One button serves as dimming layer over the list
 * and as backdrop behind it, depending on its place among the subviews. The owner calls each show
 * or hide method in pairs, one before its animation and one after.
 */
#include "Classes/settings/ChannelSearchResultView.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/radio/ChannelDataManager.h"
#include "Classes/radio/RadioDataManager.h"
#include "Classes/settings/ActiveLoadingCell.h"
#include "Classes/settings/RadioCell.h"
#include "Classes/settings/RadioChannelCommonMethod.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/NavigationController.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

namespace {

constexpr double kBarHeight = SearchBar::kHeight;

} // namespace

bool ChannelSearchResultView::searchesWhileTyping() {
  return XRProjectSetting::xrCommonCurrentiOSVersion() >= kLiveSearchVersion;
}

// The visible controller may be a navigation controller itself or sit inside one, so both are
// tried. The result is the view that holds the navigation bar, or null when no controller is
// visible or it has no navigation controller.
Ref<View> ChannelSearchResultView::visibleScreenOverlayView() {
  auto visible = BaseCommon::searchVisibleViewController();
  if (!visible)
    return nullptr;
  auto nav = cast<NavigationController>(visible);
  if (!nav)
    nav = visible->navigationController();
  return nav ? nav->navigationBar()->superview() : nullptr;
}

void ChannelSearchResultView::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::clear());
  // Each subview is built only if it is still missing, so a second call keeps the existing ones
  // and only drops the results.
  if (!searchBar_) {
    searchBar_ = make<SearchBar>();
    searchBar_->initWithFrame(Rect{0, 0, 320, kBarHeight});
    searchBar_->setDelegate(self<ChannelSearchResultView>());
    searchBar_->setBarStyle(BarStyle::Black);
    searchBar_->setKeyboardType(KeyboardType::Default);
    addSubview(searchBar_);
  }
  if (!resultTableView_) {
    // With a 44-point bar the list is 480 - (44 + 64) = 372 points high; the button below takes
    // 480 - (44 + 20) = 416.
    resultTableView_ =
        SettingsAppearance::addGroupedTable(self<View>(), Rect{0, kBarHeight, 320, 480 - (kBarHeight + 64)});
    resultTableView_->setDataSource(self<ChannelSearchResultView>());
    resultTableView_->setDelegate(self<ChannelSearchResultView>());
    resultTableView_->setScrollsToTop(false);
  }
  if (!resultBgButton_) {
    resultBgButton_ = Button::buttonWithType(ButtonType::Custom);
    resultBgButton_->setFrame(Rect{0, kBarHeight, 320, 480 - (kBarHeight + 20)});
    resultBgButton_->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
    // The view owns the button and the button keeps this closure, so a strong reference here would
    // keep the view alive for good.
    Weak<ChannelSearchResultView> weak = self<ChannelSearchResultView>();
    resultBgButton_->addTarget(
        self<ChannelSearchResultView>(), "resultBgButtonPressed:",
        [weak](const Ref<Object> &sender) {
          if (auto me = weak.lock())
            me->resultBgButtonPressed(sender);
        },
        ControlEventTouchUpInside);
    addSubview(resultBgButton_);
  }
  resultData_ = Value();
}

// ---- showing and hiding ----

void ChannelSearchResultView::dimList() {
  bringSubviewToFront(resultBgButton_);
  resultBgButton_->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
  resultBgButton_->setBackgroundImage_forState(nullptr, ControlStateNormal);
  // The bar comes forward last, so that it stays above the button and can still be touched.
  bringSubviewToFront(searchBar_);
}

void ChannelSearchResultView::clearSearch() {
  // With the text empty and no results, the reload leaves zero rows rather than the message row.
  resultData_ = Value();
  resultTableView_->reloadData();
  dimList();
  if (!searchBar_->isFirstResponder_())
    searchBar_->becomeFirstResponder();
}

// Once behind the table, the button no longer catches taps meant for the rows, and its picture
// becomes the backdrop of the list.
void ChannelSearchResultView::undimList() {
  resultBgButton_->setBackgroundImage_forState(SettingsAppearance::picture("%@/common/bg_back.jpg"),
                                               ControlStateNormal);
  sendSubviewToBack(resultBgButton_);
}

void ChannelSearchResultView::showChannelSearchResultView() {
  resultData_ = Value();
  // The text is emptied before the reload, because leftover text with no results would count as a
  // failed search and show the message row.
  searchBar_->setText("");
  resultTableView_->reloadData();
  dimList();
}

void ChannelSearchResultView::showSearchResultViewAfterAnimation() {
  searchBar_->setShowsCancelButton_animated(true, true);
  if (searchesWhileTyping()) {
    searchBar_->becomeFirstResponder();
  } else {
    // On older systems the keyboard is asked for 0.05 seconds later, and the weak reference lets
    // the bar go away in the meantime.
    Weak<SearchBar> bar = searchBar_;
    RunLoop::main().performAfter(0.05, self<ChannelSearchResultView>(), "becomeFirstResponder", [bar] {
      if (auto b = bar.lock())
        b->becomeFirstResponder();
    });
  }
  resultTableView_->setScrollsToTop(true);
}

void ChannelSearchResultView::hideChannelSearchResultView() {
  resultData_ = Value();
  searchBar_->setText("");
  resultTableView_->reloadData();
  bringSubviewToFront(resultBgButton_);
  bringSubviewToFront(searchBar_);
  // The button stays over the list but turns clear, so no dark layer is seen while the overlay
  // animates away.
  resultBgButton_->setBackgroundColor(Color::clear());
  resultBgButton_->setBackgroundImage_forState(nullptr, ControlStateNormal);
}

void ChannelSearchResultView::hideSearchResultViewAfterAnimation() {
  searchBar_->setShowsCancelButton_animated(false, true);
  searchBar_->resignFirstResponder();
  resultTableView_->setScrollsToTop(false);
}

void ChannelSearchResultView::resultBgButtonPressed(const Ref<Object> &) {
  resignSearchBarState();
  // With nothing typed, a tap on the dimmed area counts as a cancel. With text typed but not yet
  // searched, it only puts the keyboard away and the overlay stays.
  if (searchBar_->text().empty())
    searchBarCancelButtonClicked(searchBar_);
}

void ChannelSearchResultView::resignSearchBarState() {
  searchBar_->resignFirstResponder();
  // This follows the resign so that the cancel button ends up enabled, whatever losing the focus
  // did to it.
  searchBar_->cancelButton()->setEnabled(true);
}

// ---- searching ----

void ChannelSearchResultView::doSearchWithKeyword(const std::string &word) {
  Value targets;
  if (auto d = resultDelegate())
    targets = d->getTargetSearchingData();
  // Without a delegate, or when it returns no array, the results become nil, which the table
  // treats like an empty match list.
  resultData_ =
      targets.isArray()
          ? ChannelDataManager::defaultChannelDataManager()->filterChannelList_withName(targets, word)
          : Value();
  resultTableView_->reloadData();
  // Only the search button on older systems puts up the activity overlay, so only there is it
  // taken down, after the results are in place.
  if (!searchesWhileTyping())
    if (auto shown = ActivityOverlay::overlayInView(superview()))
      shown->removeAnimated();
}

void ChannelSearchResultView::searchBarTextDidBeginEditing(const Ref<SearchBar> &bar) {
  if (bar && !bar->isFirstResponder_())
    bar->becomeFirstResponder();
}

void ChannelSearchResultView::searchBarCancelButtonClicked(const Ref<SearchBar> &) {
  // Cancelling is the owner's job: if it does not answer this optional call, neither the keyboard
  // nor the overlay changes.
  if (auto d = delegateAnswering(resultDelegate_, "didClickSearchResultViewBackgroundForHiding")) {
    searchBar_->resignFirstResponder();
    d->didClickSearchResultViewBackgroundForHiding();
  }
}

void ChannelSearchResultView::searchBar_textDidChange(const Ref<SearchBar> &, const std::string &text) {
  if (!text.empty()) {
    // Where search is not live, typing changes nothing in the list; the earlier results stay until
    // the search button is pressed.
    if (!searchesWhileTyping())
      return;
    undimList();
    doSearchWithKeyword(text);
    return;
  }
  clearSearch();
}

void ChannelSearchResultView::searchBarSearchButtonClicked(const Ref<SearchBar> &) {
  std::string text = searchBar_->text();
  if (text.empty())
    return;
  bool live = searchesWhileTyping();
  // The overlay goes on the superview, where doSearchWithKeyword looks for it, and a second press
  // does not add another while one is shown.
  if (!live && !ActivityOverlay::isShown(superview()))
    ActivityOverlay::showInView(superview(), "Loading...");
  undimList();
  resignSearchBarState();
  if (live) {
    doSearchWithKeyword(text);
    return;
  }
  // Later, so that the activity overlay is drawn before the filter runs.
  Weak<ChannelSearchResultView> weak = self<ChannelSearchResultView>();
  // The text is captured by value, so the filter uses the word as it was when the button was
  // pressed.
  RunLoop::main().performAfter(0.01, self<ChannelSearchResultView>(), "doSearchWithKeyword:", [weak, text] {
    if (auto me = weak.lock())
      me->doSearchWithKeyword(text);
  });
}

// ---- the results ----

long ChannelSearchResultView::tableView_numberOfRowsInSection(const Ref<TableView> &, long) {
  // A typed word without a match gives 1 row for the message, 12 matches give 12 rows, and an
  // empty bar with no results gives 0.
  return showsNoResultRow() ? 1 : long(resultCount());
}

Ref<TableViewCell> ChannelSearchResultView::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                            const IndexPath &ip) {
  // This test comes first because the message row has no entry in resultData_ to read.
  if (showsNoResultRow()) {
    auto cell = RadioChannelCommonMethod::loadingCell(table, "cellIdentifier");
    cell->makeUpBaseTextLabel(LS("RADIO_COUNTRY_SRE_MSG"));
    return cell;
  }
  return catalogueChannelCell(table, resultData_.at(size_t(ip.row)), playedIndexPath_, ip);
}

Ref<TableViewCell> ChannelSearchResultView::catalogueChannelCell(const Ref<TableView> &table,
                                                                 const Value &channel, IndexPath &played,
                                                                 const IndexPath &ip) {
  std::string name = channel.get("name").stringValue(), url = channel.get("url").stringValue();
  auto cell = RadioChannelCommonMethod::channelCell(table);
  cell->makeUpRadioCountryCellWithDic_withText(channel, name);
  // The playing mark is decided by name and URL with an empty radio ID, the star by URL alone. The
  // played path is the caller's own, passed by reference so that it can follow a marked row.
  RadioChannelCommonMethod::showMarks(
      cell,
      RadioChannelCommonMethod::checkWhetherOrNotCurrentPlayingChannelWithName_withURL_withRadioID(name, url,
                                                                                                   ""),
      RadioDataManager::checkFavoriteRadioState_withURL(std::nullopt, url), played, ip);
  return cell;
}

void ChannelSearchResultView::playCatalogueChannel(const Value &channel, const Ref<View> &overlayView) {
  std::string url = channel.get("url").stringValue();
  // The catalogue ID gets a prefix, so 42 becomes "Country_42", and the same URL serves as the
  // stream and as the checked URL.
  RadioChannelCommonMethod::startChannelWithID_url_name_checkURL_onView(
      strFormat("Country_%@", channel.get("id")), url, channel.get("name").stringValue(), url, overlayView);
}

void ChannelSearchResultView::markPlayedRow(const Ref<TableView> &table, const IndexPath &ip) {
  RadioChannelCommonMethod::movePlayMark(table, playedIndexPath_, ip);
}

void ChannelSearchResultView::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                const IndexPath &ip) {
  table->deselectRowAtIndexPath_animated(ip, true);
  // The message row can be tapped but plays nothing, and a row beyond the current results is
  // ignored.
  if (showsNoResultRow() || size_t(ip.row) >= resultCount())
    return;
  if (searchBar_->isFirstResponder_())
    searchBar_->resignFirstResponder();
  SettingsAppearance::click();
  playCatalogueChannel(resultData_.at(size_t(ip.row)), visibleScreenOverlayView());
  markPlayedRow(table, ip);
  // Dropping the keyboard above may leave the cancel button disabled, and without it the user
  // could not close the overlay from the bar.
  if (!searchBar_->cancelButton()->isEnabled())
    searchBar_->cancelButton()->setEnabled(true);
}

void ChannelSearchResultView::scrollViewDidScroll(const Ref<ScrollView> &scrollView) {
  // A scroll made by code, such as one after a reload, is not a drag and must leave the keyboard
  // up while the user types.
  if (scrollView && scrollView->isDragging())
    resignSearchBarState();
}

void ChannelSearchResultView::scrollViewDidEndDecelerating(const Ref<ScrollView> &) {
  resignSearchBarState();
}
