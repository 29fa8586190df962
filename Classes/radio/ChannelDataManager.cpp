/*
 * Holds the channel catalogue in memory, mirrors it to a file, and serves filtered and ranked
 * lists from it. The start-up load builds a snapshot that the main thread installs; update replies
 * are merged into it by id, ranking replies replace its success rates, and both then save the
 * catalogue and rebuild the visible list. One downloader slot serves both kinds of request, and
 * sortOfDown_ tells the reply handler which kind has ended. While the load runs, an update waits
 * for the snapshot and a ranking that needs the server tries again after a delay.
 */
#include "Classes/radio/ChannelDataManager.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/core/UsageAnalytics.h"
#include "Classes/radio/ChannelDataCommonMethods.h"
#include "Classes/radio/ChannelLogManager.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringSearch.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/Window.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <set>
#include <thread>

namespace {

const char *const kUpdateDate = "ChannelUpdateDate";
const char *const kTop100Date = "Top100ChannelUpdateDate";
const char *const kOneTimeUpdate = "oneTimeUpdateState";
// Delayed calls are queued and cancelled under these names, so both sides must use the same text.
const char *const kTop100Selector = "doRequestTop100ListWithCountry:";
const char *const kResumeSelector = "resumeInteraction";

Settings &settings() { return Settings::standard(); }

std::string catalogueFilePath() {
  return Base_FileManager::getLibCacheName_withFileName(ChannelDataManager::kFolder,
                                                        ChannelDataManager::kFile);
}

// A member of a channel's dictionary where it lies, or null: the catalogue's rows are many, and a
// copy of each name would cost as much as folding it.
const Value *member(const Value &channel, const std::string &key) {
  const Dictionary *d = channel.dictPtr();
  if (!d)
    return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

// Kept as strings because member() takes a std::string: a literal would build a temporary for each
// channel looked at.
const std::string kChannelStatusKey = "status", kChannelNameKey = "name";

// A nil marker, a missing status and a status that is not a number all count as hidden.
bool isShown(const Value &channel) {
  const Value *status = member(channel, kChannelStatusKey);
  return status && status->isNumber() && status->doubleValue() == 0;
}

std::string foldedName(const Value &channel) {
  const Value *name = member(channel, kChannelNameKey);
  return name ? strFoldCaseAndDiacritics(name->stringValue()) : std::string();
}

// The visible channels of the catalogue, with their folded names beside them.
Value visibleChannels(const Value &catalogue, const std::vector<std::string> &folded,
                      std::vector<std::string> &visibleFolded) {
  Array visible;
  visibleFolded.clear();
  const Array &all = catalogue.arrayRef();
  for (size_t i = 0; i < all.size(); i++)
    if (isShown(all[i])) {
      visible.push_back(all[i]);
      // The caller may pass no folded names, or fewer than there are channels; the name is then
      // folded here.
      visibleFolded.push_back(i < folded.size() ? folded[i] : foldedName(all[i]));
    }
  return Value(std::move(visible));
}

// In one pass over a catalogue just read: every channel's folded name (empty for a hidden one),
// and the visible channels with their folded names beside them.
void indexCatalogue(const Value &catalogue, std::vector<std::string> &folded, Value &visibleList,
                    std::vector<std::string> &visibleFolded) {
  const Array &all = catalogue.arrayRef();
  Array visible;
  folded.clear();
  folded.reserve(all.size());
  visible.reserve(all.size());
  visibleFolded.clear();
  visibleFolded.reserve(all.size());
  for (const Value &channel : all) {
    if (!isShown(channel)) {
      // The empty name holds the hidden channel's place, so that folded[i] still belongs to
      // catalogue entry i.
      folded.emplace_back();
      continue;
    }
    visible.push_back(channel);
    visibleFolded.push_back(foldedName(channel));
    folded.push_back(visibleFolded.back());
  }
  visibleList = Value(std::move(visible));
}

// The value under the key must be text and equal character for character. With no match the result
// is nil, not an empty array.
Value channelsWhere(const Value &channels, const char *key, const std::string &value) {
  Array out;
  for (const Value &channel : channels.arrayRef())
    if (channel.get(key).stringValue() == value && channel.get(key).isString())
      out.push_back(channel);
  return out.empty() ? Value() : Value(std::move(out));
}

} // namespace

// What the load hands over: folded runs beside catalogue and visibleFolded beside visible, index
// by index. The generation lets installSnapshot recognise a load that a reset has overtaken.
struct ChannelDataManager::Snapshot {
  uint64_t generation = 0;
  Value catalogue = Value::array();
  Value visible = Value::array();
  std::vector<std::string> folded, visibleFolded;
};

Ref<ChannelDataManager> ChannelDataManager::defaultChannelDataManager() {
  static Ref<ChannelDataManager> instance = make<ChannelDataManager>();
  return instance;
}

// ---- the start-up load --------------------------------------------------------------------------------

void ChannelDataManager::doCreateChannelList() {
  // Without a file no load starts and loading_ stays false, so an update request is not held back;
  // it finds an empty catalogue and asks for everything.
  if (!FileManager::fileExists(catalogueFilePath()))
    return;
  // Runs until the flag is stored, and not again while the settings keep it. Resetting the stamp
  // and dropping the ranking date makes the next update a full one and the next ranking ask the
  // server.
  if (!settings().get(kOneTimeUpdate).boolValue()) {
    settings().set(kUpdateDate, Value(kResetStamp));
    settings().set(kOneTimeUpdate, Value(true));
    settings().remove(kTop100Date);
  }
  // The local file is loaded whatever the network: an update that comes later must merge into
  // the whole catalogue, never into an empty one.
  if (!WebDataDownloader::isInternetReachable())
    reportNoConnection(false);
  if (channelList().count() == 0)
    doLoadChannelList();
}

void ChannelDataManager::doLoadChannelList() {
  {
    // Testing and claiming under one lock keeps two callers from both reading the file. The lock
    // is released before the slow reading, so channelList() does not have to wait for it.
    std::lock_guard<std::recursive_mutex> lock(mutexQueue_);
    if (loading_ || loaded_)
      return;
    loading_ = true;
  }
  auto snapshot = std::make_shared<Snapshot>();
  {
    std::lock_guard<std::recursive_mutex> lock(mutexQueue_);
    snapshot->generation = loadGeneration_;
  }
  std::string path = catalogueFilePath();
  if (!FileManager::fileExists(path)) {
    settings().set(kUpdateDate, Value(kResetStamp));
  } else {
    std::optional<Data> bytes = FileManager::readData(path, kMaxFileBytes);
    // No bytes means no list, so a file that cannot be read takes the same path as one that does
    // not unarchive.
    std::optional<Value> list = bytes ? keyedUnarchive(*bytes) : std::nullopt;
    if (list && list->isArray() && list->count() > size_t(kMaxChannelID))
      list->arrayPtr()->resize(size_t(kMaxChannelID));
    if (!list) {
      // A damaged file: the catalogue starts empty and the next update fetches everything.
      settings().set(kUpdateDate, Value(kResetStamp));
    } else if (list->isArray() && list->count() > 0) {
      // A file that unarchives to something other than a filled array leaves the snapshot empty
      // and the stamp alone; doRequestUpdateChannelList resets the stamp itself when it finds no
      // catalogue.
      snapshot->catalogue = *list;
      indexCatalogue(*list, snapshot->folded, snapshot->visible, snapshot->visibleFolded);
    }
  }
  // The snapshot is handed over even when empty, because installing it is what clears loading_ and
  // releases a waiting update.
  Weak<ChannelDataManager> weak = self<ChannelDataManager>();
  performOnMainThread(
      [weak, snapshot] {
        if (auto me = weak.lock())
          me->installSnapshot(snapshot);
      },
      false);
}

void ChannelDataManager::installSnapshot(const std::shared_ptr<Snapshot> &snapshot) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutexQueue_);
    // A reset has come in between. It has set the flags anew and another load may be running, so
    // loading_ and loaded_ are left alone too.
    if (snapshot->generation != loadGeneration_)
      return;
    // If channels have reached the catalogue in the meantime, the snapshot is dropped whole
    // instead of being laid over them; the load still counts as done.
    if (originalChannelList_.count() == 0) {
      originalChannelList_ = snapshot->catalogue;
      foldedNames_ = std::move(snapshot->folded);
      visibleFolded_ = std::move(snapshot->visibleFolded);
      channelList_ = snapshot->visible;
    }
    loaded_ = true;
    loading_ = false;
  }
  // This must follow the clearing of loading_, or the request would just queue itself again. The
  // flag is cleared first so that the wait is served once.
  if (pendingUpdate_) {
    pendingUpdate_ = false;
    doRequestUpdateChannelList();
  }
}

