// Between FileManager and the arrivals of folders (FileManager::beginArrival): what a use of a
// path in an arriving folder settles first, what a look finds meanwhile, and the writer that
// brings a file in. Every call is at once for a path in no arriving folder.
#pragma once

#include "Platform/base/Value.h"

#include <string>
#include <sys/stat.h>
#include <vector>

// Before a read or an open of path: its file is brought in (or refused), waiting only for it and
// only a few seconds. 0 when the home holds what there is of it; ENOENT when it is to be used as
// not there (another thread still brings it in); EIO when an open must fail: one of the program's
// own data files that could not come, which a new empty one must never replace.
int arrivalSettleRead(const std::string &path);
// Before a move or a copy of path: its file, or every file of the folder it is, brought in.
void arrivalSettleTree(const std::string &path);
// Before a write or a removal at path: what lies elsewhere at path, or below it, never comes.
void arrivalSettleOwn(const std::string &path);
// For a path the home does not hold: what still lies elsewhere for it (a folder, or a file that
// may come), unfollowed; false when nothing.
bool arrivalLook(const std::string &path, struct stat &st);
// The names in the folder at path that still lie elsewhere and may come.
std::vector<std::string> arrivalNames(const std::string &path);
// The one writer without settling path: how a file is brought in.
bool arrivalWrite(const std::string &path, const Data &data);
