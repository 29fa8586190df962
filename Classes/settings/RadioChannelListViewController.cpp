/*
 * Shows one of three lists, the main genres, the genres below one of them or the countries, and
 * opens the next screen for a tapped row. The init method used sets currentViewMode_, which must
 * happen before loadView because the mode decides the search bar, the address and the request.
 * loadView schedules createData, whose RadioDataManager replies through the two delegate methods
 * that fill dataMutableArray_ and reload the table. While that array is empty the table has a
 * single row, which shows either loading or the text that the service is unavailable.
 */
#include "Classes/settings/RadioChannelListViewController.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/radio/XMLDataDownloader.h"
#include "Classes/settings/ActiveLoadingCell.h"
#include "Classes/settings/RadioChannelCommonMethod.h"
#include "Classes/settings/RadioChannelSelectViewController.h"
#include "Classes/settings/RadioShoutcastSearchResultView.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/ui/NavigationController.h"

// Trailing slashes go first so that the join has just one: "server//" and "countrylist.txt" give
// "server/radio/countrylist.txt". An empty result means that the build names no server, which
// loadView tests for.
std::string RadioChannelListViewController::appDataAddressWithFile(const std::string &file) {
  std::string server = BuildSettings::value("AppDataServerURL").stringValue();
  if (server.empty())
    return "";
  while (strHasSuffix(server, "/"))
    server.pop_back();
  return strFormat("%@/%@", server + "/radio", strPercentEscapePathSegment(file));
}

RadioChannelListViewController::~RadioChannelListViewController() {
  // On the next turn of the run loop: a screen may go while the application object is busy
  // (its release at the end of the process).
  RunLoop::main().post([] { Application::shared().setNetworkActivityIndicatorVisible(false); });
  // Detached so that a manager still held elsewhere has no delegate to report to once this screen
  // is gone.
  if (dataManager_)
    dataManager_->setDataDelegate({});
}

void RadioChannelListViewController::initShoutGenreWithTitle(const std::string &title) {
  init();
  currentViewMode_ = "shoutcastGenre";
  secGenreParentID_.clear();
  setNavTitleText(title);
  setNavRightHomeBtn();
}

void RadioChannelListViewController::initShoutSecGenreWithTitle_withID(const std::string &name,
                                                                       const std::string &genreID) {
  init();
  currentViewMode_ = "shoutcastDetail";
  secGenreParentID_ = genreID;
  // The title is set besides the navigation text because createData hands title() to the search
  // view as the genre to search in.
  setTitle(name);
  setNavTitleText(name);
  setNavRightHomeBtn();
}

void RadioChannelListViewController::initCountryWithTitle(const std::string &title) {
  init();
  currentViewMode_ = "listCountry";
  secGenreParentID_.clear();
  setNavTitleText(title);
  setNavRightHomeBtn();
}

// Both reply methods are named here so that a sender that asks before calling finds them; other
// selectors go to the base class.
bool RadioChannelListViewController::respondsToSelector(const std::string &selector) const {
  return selector == "radioDataManagerGetShoutcastData:" || selector == "radioDataManagerGetCountryData:" ||
         RadioChannelViewController::respondsToSelector(selector);
}

void RadioChannelListViewController::loadView() {
  ViewController::loadView();
  // The array has to exist before the table gets its data source, since the row count is taken
  // from it.
  dataMutableArray_ = Value::array();
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  createChannelListView();
  makeUpDataTableView();
  if (currentViewMode_ != "listCountry")
    createSearchBar();
  dataTableView_->setDataSource(self<RadioChannelListViewController>());
  dataTableView_->setDelegate(self<RadioChannelListViewController>());
  // An unknown mode also has an empty address, so the mode is tested separately; without that,
  // such a screen would claim that its service is unavailable.
  bool known = currentViewMode_ == "shoutcastGenre" || currentViewMode_ == "shoutcastDetail" ||
               currentViewMode_ == "listCountry";
  if (known && listAddress().empty()) {
    // Nothing to wait for: the build has no server for this list.
    unavailableText_ = LS("SERVICE_NOT_AVAILABLE_MSG");
    return;
  }
  // The request starts after a delay in which the screen may be closed; the weak reference then
  // turns the call into nothing.
  Weak<RadioChannelListViewController> weak = self<RadioChannelListViewController>();
  RunLoop::main().performAfter(kFirstRequestDelay, self<RadioChannelListViewController>(), "createData",
                               [weak] {
                                 if (auto me = weak.lock())
                                   me->createData();
                               });
}

