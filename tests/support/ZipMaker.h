// Builds small zip archives for the tests: ordinary files and folders, and hand-made hostile
// entries (absolute names, "..", links) that no honest packer writes.
#pragma once

#include "SandboxFixture.h"

#include <minizip/zip.h>

#include <string>
#include <vector>

struct ZipEntry {
  std::string name;
  std::string data;
  unsigned long unixMode = 0100644; // regular file (a folder when the name ends in "/");
                                    // 0120777 makes a link whose target is data
};

inline bool makeZip(const std::string &path, const std::vector<ZipEntry> &entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf)
    return false;
  bool ok = true;
  for (const ZipEntry &e : entries) {
    zip_fileinfo info{};
    info.tmz_date = {0, 0, 12, 1, 0, 2012};
    bool folder = !e.name.empty() && e.name.back() == '/';
    unsigned long mode = folder && e.unixMode == 0100644 ? 040755UL : e.unixMode;
    info.external_fa = (mode << 16) | (folder ? 0x10 : 0);
    ok = ok && zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       6, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                       (3 << 8) | 20, 0, 0) == ZIP_OK;
    ok = ok && (e.data.empty() || zipWriteInFileInZip(zf, e.data.data(), unsigned(e.data.size())) == ZIP_OK);
    ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}
