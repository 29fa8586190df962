/*
 * Sends one directory request at a time and builds the addresses for such requests. The mode
 * stored by makeUpSearchResult_withMode decides, when the body arrives, whether it is read as
 * stations or as genres, and tell passes the list on together with that mode. The address
 * functions are static and take hosts and key from the build settings at each call. A missing host
 * gives an empty address, which the functions built on it test for.
 */
#include "Classes/radio/XMLDataDownloader.h"

#include "Platform/base/BuildSettings.h"
#include "Platform/base/StringUtil.h"

namespace {

// A host setting as "http://host[:port]": a scheme given in the setting and trailing slashes
// are dropped.
std::string httpHostSetting(const std::string &key) {
  std::string host = BuildSettings::value(key).stringValue();
  if (size_t scheme = host.find("://"); scheme != std::string::npos)
    host = host.substr(scheme + 3);
  while (!host.empty() && host.back() == '/')
    host.pop_back();
  return host.empty() ? "" : "http://" + host;
}

} // namespace

XMLDataDownloader::~XMLDataDownloader() {
  if (downloader_)
    downloader_->cancel();
}

void XMLDataDownloader::makeUpSearchResult_withMode(const std::string &address, const std::string &mode) {
  dataCurrentMode_ = mode;
  dataURL_ = address;
  // The mode is a single field read when the reply arrives, so a reply to the previous request
  // must not come in under the new mode.
  if (downloader_)
    downloader_->cancel();
  downloader_ = make<WebDataDownloader>();
  // The downloader keeps only a weak reference to its delegate, so owning it here makes no cycle.
  downloader_->initWithURL_delegate(
      address, std::static_pointer_cast<DataDownloaderDelegate>(self<XMLDataDownloader>()));
  // Lowers the downloader's default of 32 MiB to 4 MiB. It has to be set before startDownload,
  // which copies the limit into the request.
  downloader_->setMaxReplyBytes(kMaxReplyBytes);
  // Without a connection the downloader has shown its alert and reports nothing.
  if (!downloader_->startDownload())
    downloader_.reset();
}

void XMLDataDownloader::dataDownloadCompleted_withData(bool success, const std::optional<Data> &data) {
  Ref<XMLDataDownloader> keep = self<XMLDataDownloader>();
  // Released before parsing, because the delegate may start the next request from inside its call;
  // a later reset would drop that new downloader.
  downloader_.reset();
  // Every failed request, a time-out or an oversized reply included, ends in this alert, and the
  // delegate is not called.
  if (!success || !data) {
    WebDataDownloader::showNoInternetConnectionAlert();
    return;
  }
  // A mode outside these two groups has no parser, so its reply is dropped without a call to the
  // delegate.
  const std::string &m = dataCurrentMode_;
  if (m == "shoutcastSearch" || m == "selectShoutcast" || m == "searchShoutcast" ||
      m == "selectShoutcastTopStation")
    parseSearchResult(*data);
  else if (m == "shoutcastGenre" || m == "shoutcastDetail")
    parseListResult(*data);
}

// The mode arrives as a copy, since a string passed here is converted to an optional. It stays
// valid even if the delegate starts a request that overwrites dataCurrentMode_.
void XMLDataDownloader::tell(const std::optional<std::string> &mode, const Value &data) {
  if (auto d = dataDelegate_.lock())
    d->completedXMLDataParsing_data(mode, data);
}

void XMLDataDownloader::parseSearchResult(const Data &body) {
  Value list = stationsInReply(body, tuneInAddress());
  if (list.isNil())
    tell(std::nullopt, Value());
  else
    tell(dataCurrentMode_, list);
}

void XMLDataDownloader::parseListResult(const Data &body) {
  Value list = genresInReply(body);
  // A "data" element without any genre is not reported.
  if (list.isNil())
    tell(dataCurrentMode_, Value());
  else if (list.count() > 0)
    tell(dataCurrentMode_, list);
}

// ---- addresses ------------------------------------------------------------------------------------

std::string XMLDataDownloader::directoryAPIAddress() { return httpHostSetting("DirectoryServerURL"); }

std::string XMLDataDownloader::tuneInAddress() {
  std::string host = httpHostSetting("DirectoryTuneInURL");
  // Without a host the result is "" and not the bare path, which would look like a host-less
  // station address.
  return host.empty() ? "" : host + kTuneInPath;
}

