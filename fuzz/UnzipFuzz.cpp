// Zip archives (data packs, theme packs, page packs), extracted into a folder of their own that
// goes again after each input.
#include "FuzzInput.h"
#include "Platform/base/FileManager.h"
#include "XRProjectSetting/Components/Unzip.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
const std::string &workFolder() {
  static std::string folder = [] {
    std::string made = (std::filesystem::temp_directory_path() / "larkwave-fuzz-unzip-XXXXXX").string();
    if (!::mkdtemp(made.data()))
      std::abort();
    // Gone when the run ends.
    static std::string made_ = made;
    std::atexit([] { std::filesystem::remove_all(made_); });
    return std::string(made);
  }();
  return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &work = workFolder();
  std::string zip = work + "/pack.zip", into = work + "/into";
  if (!FileManager::writeDataAtomically(zip, fuzzText(data, size)))
    std::abort();
  UnzipFailure why = UnzipFailure::None;
  bool ok = unzipFileAtPath(zip, into, true, &why);
  // Nothing lands outside the folder: only "pack.zip" and "into" are in the work folder.
  for (const std::string &name : FileManager::contentsOfDirectory(work).value_or(std::vector<std::string>{}))
    if (name != "pack.zip" && name != "into")
      std::abort();
  (void)ok;
  FileManager::removeItem(into);
  return 0;
}
