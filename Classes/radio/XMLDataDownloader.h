// The station directory client: one directory request through a WebDataDownloader, its XML
// reply parsed into station or genre dictionaries and handed to the delegate (a
// RadioDataManager) on the main thread.
//
// This is also the one place that knows the directory's addresses: its API host, its tune-in
// playlist and its developer key (build settings "DirectoryServerURL", "DirectoryTuneInURL" and
// "DirectoryDeveloperKey"), the request paths and the order of their query keys. Every value
// put into a query is escaped on its own, so a value cannot end its parameter ("R&B", "#").
//
// The developer key goes only into the requests sent to the directory: a station's play
// address as stored (favourites, alarms, the last channel) is the tune-in playlist with the
// station id alone, and the key is added when the playlist is fetched (tuneInRequestAddress).
//
// Replies are read from memory with network access off; a reply with a document type (and so
// with entity declarations or external references) is refused like one that is not XML, and
// replies are bounded in size.
#pragma once

#include "Classes/radio/WebDataDownloader.h"
#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _xmlNode;

class XMLDataDownloaderDelegate {
public:
  virtual ~XMLDataDownloaderDelegate() = default;
  // The parsed list in the request's mode; mode nothing and data nil when a station reply held
  // no station (or was no XML); data nil when a genre reply held no "data" element.
  virtual void completedXMLDataParsing_data(const std::optional<std::string> &mode, const Value &data) = 0;
};

class XMLDataDownloader : public Object, public DataDownloaderDelegate {
public:
  // Directory replies are lists of a few hundred entries.
  static constexpr uint64_t kMaxReplyBytes = 4ull << 20;
  static constexpr const char *kTuneInPath = "/sbin/tunein-station.pls";

  ~XMLDataDownloader() override;

  // Stores the mode and the address and starts a download of the address.
  void makeUpSearchResult_withMode(const std::string &address, const std::string &mode);
  void dataDownloadCompleted_withData(bool success, const std::optional<Data> &data) override;
  // The two parsers: "station" elements of the root; "genre" elements of data/genrelist.
  void parseSearchResult(const Data &body);
  void parseListResult(const Data &body);
  // The text of the node the XPath ("@name") picks from the element, cut to what follows its
  // last "="; "" when there is none.
  static std::string convertStringWithKey_withElement(const std::string &xpath, _xmlNode *element);
  // The replies as lists, without the delegate: the stations of a station reply, each with
  // `tuneIn` as its "url" (nil when the reply holds none or is no XML); the genres of a genre
  // reply (nil when it holds no "data" element; empty when its "data" holds no genre).
  static Value stationsInReply(const Data &body, const std::string &tuneIn);
  static Value genresInReply(const Data &body);

  void setDataDelegate(const Weak<XMLDataDownloaderDelegate> &delegate) { dataDelegate_ = delegate; }
  const std::string &dataURL() const { return dataURL_; }
  const std::string &dataCurrentMode() const { return dataCurrentMode_; }
  const Ref<WebDataDownloader> &downloader() const { return downloader_; }

  // ---- the directory's addresses -----------------------------------------------------------------
  // "http://<API host>" ("" when the directory is not configured).
  static std::string directoryAPIAddress();
  // The tune-in playlist without query: "http://<tune-in host>/sbin/tunein-station.pls" ("" when
  // no tune-in host is set).
  static std::string tuneInAddress();
  static std::string developerKey();
  // API host, path and the query pairs in their order, each value escaped; "" when the directory
  // is not configured.
  static std::string
  directoryAddressWithPath_query(const std::string &path,
                                 const std::vector<std::pair<std::string, std::string>> &query);
  // The requests of the directory screens and the favourites seeding, by mode.
  static std::string primaryGenreAddress();                                    // shoutcastGenre
  static std::string secondaryGenreAddressWithParentID(const std::string &id); // shoutcastDetail
  static std::string genreStationsAddressWithGenre(const std::string &genre);  // selectShoutcast
  static std::string topStationsAddress();                                     // selectShoutcastTopStation
  static std::string stationSearchAddressWithText(const std::string &text);    // searchShoutcast
  static std::string genreSearchAddressWithGenre(const std::string &genre);    // searchShoutcast, by genre
  static std::string seedSearchAddressWithTerm(const std::string &term);       // shoutcastSearch
  // A station's play address: the tune-in playlist with its id ("" without a tune-in host).
  static std::string tuneInPlayAddressWithStationID(const std::string &stationID);
  // The same without the host ("/sbin/tunein-station.pls?id=<id>"): how a station is kept while
  // no tune-in host is set.
  static std::string hostlessTuneInAddressWithStationID(const std::string &stationID);
  // A kept host-less station address with the tune-in host in front, once one is set; any other
  // address (and a host-less one while none is set) comes back unchanged.
  static std::string tuneInAddressCompleting(const std::string &address);
  // The address to fetch for a tune-in play address: the developer key as "k", added, or in
  // place of a key an earlier version stored with the address (such stored alarms keep
  // playing, with the key of this build). Other addresses come back unchanged.
  static std::string tuneInRequestAddress(const std::string &address);

private:
  void tell(const std::optional<std::string> &mode, const Value &data);

  Ref<WebDataDownloader> downloader_;
  std::string dataURL_;
  std::string dataCurrentMode_;
  Weak<XMLDataDownloaderDelegate> dataDelegate_;
};