std::string XMLDataDownloader::developerKey() {
  return BuildSettings::value("DirectoryDeveloperKey").stringValue();
}

std::string XMLDataDownloader::directoryAddressWithPath_query(
    const std::string &path, const std::vector<std::pair<std::string, std::string>> &query) {
  std::string base = directoryAPIAddress();
  if (base.empty())
    return "";
  std::string address = base + path;
  char sep = '?';
  // The first pair follows "?" and later ones "&": path "/p" with a = "R&B" and f = "xml" gives
  // "/p?a=R%26B&f=xml" after the host. Keys are not escaped, so they must be plain words.
  for (const auto &[key, value] : query) {
    address += sep + key + "=" + strPercentEscapeComponent(value);
    sep = '&';
  }
  return address;
}

std::string XMLDataDownloader::primaryGenreAddress() {
  return directoryAddressWithPath_query("/genre/primary", {{"k", developerKey()}, {"f", "xml"}});
}

std::string XMLDataDownloader::secondaryGenreAddressWithParentID(const std::string &id) {
  return directoryAddressWithPath_query("/genre/secondary",
                                        {{"parentid", id}, {"k", developerKey()}, {"f", "xml"}});
}

std::string XMLDataDownloader::genreStationsAddressWithGenre(const std::string &genre) {
  return directoryAddressWithPath_query("/legacy/genresearch",
                                        {{"genre", genre}, {"k", developerKey()}, {"f", "xml"}});
}

std::string XMLDataDownloader::topStationsAddress() {
  return directoryAddressWithPath_query("/legacy/Top500",
                                        {{"k", developerKey()}, {"f", "xml"}, {"limit", "100"}});
}

std::string XMLDataDownloader::stationSearchAddressWithText(const std::string &text) {
  return directoryAddressWithPath_query("/legacy/stationsearch", {{"k", developerKey()}, {"search", text}});
}

// Uses the same path as genreStationsAddressWithGenre, but puts the key first and sends no "f"
// parameter.
std::string XMLDataDownloader::genreSearchAddressWithGenre(const std::string &genre) {
  return directoryAddressWithPath_query("/legacy/genresearch", {{"k", developerKey()}, {"genre", genre}});
}

std::string XMLDataDownloader::seedSearchAddressWithTerm(const std::string &term) {
  return directoryAddressWithPath_query("/legacy/stationsearch",
                                        {{"k", developerKey()}, {"search", term}, {"limit", "10"}});
}

std::string XMLDataDownloader::tuneInPlayAddressWithStationID(const std::string &stationID) {
  std::string tuneIn = tuneInAddress();
  return tuneIn.empty() ? "" : tuneIn + "?id=" + strPercentEscapeComponent(stationID);
}

std::string XMLDataDownloader::hostlessTuneInAddressWithStationID(const std::string &stationID) {
  return std::string(kTuneInPath) + "?id=" + strPercentEscapeComponent(stationID);
}

std::string XMLDataDownloader::tuneInAddressCompleting(const std::string &address) {
  std::string tuneIn = tuneInAddress();
  if (tuneIn.empty() || !strHasPrefix(address, std::string(kTuneInPath) + "?"))
    return address;
  return tuneIn + address.substr(std::string(kTuneInPath).size());
}

std::string XMLDataDownloader::tuneInRequestAddress(const std::string &address) {
  std::string tuneIn = tuneInAddress();
  std::string key = developerKey();
  // The playlist address may stand anywhere in the given address, with its query already attached.
  // Without a tune-in host or a key there is nothing to add.
  if (tuneIn.empty() || key.empty() || !strContains(address, tuneIn))
    return address;
  std::string k = "k=" + strPercentEscapeComponent(key);
  size_t q = address.find('?');
  if (q == std::string::npos)
    return address + "?" + k;
  // A key an earlier version stored with the address gives way to the key of this build.
  std::vector<std::string> pairs = strSplit(address.substr(q + 1), "&");
  // Pairs are changed in place, so the others keep their order. With the key "new", "id=7&k=old"
  // becomes "id=7&k=new", and "id=7" gets "k=new" at its end. The test includes the "=", so a
  // parameter such as "kind=" is not taken for the key.
  bool replaced = false;
  for (std::string &pair : pairs)
    if (strHasPrefix(pair, "k=")) {
      pair = k;
      replaced = true;
    }
  if (!replaced)
    pairs.push_back(k);
  return address.substr(0, q + 1) + strJoin(pairs, "&");
}