// ---- lists for the screens ---------------------------------------------------------------------------

Value ChannelDataManager::channelList() const {
  std::lock_guard<std::recursive_mutex> lock(mutexQueue_);
  return channelList_;
}

// The new list and its folded names are built before the lock is taken, so a reader on another
// thread gets the old array or the finished new one. The stored names are used when the list is
// the catalogue itself; for another list the indexes would not correspond, and the names are
// folded afresh.
void ChannelDataManager::doFilteringInvisibleChannelList(const Value &list) {
  std::vector<std::string> folded;
  Value visible = visibleChannels(
      list, list.identical(originalChannelList_) ? foldedNames_ : std::vector<std::string>{}, folded);
  std::lock_guard<std::recursive_mutex> lock(mutexQueue_);
  channelList_ = visible;
  visibleFolded_ = std::move(folded);
}

Value ChannelDataManager::getCountryList() const {
  std::string path = Bundle::pathForResource("data/channel/countrylist", "txt");
  std::optional<std::string> text = path.empty() ? std::nullopt : readTextFile(path);
  if (!text || text->empty())
    return Value();
  Array names;
  for (std::string &line : strSplit(*text, "\n"))
    names.push_back(Value(std::move(line)));
  return Value(std::move(names));
}

Value ChannelDataManager::getCountryChannelListWithCountry(const std::string &country) const {
  // "ALL" is not matched as a country name; a caller that wants all countries uses the visible
  // list directly, as doMakeUpTop100List_withCountry does.
  if (country == "ALL")
    return Value();
  return channelsWhere(channelList(), "countryName", country);
}

