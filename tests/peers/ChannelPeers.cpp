#include "ChannelPeers.h"

#include "Platform/base/BuildSettings.h"

#include <fstream>
#include <iterator>

namespace {
void serveFile(HttpFixture &http, const std::string &pattern, const std::string &file,
               const std::string &type) {
  http.on("GET", pattern, [file, type](const HttpRequestInfo &, HttpReply &r) {
    r.body = ChannelPeers::file(file);
    r.contentType = type;
  });
}
} // namespace

ChannelPeers::ChannelPeers() : savedSettings_(BuildSettings::all()) {}

ChannelPeers::~ChannelPeers() {
  http.stop();
  BuildSettings::set(savedSettings_);
}

std::string ChannelPeers::file(const std::string &relative) {
  std::ifstream in(HttpFixture::peersFolder() + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ChannelPeers::start() {
  serveFile(http, "/genre/primary", "directory/genre_primary.xml", "text/xml");
  serveFile(http, "/genre/secondary", "directory/genre_secondary.xml", "text/xml");
  serveFile(http, "/legacy/genresearch", "directory/genre_stations.xml", "text/xml");
  serveFile(http, "/legacy/Top500", "directory/top_stations.xml", "text/xml");
  serveFile(http, "/legacy/stationsearch", "directory/station_search.xml", "text/xml");
  serveFile(http, "/channel/list/.*", "channelserver/list_full.json", "application/json");
  serveFile(http, "/channel/listTop100/ALL", "channelserver/top100.json", "application/json");
  http.on("GET", "/channel/log/.*", [](const HttpRequestInfo &, HttpReply &r) { r.body = "{}"; });
  http.on("GET", "/radio/(.+)", [](const HttpRequestInfo &req, HttpReply &r) {
    if (req.matches[0].find("..") != std::string::npos) {
      r.status = 404;
      return;
    }
    r.body = file("radio/" + req.matches[0]);
  });
  if (!http.start())
    return false;
  Value settings = savedSettings_.copy();
  settings.set("DirectoryServerURL", http.url(""));
  settings.set("DirectoryTuneInURL", http.url(""));
  settings.set("DirectoryDeveloperKey", kDeveloperKey);
  settings.set("ChannelServerURL", http.url(""));
  settings.set("AppDataServerURL", http.url(""));
  BuildSettings::set(settings);
  return true;
}

std::vector<std::string> ChannelPeers::requestLines(const std::string &pathPrefix) const {
  std::vector<std::string> lines;
  for (const auto &r : http.requests())
    if (r.path.rfind(pathPrefix, 0) == 0)
      lines.push_back(r.requestLine());
  return lines;
}
