// The first-run data: the built-in alarm sounds, the worldwide channel catalogue, and the
// pictures of the download overlay.
//
// Outputs (paths relative to the bundle):
//   objects/larkwave/data/alarmbasic_channel.zip   the data pack: "alarmbasic/" with the 23
//                                                  sounds <key>.m4a and "channelListData" at the top
//   objects/larkwave/channelData/channelListData   the catalogue on its own
//   data/channel/channelListData                   the same catalogue as a bundle resource
//   data/channel/countrylist.txt                   the catalogue's countries, one a line
//   images/common/down_bg.png, down_bar_on.jpg, down_bar_loading.png (and @2x)
//
// The catalogue comes from Resources/channels/public-stations.tsv (public stations with the
// stream addresses their broadcasters publish; ids follow the line order, every station shown); it is a keyed
// archive (binary property list in the keyed-archiver form) of an array of channel dictionaries, the channel
// with id n at index n - 1. The sounds are synthesised here and encoded as AAC in MP4 with
// FFmpeg. Each sound carries the hash of its recipe in its comment tag; a sound whose recipe is
// unchanged is taken over from the pack made last time instead of being encoded again.
#pragma once

#include "Canvas.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using WriteOutput = std::function<void(const std::filesystem::path &, const Bytes &)>;

// One row of the channel table.
struct ChannelRow {
  long id = 0;
  std::string name, url;
  long status = 0;
  std::string country, region;
};

// Reads the station table: one station a line, name, country, region and stream address
// separated by one TAB; lines starting with "#" and empty lines are skipped. Throws
// std::runtime_error naming the line on a malformed row, an address that is not http or https,
// or an address listed twice.
std::vector<ChannelRow> parseChannelTable(const std::string &text, const std::string &what);

// The catalogue archive of the rows.
Bytes channelCatalogueArchive(const std::vector<ChannelRow> &rows);

// Writes every output through write (relative paths are under bundle). scratch is a folder
// for temporary files. Throws std::runtime_error on failure.
void makeFirstRunData(const std::filesystem::path &resources, const std::filesystem::path &bundle,
                      const std::filesystem::path &scratch, const WriteOutput &write);
