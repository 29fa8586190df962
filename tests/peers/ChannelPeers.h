// The station directory and the maker's channel server on one fixture HTTP server, answering
// from the files in tests/peers/directory, tests/peers/channelserver and tests/peers/radio:
//   GET /genre/primary, /genre/secondary        directory/genre_primary.xml, genre_secondary.xml
//   GET /legacy/genresearch, /legacy/Top500     directory/genre_stations.xml, top_stations.xml
//   GET /legacy/stationsearch                   directory/station_search.xml (7 stations)
//   GET /channel/list/<stamp>                   channelserver/list_full.json
//   GET /channel/listTop100/ALL                 channelserver/top100.json
//   GET /channel/log/<id>/<result>              {}
//   GET /radio/<file>                           radio/<file> (the maker's text lists)
// A test replaces one reply with its own handler (http.on; later handlers are asked first).
#pragma once

#include "HttpFixture.h"

#include "Platform/base/Value.h"

#include <string>
#include <vector>

class ChannelPeers {
public:
  static constexpr const char *kDeveloperKey = "0123456789abcdef";

  ChannelPeers();
  ~ChannelPeers(); // puts the build settings back
  // Starts the server and points the build settings at it: the directory's API and tune-in
  // hosts, the developer key and the channel server.
  bool start();

  // The request lines ("GET /genre/primary?k=...&f=xml") whose path starts with the prefix.
  std::vector<std::string> requestLines(const std::string &pathPrefix = "/") const;
  // A file of tests/peers as text.
  static std::string file(const std::string &relative);

  HttpFixture http;

private:
  Value savedSettings_;
};
