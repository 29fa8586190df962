// The favourites' display order, kept in Library/Caches/radioOrder.
//
// "radioFavOrder" is a property-list array of Radio uids, the form every build reads. Rewriting
// it whole for each new favourite costs more the longer the list is, so an add puts its uid as
// one line at the end of "radioFavOrder.added" beside it instead, a file that stays small and is
// written whole; once it reaches kFoldBytes its uids are folded into the array and it is
// removed. The order is the array, then the appended uids it does not name yet: a uid it names
// was folded by a fold cut short before the removal, or listed by a build that knows only the
// array, and is not repeated. A line without its line end (an earlier build's append cut short)
// is left out; the favourite is then still listed, after the others.
//
// Class operations only, main thread. Both files are read bounded, regular files only, never
// through a link, and written whole and atomically.
#pragma once

#include "Platform/base/Value.h"

#include <cstddef>
#include <string>

class FavoriteOrder {
public:
  // The size at which the appended uids are folded into the array (some 400 uids).
  static constexpr size_t kFoldBytes = 16u << 10;
  // The most the appended file is read to; appends stop short of it (a fold that keeps failing
  // on a full disk), and a longer file is not read.
  static constexpr size_t kMaxAddedBytes = 1u << 20;

  static std::string orderPath();
  static std::string addedPath();

  // The uids in display order; nil when there is no order at all (neither file holds one).
  static Value read();
  // Puts the uid at the end of the order. An empty uid is ignored (NO). A uid with control
  // characters, a torn last line or anything but a regular file in the appended file's place
  // take the whole write instead. NO when the uid could not be stored.
  static bool append(const std::string &uid);
  // Replaces the whole order: writes the array, then removes the appended uids. NO when the
  // array could not be written (the order is then as it was).
  static bool write(const Value &uids);
};
