// Keeps the music lists of the alarms and the sleep timer in step with the music library.
//
// Each list is a file "ipodlistData_" + owner's uid in Library/Caches/ipodList, a keyed archive
// of media items; "updateList" beside it records per list the library's last-modified date when
// the list was saved. When the library changed since the last check, updateMP3Library drops the
// songs no longer in it from every list; a list left empty is removed and its owner falls back to
// a built-in sound: "A_08" for an alarm, "B_01" for the sleep timer. A song moved inside the
// library is found again by its tags and stays; a song missing at one check stays, marked, and
// goes when the next check finds it missing too. A library folder that is missing or cannot be
// read (a drive not mounted) is no check at all: the lists and "updateDate" stay as they are.
//
// The check is meant for a background thread: there it reads the library and compares the lists,
// then it hands the changes of the lists, the alarms and the timer to the main thread, which owns
// the store, and waits for them. Sent on the main thread it runs there at once.
#pragma once

#include "Platform/base/Object.h"

#include <string>
#include <vector>

class iPodLibrarySync : public Object {
public:
  // The lists' folder under the caches folder.
  static constexpr const char *kMusicListFolder = "ipodList";

  // Records the library's current last-modified date for the list (after the list was saved).
  static void createMP3UpdateList(const std::string &listFileName);
  // Removes the list of that owner ("ipodlistData_" + uid) with its "updateList" entry; nothing
  // when the entry is missing.
  static void removeiPodMP3UpdateListWithUID(const std::string &uid);
  static void updateMP3Library();

private:
  struct ListCheck;
  struct Check;
  static Check compareLists(double libraryModified);
  static void updateMP3LibraryOnMainThread(const Check &check);
  static void fallBackOwnerOfList(const std::string &listFileName);
};
