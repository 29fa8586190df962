// The worldwide channel catalogue: every channel of the maker's channel server, kept on the
// device in Library/Caches/channelData/channelListData (a keyed archive of the list), loaded once
// per process on a background thread, brought up to date from the server, filtered by country and
// region for the channel screens, and ranked once a calendar day into a top 100 by the server's
// success rates.
//
// The catalogue is dense: the channel with id n sits at index n - 1, and ids never received
// leave nil (a null marker in the file); ids above kMaxChannelID are skipped, in replies and files. A null
// marker, or an empty catalogue, makes the next update ask for the whole catalogue (the reset stamp).
//
// Threads: the start-up load reads and converts the file on its own thread without holding the
// catalogue lock, and hands the main thread the finished snapshot; everything else runs on the
// main thread, which owns the catalogue; the file is written on a thread of its own from a copy
// of the list, and the update stamp moves once that write is done. The visible list is published as a new
// array each time it changes and never changed afterwards, so channelList() may be read on any thread.
#pragma once

#include "Classes/radio/WebDataDownloader.h"
#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class View;

// Every operation is optional: it is sent only when the receiver answers it.
class ChannelDataManagerDelegate {
public:
  virtual ~ChannelDataManagerDelegate() = default;
  // Up to 100 channel dictionaries, the highest "SuccessRate" first.
  virtual void didLoadTop100ChannelList(const Value &) {}
  // 0: no internet connection; 1: no channel to rank.
  virtual void channelDataManagerErrorState(int) {}
  // Declared for the screens; the manager never sends it.
  virtual void didLoadDelayResumeView() {}
};

class ChannelDataManager : public Object, public DataDownloaderDelegate {
public:
  static constexpr const char *kResetStamp = "2011-12-23 01:18:53";
  static constexpr const char *kFolder = "channelData";
  static constexpr const char *kFile = "channelListData";
  // Ids reserve their slot in the dense list: a larger one is no channel of this catalogue. The
  // catalogue holds some thousands of channels; this leaves room to grow and bounds what a
  // server can make the program hold (rows beyond it in a reply are refused).
  static constexpr int64_t kMaxChannelID = 30000;
  // The largest update reply accepted (the whole catalogue is some hundred kilobytes); a longer
  // one is refused whole, like a broken connection.
  static constexpr uint64_t kMaxReplyBytes = 8ull << 20;
  // A catalogue file larger than this is no catalogue this program wrote: read as damaged.
  static constexpr uint64_t kMaxFileBytes = 32ull << 20;
  static constexpr size_t kTopCount = 100;
  static constexpr double kTop100RetryDelay = 1.0;
  static constexpr double kInteractionResumeDelay = 0.5;

  static Ref<ChannelDataManager> defaultChannelDataManager();

  // Start-up load, on a background thread.
  void doCreateChannelList();
  // Reads the file into a snapshot and hands it to the main thread (any thread; once).
  void doLoadChannelList();
  // Fetches and merges the channels changed since "ChannelUpdateDate".
  void doRequestUpdateChannelList();
  // Delivers the top 100 of a country (nothing or "" for all countries) to the delegate.
  void doRequestTop100ListWithCountry(const std::optional<std::string> &country);

  // The visible channels ("status" 0), any thread.
  Value channelList() const;
  // The lines of the bundle's "data/channel/countrylist.txt"; nil when missing or empty.
  Value getCountryList() const;
  // The visible channels of a country; nil for "ALL" and when none.
  Value getCountryChannelListWithCountry(const std::string &country) const;
  // The distinct "regionName" values of the channels in the device locale's order.
  Value getCountryStateListWithCountryData(const Value &channels) const;
  // Whether the first channel has a non-empty "regionName".
  bool isHaveStateWithChannelList(const Value &channels) const;
  // The visible channels of a country's region; nil when none.
  Value getStateChannelListWithCountry_withStateName(const std::string &country,
                                                     const std::string &state) const;
  // The channels whose "name" contains the word, ignoring case and diacritics ("name contains[cd]
  // %@"), in their order: the channel search of the catalogue screens. Catalogue channels are
  // tested by the names folded when they were loaded; other rows are folded on the spot.
  Value filterChannelList_withName(const Value &channels, const std::string &word) const;

  void setManagerDelegate(const Weak<ChannelDataManagerDelegate> &delegate) { managerDelegate_ = delegate; }
  void setLoadingOnView(const Ref<View> &view) { loadingOnView_ = view; }
  void setDisableInteractionView(const Ref<View> &view) { disableInteractionView_ = view; }
  Ref<View> loadingOnView() const { return loadingOnView_; }
  Ref<View> disableInteractionView() const { return disableInteractionView_; }

  void dataDownloadCompleted_withData(bool success, const std::optional<Data> &data) override;

  // The steps of the requests and replies.
  void downloadedUpdateChannel(const Value &reply);
  void downloadedTop100(const Value &reply);
  // Merges the channels; the stamp, when given, is stored once they are written to the file.
  void doMergeChannelListWithUpdatedList(const Value &channels,
                                         const std::optional<std::string> &stampAfterSave = std::nullopt);
  // Writes the list to the catalogue file in the background (an empty list is not written).
  void doSaveToChannelList(const Value &list);
  // Whether a save has not reached the file yet.
  bool isSavingChannelList() const;
  void doFilteringInvisibleChannelList(const Value &list);
  void doCreateTop100List(const Value &entries);
  void doMakeUpTop100List_withCountry(const Value &list, const std::string &country);
  bool isNeedToUpdateTop100() const;
  void handleInternetConnectionError();

  // State, for the screens and tests.
  const Ref<WebDataDownloader> &dataDownLoader() const { return dataDownLoader_; }
  int sortOfDown() const { return sortOfDown_; }
  const std::string &requestACountry() const { return requestACountry_; }
  // The whole catalogue, null markers included (main thread).
  const Value &originalChannelList() const { return originalChannelList_; }
  bool isLoadingChannelList() const { return loading_; }
  // Tests: forget the catalogue and every state.
  void resetForTesting();

private:
  struct Snapshot;
  void installSnapshot(const std::shared_ptr<Snapshot> &snapshot);
  void showLoadingOverlay();
  void removeLoadingOverlay();
  void startDownload(const std::string &path, int sort);
  std::string serverAddress(const std::string &path) const;
  void saveChannelList(const Value &list, const std::optional<std::string> &stamp);
  // handleInternetConnectionError on the main thread, from any thread.
  void reportNoConnection(bool wait);

  Value originalChannelList_ = Value::array();
  // The catalogue's names folded for the channel search, by catalogue index.
  std::vector<std::string> foldedNames_;
  mutable std::recursive_mutex mutexQueue_;
  Value channelList_ = Value::array();
  std::vector<std::string> visibleFolded_; // beside channelList_ (main thread)
  Ref<WebDataDownloader> dataDownLoader_;
  int sortOfDown_ = 0;
  Weak<ChannelDataManagerDelegate> managerDelegate_;
  std::string requestACountry_ = "ALL";
  Ref<View> loadingOnView_;
  Ref<View> disableInteractionView_;
  std::atomic<bool> loading_{false};
  // A load started before a reset hands over nothing.
  uint64_t loadGeneration_ = 0;
  bool loaded_ = false;
  bool pendingUpdate_ = false;
  // Saves in the background: requested and written generations, and the stamp to store once
  // the list that holds its channels is written.
  mutable std::mutex saveState_;
  std::mutex saveWrite_;
  uint64_t saveRequested_ = 0, saveWritten_ = 0, stampGeneration_ = 0;
  std::optional<std::string> stampToStore_;
};