void RadioChannelListViewController::makeUpDataTableView() {
  createListTableView(currentViewMode_ != "listCountry");
}

std::string RadioChannelListViewController::listAddress() const {
  if (currentViewMode_ == "shoutcastGenre")
    return XMLDataDownloader::primaryGenreAddress();
  if (currentViewMode_ == "shoutcastDetail")
    return XMLDataDownloader::secondaryGenreAddressWithParentID(secGenreParentID_);
  if (currentViewMode_ == "listCountry")
    return appDataAddressWithFile("countrylist.txt");
  return "";
}

void RadioChannelListViewController::createData() {
  // dataManager_ doubles as the sign that a request is under way, so a second call cannot start
  // another one. The unavailable text blocks requests for good, as there is no address to ask.
  if (dataManager_ || !unavailableText_.empty())
    return;
  dataManager_ = make<RadioDataManager>();
  // The delegate is set before the request goes out, so that no reply can come while there is
  // nobody to take it.
  dataManager_->setDataDelegate(
      std::static_pointer_cast<RadioDataManagerDelegate>(self<RadioChannelListViewController>()));
  if (currentViewMode_ == "shoutcastGenre") {
    // The search view may be absent. When present, it gets mode 0 for the main genres, and mode 1
    // with the genre's title for the list below one.
    if (searchResultView_)
      searchResultView_->setSearchMode(0);
    dataManager_->createShoutCastData_withMode(listAddress(), "shoutcastGenre");
  } else if (currentViewMode_ == "shoutcastDetail") {
    if (searchResultView_) {
      searchResultView_->setSearchMode(1);
      searchResultView_->setSearchGenreText(title());
    }
    dataManager_->createShoutCastData_withMode(listAddress(), "shoutcastDetail");
  } else if (currentViewMode_ == "listCountry") {
    dataManager_->createCountryData_withMode(listAddress(), "listCountry");
  } else {
    // No request was made, so the manager is dropped again; kept, it would look like a request
    // under way.
    releaseDataManager();
  }
}

void RadioChannelListViewController::releaseDataManager() {
  if (dataManager_)
    dataManager_->setDataDelegate({});
  dataManager_.reset();
}

// An empty reply returns with dataManager_ still set, and that is what keeps createData from
// asking again. A filled one takes the same path as the countries.
void RadioChannelListViewController::radioDataManagerGetShoutcastData(const Value &data) {
  // A reply that fills nothing leaves the loading row; the request is not repeated.
  if (!data.isArray() || data.count() == 0)
    return;
  radioDataManagerGetCountryData(data);
}

void RadioChannelListViewController::radioDataManagerGetCountryData(const Value &data) {
  // The manager has to go before a retry is planned, because createData returns at once while one
  // exists.
  releaseDataManager();
  dataMutableArray_ = Value::array();
  if (!data.isArray() || data.count() == 0) {
    // Only the country list gets here empty: asked again a few times while the screen stays.
    if (countryRetries_ >= kCountryRetries || hasLeftNavigationStack())
      return;
    // Counted when the retry is planned: with a limit of 3, the first request and three repeats
    // make four at most. The table is not reloaded, so the loading row stays meanwhile.
    ++countryRetries_;
    Weak<RadioChannelListViewController> weak = self<RadioChannelListViewController>();
    RunLoop::main().performAfter(kCountryRetryDelay, self<RadioChannelListViewController>(), "createData",
                                 [weak] {
                                   // Asked again after the delay, since the user may have left the
                                   // screen in the meantime.
                                   if (auto me = weak.lock(); me && !me->hasLeftNavigationStack())
                                     me->createData();
                                 });
    return;
  }
  // The extra row moves the genres down by one: the first genre of the reply becomes row 1.
  // tableView_didSelectRowAtIndexPath counts on row 0 being this one.
  if (currentViewMode_ == "shoutcastGenre")
    dataMutableArray_.append(Value(kTopStationsRow));
  for (const Value &element : data.arrayRef())
    dataMutableArray_.append(element);
  dataTableView_->reloadData();
}

