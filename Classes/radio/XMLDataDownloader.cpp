#include "Classes/radio/XMLDataDownloader.h"

#include "Platform/base/StringUtil.h"
#include "Platform/base/BuildSettings.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>
#include <mutex>
#include <string_view>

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

struct DocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
struct XPathContextFree {
  void operator()(xmlXPathContext *c) const { xmlXPathFreeContext(c); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObject *o) const { xmlXPathFreeObject(o); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;
using XPathObject = std::unique_ptr<xmlXPathObject, XPathObjectFree>;

// The reply as a document: read from memory with network access off, without substituting
// entities or loading a document type; refused (null) when it is no XML or carries a document
// type, whose entities and external references have no place in a directory reply.
Doc readDocument(const Data &body) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  if (body.empty() || body.size() > XMLDataDownloader::kMaxReplyBytes)
    return nullptr;
  // A document type is refused before it is parsed at all.
  std::string_view text(reinterpret_cast<const char *>(body.data()), body.size());
  if (text.find("<!DOCTYPE") != std::string_view::npos || text.find("<!ENTITY") != std::string_view::npos)
    return nullptr;
  Doc doc(xmlReadMemory(reinterpret_cast<const char *>(body.data()), int(body.size()), nullptr, nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc || doc->intSubset || doc->extSubset || !xmlDocGetRootElement(doc.get()))
    return nullptr;
  return doc;
}

// The element nodes an XPath selects in the document, in document order.
std::vector<xmlNode *> select(xmlDoc *doc, xmlNode *context, const char *xpath) {
  std::vector<xmlNode *> out;
  std::unique_ptr<xmlXPathContext, XPathContextFree> ctx(xmlXPathNewContext(doc));
  if (!ctx)
    return out;
  if (context)
    ctx->node = context;
  XPathObject result(xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(xpath), ctx.get()));
  if (!result || result->type != XPATH_NODESET || !result->nodesetval)
    return out;
  for (int i = 0; i < result->nodesetval->nodeNr; i++)
    out.push_back(result->nodesetval->nodeTab[i]);
  return out;
}

} // namespace

XMLDataDownloader::~XMLDataDownloader() {
  if (downloader_)
    downloader_->cancel();
}

void XMLDataDownloader::makeUpSearchResult_withMode(const std::string &address, const std::string &mode) {
  dataCurrentMode_ = mode;
  dataURL_ = address;
  if (downloader_)
    downloader_->cancel();
  downloader_ = make<WebDataDownloader>();
  downloader_->initWithURL_delegate(
      address, std::static_pointer_cast<DataDownloaderDelegate>(self<XMLDataDownloader>()));
  downloader_->setMaxReplyBytes(kMaxReplyBytes);
  // Without a connection the downloader has shown its alert and reports nothing.
  if (!downloader_->startDownload())
    downloader_.reset();
}

void XMLDataDownloader::dataDownloadCompleted_withData(bool success, const std::optional<Data> &data) {
  Ref<XMLDataDownloader> keep = self<XMLDataDownloader>();
  downloader_.reset();
  if (!success || !data) {
    WebDataDownloader::showNoInternetConnectionAlert();
    return;
  }
  const std::string &m = dataCurrentMode_;
  if (m == "shoutcastSearch" || m == "selectShoutcast" || m == "searchShoutcast" ||
      m == "selectShoutcastTopStation")
    parseSearchResult(*data);
  else if (m == "shoutcastGenre" || m == "shoutcastDetail")
    parseListResult(*data);
}

void XMLDataDownloader::tell(const std::optional<std::string> &mode, const Value &data) {
  if (auto d = dataDelegate_.lock())
    d->completedXMLDataParsing_data(mode, data);
}

std::string XMLDataDownloader::convertStringWithKey_withElement(const std::string &xpath, xmlNode *element) {
  if (!element)
    return "";
  std::vector<xmlNode *> nodes = select(element->doc, element, xpath.c_str());
  if (nodes.empty())
    return "";
  xmlChar *content = xmlNodeGetContent(nodes.front());
  std::string text = content ? reinterpret_cast<const char *>(content) : "";
  xmlFree(content);
  size_t eq = text.rfind('=');
  return eq == std::string::npos ? text : text.substr(eq + 1);
}

void XMLDataDownloader::parseSearchResult(const Data &body) {
  Doc doc = readDocument(body);
  std::vector<xmlNode *> stations = doc ? select(doc.get(), nullptr, "/*/station") : std::vector<xmlNode *>{};
  if (stations.empty()) {
    tell(std::nullopt, Value());
    return;
  }
  std::string tuneIn = tuneInAddress();
  Value list = Value::array();
  for (xmlNode *station : stations) {
    Value d = Value::dictionary();
    for (const char *key : {"name", "id", "genre", "mt"})
      d.set(key, convertStringWithKey_withElement(std::string("@") + key, station));
    d.set("url", tuneIn);
    list.append(d);
  }
  tell(dataCurrentMode_, list);
}

void XMLDataDownloader::parseListResult(const Data &body) {
  Doc doc = readDocument(body);
  if (!doc || select(doc.get(), nullptr, "/*/data").empty()) {
    tell(dataCurrentMode_, Value());
    return;
  }
  Value list = Value::array();
  for (xmlNode *genre : select(doc.get(), nullptr, "/*/data[1]/genrelist[1]/genre")) {
    Value d = Value::dictionary();
    d.set("name", convertStringWithKey_withElement("@name", genre));
    d.set("id", convertStringWithKey_withElement("@id", genre));
    list.append(d);
  }
  // A "data" element without any genre is not reported.
  if (list.count() > 0)
    tell(dataCurrentMode_, list);
}

// ---- addresses ------------------------------------------------------------------------------------

std::string XMLDataDownloader::directoryAPIAddress() { return httpHostSetting("DirectoryServerURL"); }

std::string XMLDataDownloader::tuneInAddress() {
  std::string host = httpHostSetting("DirectoryTuneInURL");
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
  if (tuneIn.empty() || key.empty() || !strContains(address, tuneIn))
    return address;
  std::string k = "k=" + strPercentEscapeComponent(key);
  size_t q = address.find('?');
  if (q == std::string::npos)
    return address + "?" + k;
  // A key an earlier version stored with the address gives way to the key of this build.
  std::vector<std::string> pairs = strSplit(address.substr(q + 1), "&");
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
