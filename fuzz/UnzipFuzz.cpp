// Zip archives (data packs, theme packs, page packs), extracted into a folder of their own that
// goes again after each input.
#include "FuzzInput.h"
#include "Platform/base/FileManager.h"
#include "XRProjectSetting/Components/Unzip.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &work = fuzzFolder("unzip");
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
