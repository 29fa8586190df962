// The note a later start leaves when it rang a firing for the program holding the home, read
// back by that program when it asks whether the firing rang.
#include "FuzzInput.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/FiringLedger.h"

#include <cstdlib>
#include <string>

namespace {
std::string notesFolder() {
  static std::string folder = [] {
    std::string notes = fuzzFolder("notes") + "/notes";
    FileManager::createDirectory(notes, true);
    FiringLedger::shared().setNotesFolder(notes);
    return notes;
  }();
  return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string folder = notesFolder();
  // The note of the identifier "fuzz" as another start might leave it (its name the identifier's
  // hexadecimal digits).
  if (!FileManager::writeDataAtomically(folder + "/" + strHexEncode("fuzz"), fuzzText(data, size)))
    std::abort();
  (void)FiringLedger::shared().rung("fuzz", 1000);
  return 0;
}