Value ChannelDataManager::getCountryStateListWithCountryData(const Value &channels) const {
  std::set<std::string> distinct;
  for (const Value &channel : channels.arrayRef())
    if (Value region = channel.get("regionName"); region.isString())
      distinct.insert(region.stringValue());
  std::vector<std::string> regions(distinct.begin(), distinct.end());
  // The set has removed duplicates and left byte order; the stable sort keeps that order for names
  // the locale treats as equal, so the result does not vary between calls.
  std::stable_sort(regions.begin(), regions.end(),
                   [](const std::string &a, const std::string &b) { return strLocalizedCompare(a, b) < 0; });
  Array out;
  for (std::string &r : regions)
    out.push_back(Value(std::move(r)));
  return Value(std::move(out));
}

bool ChannelDataManager::isHaveStateWithChannelList(const Value &channels) const {
  return !channels.at(0).get("regionName").stringValue().empty();
}

Value ChannelDataManager::getStateChannelListWithCountry_withStateName(const std::string &country,
                                                                       const std::string &state) const {
  return channelsWhere(getCountryChannelListWithCountry(country), "regionName", state);
}

Value ChannelDataManager::filterChannelList_withName(const Value &channels, const std::string &word) const {
  Array out;
  std::string needle = strFoldCaseAndDiacritics(word);
  // Searching for an empty string succeeds in any text, so without this test an empty word would
  // return the whole list.
  if (needle.empty())
    return Value(std::move(out));
  // The visible list itself: its folded names lie beside it.
  if (channels.arrayPtr() && channels.arrayPtr() == channelList_.arrayPtr() &&
      visibleFolded_.size() == channels.count()) {
    const Array &all = channels.arrayRef();
    for (size_t i = 0; i < all.size(); i++)
      if (visibleFolded_[i].find(needle) != std::string::npos)
        out.push_back(all[i]);
    return Value(std::move(out));
  }
  const Array &catalogue = originalChannelList_.arrayRef();
  for (const Value &channel : channels.arrayRef()) {
    // Id 5 belongs at index 4, but the stored name is used only if that slot holds this very
    // dictionary. A channel from an older list, whose slot has since been given another
    // dictionary, fails the test and is folded from its own name; so does id 0, which gives index
    // -1.
    int64_t index = channel.get("id").intValue() - 1;
    bool known = index >= 0 && size_t(index) < catalogue.size() && size_t(index) < foldedNames_.size() &&
                 catalogue[size_t(index)].dictPtr() == channel.dictPtr() && channel.dictPtr();
    bool match = known ? foldedNames_[size_t(index)].find(needle) != std::string::npos
                       : foldedName(channel).find(needle) != std::string::npos;
    if (match)
      out.push_back(channel);
  }
  return Value(std::move(out));
}