void RadioChannelListViewController::homeBarButtonPressed(const Ref<Object> &sender) {
  SettingsAppearance::click();
  RadioChannelViewController::homeBarButtonPressed(sender);
}

// ---- the table ----

long RadioChannelListViewController::tableView_numberOfRowsInSection(const Ref<TableView> &, long) {
  // An empty list still reports one row, which tableView_cellForRowAtIndexPath fills with the
  // loading cell; 40 entries give 40 rows.
  return std::max<long>(1, long(dataMutableArray_.count()));
}

Ref<TableViewCell>
RadioChannelListViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                const IndexPath &ip) {
  if (dataMutableArray_.count() == 0) {
    auto cell = RadioChannelCommonMethod::loadingCell(table, "cellIdentifier");
    if (unavailableText_.empty())
      cell->startActiveLoding();
    else
      cell->makeUpBaseTextLabel(unavailableText_);
    return cell;
  }
  // Rows come in two shapes: plain strings, such as the top stations row, and dictionaries whose
  // "name" is shown.
  const Value &row = dataMutableArray_.at(size_t(ip.row));
  return RadioChannelCommonMethod::nameCell(table, row.isString() ? row.stringValue()
                                                                  : row.get("name").stringValue());
}

void RadioChannelListViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                       const IndexPath &ip) {
  table->deselectRowAtIndexPath_animated(ip, true);
  // The loading row can be tapped too, but there is no entry behind it, so reading the array would
  // go out of range.
  if (dataMutableArray_.count() == 0 || size_t(ip.row) >= dataMutableArray_.count())
    return;
  SettingsAppearance::click();
  const Value &row = dataMutableArray_.at(size_t(ip.row));
  Ref<ViewController> next;
  // This test must come before the general genre case: row 0 is a string without the "name" and
  // "id" that the next branch reads.
  if (currentViewMode_ == "shoutcastGenre" && ip.row == 0) {
    auto list = make<RadioChannelSelectViewController>();
    list->initShoutcastTopStationWithTitle(kTopStationsRow);
    list->makeUpPopToViewController(popToViewController());
    next = list;
  } else if (currentViewMode_ == "shoutcastGenre") {
    auto list = make<RadioChannelListViewController>();
    // The same class serves the next level: the id becomes that screen's secGenreParentID_, from
    // which its address is built.
    list->initShoutSecGenreWithTitle_withID(row.get("name").stringValue(), row.get("id").description());
    list->makeUpPopToViewController(popToViewController());
    next = list;
  } else if (currentViewMode_ == "shoutcastDetail") {
    auto list = make<RadioChannelSelectViewController>();
    list->initShoutcastWithTitle_withID(row.get("name").stringValue(), row.get("id").description());
    list->makeUpPopToViewController(popToViewController());
    next = list;
  } else if (currentViewMode_ == "listCountry") {
    // The chosen country is saved before the next screen is made, which itself receives only the
    // title.
    BaseCommon::savedUserDefault_withValue("radioCurrentChannelCountry", row);
    auto list = make<RadioChannelSelectViewController>();
    list->initCountryWithTitle(row.stringValue());
    list->makeUpPopToViewController(popToViewController());
    next = list;
  }
  // An unknown mode leaves next null, and without a navigation controller nothing is pushed; the
  // tap then only clicks and deselects the row.
  if (next)
    if (auto nav = navigationController())
      nav->pushViewController_animated(next, true);
}