// ---- the activity overlay ----------------------------------------------------------------------------

void ChannelDataManager::showLoadingOverlay() {
  // An overlay already on the view is taken away first, so repeated requests, such as the ranking
  // retries, do not stack them.
  if (auto shown = ActivityOverlay::overlayInView(loadingOnView_))
    shown->removeAnimated();
  // The fallback window is remembered, so that removeLoadingOverlay looks for the overlay where it
  // was put.
  if (!loadingOnView_)
    loadingOnView_ = Window::keyWindow();
  if (disableInteractionView_) {
    // A resume left over from the last removal would otherwise fire within half a second and
    // enable the view beneath the new overlay.
    RunLoop::main().cancelPreviousPerformRequests(this, kResumeSelector);
    disableInteractionView_->setUserInteractionEnabled(false);
  }
  ActivityOverlay::showInView(loadingOnView_, "Loading...");
}

void ChannelDataManager::removeLoadingOverlay() {
  if (auto shown = ActivityOverlay::overlayInView(loadingOnView_))
    shown->removeAnimated();
  if (!disableInteractionView_)
    return;
  // Held weakly because the screen may close during the delay; the resume then does nothing.
  Weak<View> view = disableInteractionView_;
  RunLoop::main().performAfter(kInteractionResumeDelay, self<ChannelDataManager>(), kResumeSelector, [view] {
    if (auto v = view.lock())
      v->setUserInteractionEnabled(true);
  });
}

// ---- requests ------------------------------------------------------------------------------------------

std::string ChannelDataManager::serverAddress(const std::string &path) const {
  std::string base = ChannelLogManager::channelServerURL();
  // The paths passed in start with a slash, so slashes at the end of the base would be doubled.
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  return base + path;
}

void ChannelDataManager::startDownload(const std::string &path, int sort) {
  auto downloader = make<WebDataDownloader>();
  downloader->initWithURL_delegate(
      serverAddress(path), std::static_pointer_cast<DataDownloaderDelegate>(self<ChannelDataManager>()));
  downloader->setMaxReplyBytes(kMaxReplyBytes);
  // Slot and kind are set before the start, since a failed start runs the completion at once,
  // which reads sortOfDown_ and empties the slot. The local reference keeps the downloader alive
  // meanwhile.
  dataDownLoader_ = downloader;
  sortOfDown_ = sort;
  // A download that cannot start (no connection: the downloader has shown its alert) ends
  // like a failed one, so the manager does not stay busy.
  if (!downloader->startDownload())
    dataDownloadCompleted_withData(false, std::nullopt);
}

// While a download of either kind fills the slot the call is dropped, not queued; a call during
// the start-up load is remembered.
void ChannelDataManager::doRequestUpdateChannelList() {
  // Without a channel server in the build the catalogue stays as shipped: nothing to wait for.
  if (dataDownLoader_ || ChannelLogManager::channelServerURL().empty())
    return;
  if (loading_) {
    // The request runs as soon as the start-up load has handed over the catalogue.
    pendingUpdate_ = true;
    showLoadingOverlay();
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(mutexQueue_);
  showLoadingOverlay();
  const Array &catalogue = originalChannelList_.arrayRef();
  // One nil is enough: with ids 1 and 3 received but not 2, index 1 is nil and the stamp goes back
  // to the reset stamp.
  bool gaps = std::any_of(catalogue.begin(), catalogue.end(), [](const Value &v) { return v.isNil(); });
  // A gap, or no catalogue at all, asks for the whole catalogue again.
  if (gaps || catalogue.empty()) {
    settings().set(kUpdateDate, Value(kResetStamp));
    settings().remove(kTop100Date);
  }
  std::string stamp = settings().get(kUpdateDate).description();
  if (!settings().get(kUpdateDate).isString() || stamp.empty())
    stamp = kResetStamp;
  // The stamp contains a space and must be escaped to stand as one path segment. Kind 0 sends the
  // reply to downloadedUpdateChannel.
  startDownload("/channel/list/" + strPercentEscapePathSegment(stamp), 0);
}

bool ChannelDataManager::isNeedToUpdateTop100() const {
  Value last = settings().get(kTop100Date);
  if (!last.isDate())
    return true;
  DateComponents then = NSDateModule::currentDateComponentWithDate(last.dateValue());
  DateComponents now = NSDateModule::currentDateComponentWithDate(Clock::now());
  // Calendar days are compared, not hours: a ranking stored at 23:50 is out of date at 00:10,
  // while one stored at 00:10 serves until midnight.
  return then.year != now.year || then.month != now.month || then.day != now.day;
}

void ChannelDataManager::doRequestTop100ListWithCountry(const std::optional<std::string> &countryIn) {
  if (!WebDataDownloader::isInternetReachable()) {
    reportNoConnection(true);
    return;
  }
  std::string country = countryIn && !countryIn->empty() ? *countryIn : "ALL";
  // The request below covers all countries, so the wanted one is kept here and applied when the
  // reply arrives. A later call replaces it, and the reply then serves the country asked for last.
  requestACountry_ = country;
  // Without a channel server the stored rates rank the list at once.
  if (!isNeedToUpdateTop100() || ChannelLogManager::channelServerURL().empty()) {
    doMakeUpTop100List_withCountry(channelList(), country);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(mutexQueue_);
  showLoadingOverlay();
  // The load counts as busy because rates are stored by catalogue index: against an empty
  // catalogue doCreateTop100List would stop at the first entry.
  if (!dataDownLoader_ && !loading_) {
    // One reply rates the whole catalogue, so another country asked for on the same day is ranked
    // from the stored rates without a download.
    startDownload("/channel/listTop100/ALL", 1);
    return;
  }
  // A request runs (or the catalogue is still being loaded): ask again in a second.
  RunLoop::main().cancelPreviousPerformRequests(this, kTop100Selector, Value(country));
  Weak<ChannelDataManager> weak = self<ChannelDataManager>();
  // Selector and country form the pair named by the cancel above and must stay the same in both
  // places. The retry passes through all the checks again, so it may rank at once, start the
  // download or wait once more.
  RunLoop::main().performAfter(
      kTop100RetryDelay, self<ChannelDataManager>(), kTop100Selector,
      [weak, country] {
        if (auto me = weak.lock())
          me->doRequestTop100ListWithCountry(country);
      },
      Value(country));
}

void ChannelDataManager::reportNoConnection(bool wait) {
  Weak<ChannelDataManager> weak = self<ChannelDataManager>();
  performOnMainThread(
      [weak] {
        if (auto me = weak.lock())
          me->handleInternetConnectionError();
      },
      wait);
}

void ChannelDataManager::handleInternetConnectionError() {
  if (auto d = delegateAnswering(managerDelegate_, "channelDataManagerErrorState:")) {
    removeLoadingOverlay();
    d->channelDataManagerErrorState(0);
  }
}

// ---- replies -------------------------------------------------------------------------------------------

void ChannelDataManager::dataDownloadCompleted_withData(bool, const std::optional<Data> &data) {
  // Keeps the manager alive to the end of the method, even if a delegate called on the way lets go
  // of it.
  Ref<ChannelDataManager> keep = self<ChannelDataManager>();
  // A failed request has no data, which reads as an empty reply.
  Value reply = ChannelDataCommonMethods::parseWithJSON(data);
  if (sortOfDown_ == 0)
    downloadedUpdateChannel(reply);
  else if (sortOfDown_ == 1)
    downloadedTop100(reply);
  // The slot is emptied last: an update requested by the delegate during the handling is ignored,
  // and a ranking that needs the server is put off to a retry.
  dataDownLoader_.reset();
}

void ChannelDataManager::downloadedUpdateChannel(const Value &reply) {
  // A code other than 0 leaves catalogue, file and stamp as they were; the overlay is removed in
  // either case.
  int64_t code = reply.get("error").get("code").intValue();
  if (code == 0) {
    // The merge below ends in doFilteringInvisibleChannelList, which locks this mutex again on the
    // same thread, so it has to stay recursive.
    std::lock_guard<std::recursive_mutex> lock(mutexQueue_);
    // The catalogue has no room for more rows than ids: the rest are refused unread.
    Value rows = reply.get("channels");
    if (rows.isArray() && rows.count() > size_t(kMaxChannelID)) {
      Array first(rows.arrayRef().begin(), rows.arrayRef().begin() + kMaxChannelID);
      rows = Value(std::move(first));
    }
    Value channels = ChannelDataCommonMethods::doMakeChannelListWithRowChannelData_withKeyData(
        rows, reply.get("key_names"));
    // With no channels to merge the stamp stays too, and the next update asks from the same point.
    if (channels.count() > 0) {
      // The stamp moves only once the channels are in the file, and only to a stamp the server gave.
      std::optional<std::string> stamp;
      // A number is accepted and kept as its text. Without a usable stamp the channels are still
      // merged and saved, but the next update asks for them again.
      if (Value updated = reply.get("updated");
          !updated.isNil() && !updated.isArray() && !updated.isDictionary())
        stamp = updated.description();
      doMergeChannelListWithUpdatedList(channels, stamp);
    }
  }
  removeLoadingOverlay();
}

void ChannelDataManager::doMergeChannelListWithUpdatedList(const Value &channels,
                                                           const std::optional<std::string> &stampAfterSave) {
  // The catalogue's array is changed in place. Lists from channelList() are arrays of their own,
  // so a screen holding one does not see it change.
  Array &catalogue = *originalChannelList_.arrayPtr();
  for (const Value &channel : channels.arrayRef()) {
    int64_t id = channel.get("id").intValue();
    if (id < 1 || id > kMaxChannelID)
      continue;
    size_t index = size_t(id - 1);
    // For a catalogue of 3 and id 6 the index is 5: the list grows to 6 entries, and indexes 3 and
    // 4 stay nil until their ids arrive.
    if (catalogue.size() <= index) {
      catalogue.resize(index + 1);
      foldedNames_.resize(index + 1);
    }
    // The dictionary is replaced, not edited, so lists already handed out keep the former one. If
    // an id occurs twice in a reply, the later row wins.
    catalogue[index] = channel;
    // The names may be fewer than the channels even when the catalogue did not grow; the next line
    // needs the slot to exist.
    foldedNames_.resize(catalogue.size());
    foldedNames_[index] = isShown(channel) ? foldedName(channel) : std::string();
  }
  saveChannelList(originalChannelList_, stampAfterSave);
  doFilteringInvisibleChannelList(originalChannelList_);
}

void ChannelDataManager::doSaveToChannelList(const Value &list) { saveChannelList(list, std::nullopt); }

void ChannelDataManager::saveChannelList(const Value &list, const std::optional<std::string> &stamp) {
  if (list.count() == 0)
    return;
  // Archiving a large catalogue takes a while: it is written on a thread of its own from a copy
  // of the list (whose channels are replaced, never changed, so the copy stays as it is). Saves
  // are written in order; one overtaken by a newer list is left out, the newer holds its channels.
  auto copy = std::make_shared<Value>(Array(list.arrayRef()));
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(saveState_);
    generation = ++saveRequested_;
    // A save without a stamp leaves a waiting one in place. If save 4 brings a stamp and save 5
    // overtakes it without one, 4 is skipped, 5 writes the list holding those channels, and since
    // 4 <= 5 the stamp is stored then.
    if (stamp) {
      stampToStore_ = stamp;
      stampGeneration_ = generation;
    }
  }
  // The thread holds a strong reference, so the manager and its mutexes outlast the write.
  Ref<ChannelDataManager> me = self<ChannelDataManager>();
  detachNewThread(
      [me, copy, generation] {
        // Held for the whole write, so two saves cannot write the file at once. saveState_ is
        // taken just briefly around it, which keeps saveChannelList from waiting for the disk.
        std::lock_guard<std::mutex> writing(me->saveWrite_);
        {
          std::lock_guard<std::mutex> lock(me->saveState_);
          // Tested after the wait for saveWrite_, during which newer saves may have been
          // requested. A skipped save leaves saveWritten_ alone; the newest one brings it up to
          // date.
          if (generation != me->saveRequested_)
            return;
        }
        bool written =
            Base_FileManager::writeNSKeyedFileInLibCacheFolder_withFileName_withData(kFolder, kFile, *copy);
        if (!written)
          Log::line("channel list: the catalogue could not be written; its update stamp stays where it was");
        std::lock_guard<std::mutex> lock(me->saveState_);
        // Set after a failed write too: it marks a finished attempt, without which
        // isSavingChannelList() would stay true until another save.
        me->saveWritten_ = generation;
        // The stamp moves only past channels that are in the file; a failed write keeps it
        // waiting for a later save, which holds the same channels.
        if (written && me->stampToStore_ && me->stampGeneration_ <= generation) {
          settings().set(kUpdateDate, Value(*me->stampToStore_));
          me->stampToStore_.reset();
        }
      },
      "channel list save");
}

bool ChannelDataManager::isSavingChannelList() const {
  std::lock_guard<std::mutex> lock(saveState_);
  // The requested number rises in the call itself, so this is true from the moment of the request,
  // before the thread has begun.
  return saveWritten_ != saveRequested_;
}

void ChannelDataManager::downloadedTop100(const Value &reply) {
  Value entries = reply.get("list");
  if (!entries.isArray() || entries.count() == 0) {
    // The stored rates serve; the date stays, so the next request asks again.
    UsageAnalytics::logError("Top100ListDataZero", "ZeroZeroZeroZero", "");
    doMakeUpTop100List_withCountry(channelList(), requestACountry_);
    return;
  }
  doCreateTop100List(entries);
}

void ChannelDataManager::doCreateTop100List(const Value &entries) {
  Array &catalogue = *originalChannelList_.arrayPtr();
  // Channels the reply does not name end at 0, so a rate from an earlier ranking does not linger.
  std::vector<int64_t> rates(catalogue.size(), 0);
  for (const Value &entry : entries.arrayRef()) {
    // The id comes first in an entry and the rate last: an entry starting with 12 and ending with
    // 87 sets rates[11] to 87.
    int64_t id = entry.at(0).intValue();
    if (id < 1 || size_t(id) > catalogue.size()) {
      UsageAnalytics::logError("Top100ListDataZero", "OverIndex", "");
      // An id outside the catalogue ends the reading: rates read before it count, and the entries
      // after it are passed over.
      break;
    }
    rates[size_t(id - 1)] = entry.at(entry.count() ? entry.count() - 1 : 0).intValue();
  }
  for (size_t i = 0; i < catalogue.size(); i++) {
    Value &channel = catalogue[i];
    if (!channel.isDictionary())
      continue;
    Value rate = channel.get("SuccessRate");
    // An unchanged channel keeps its dictionary, so filterChannelList_withName still recognises it
    // by identity and can use the stored name.
    if (rate.isInteger() && rate.intValue() == rates[i])
      continue;
    // A channel with a new rate gets a dictionary of its own: lists handed out keep theirs.
    Value changed = channel.copy();
    changed.set("SuccessRate", Value(static_cast<long long>(rates[i])));
    // The name and status are copied unchanged, so foldedNames_ remains right without being
    // rebuilt.
    channel = changed;
  }
  doSaveToChannelList(originalChannelList_);
  // Has to come before the ranking, which reads channelList(): until this call the visible list
  // holds the dictionaries with the old rates.
  doFilteringInvisibleChannelList(originalChannelList_);
  doMakeUpTop100List_withCountry(channelList(), requestACountry_);
  // From here until the day changes, requests are ranked from the stored rates without asking the
  // server.
  settings().set(kTop100Date, Value::date(Clock::now()));
}

void ChannelDataManager::doMakeUpTop100List_withCountry(const Value &list, const std::string &country) {
  if (list.count() == 0) {
    removeLoadingOverlay();
    if (auto d = delegateAnswering(managerDelegate_, "channelDataManagerErrorState:"))
      d->channelDataManagerErrorState(1);
    return;
  }
  Value source = country == "ALL" ? list : getCountryChannelListWithCountry(country);
  const Array &channels = source.arrayRef();
  std::vector<size_t> order(channels.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // A country with 40 channels gives 40 entries; without the limit the partial sort would be asked
  // to go past the end.
  size_t count = std::min(kTopCount, order.size());
  // The highest rate first; equal rates keep the catalogue's order.
  std::partial_sort(order.begin(), order.begin() + long(count), order.end(), [&](size_t a, size_t b) {
    int64_t ra = channels[a].get("SuccessRate").intValue(), rb = channels[b].get("SuccessRate").intValue();
    // partial_sort is not stable, so the index settles ties: rates 5, 9, 5 come out as indexes 1,
    // 0, 2.
    return ra != rb ? ra > rb : a < b;
  });
  Array top;
  top.reserve(count);
  for (size_t i = 0; i < count; i++)
    top.push_back(channels[order[i]]);
  if (auto d = delegateAnswering(managerDelegate_, "didLoadTop100ChannelList:"))
    d->didLoadTop100ChannelList(Value(std::move(top)));
  removeLoadingOverlay();
}

// Waits for a running save at most 2000 times 5 milliseconds, ten seconds in all, and does so
// before taking the catalogue lock.
void ChannelDataManager::resetForTesting() {
  // A save still writing would land in the next test's sandbox.
  for (int i = 0; i < 2000 && isSavingChannelList(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::lock_guard<std::recursive_mutex> lock(mutexQueue_);
  // Drops ranking retries and interaction resumes still queued for this manager, which would
  // otherwise run against the emptied state.
  RunLoop::main().cancelPreviousPerformRequests(this);
  if (dataDownLoader_)
    dataDownLoader_->cancel();
  dataDownLoader_.reset();
  originalChannelList_ = Value::array();
  foldedNames_.clear();
  visibleFolded_.clear();
  channelList_ = Value::array();
  sortOfDown_ = 0;
  managerDelegate_.reset();
  requestACountry_ = "ALL";
  loadingOnView_.reset();
  disableInteractionView_.reset();
  loading_ = false;
  loaded_ = false;
  pendingUpdate_ = false;
  // A load still reading carries the old number, so installSnapshot discards its result.
  loadGeneration_++;
}
