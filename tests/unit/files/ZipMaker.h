// Writes small zip archives for tests, including hostile ones (absolute names, ".." segments,
// symbolic-link entries).
#pragma once

#include <minizip/zip.h>

#include <string>
#include <vector>

struct ZipEntry {
  std::string name;
  std::string data;
  bool symlink = false; // stored with the Unix mode of a symbolic link (data = its target)
};

inline bool makeZip(const std::string &path, const std::vector<ZipEntry> &entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf)
    return false;
  bool ok = true;
  for (const ZipEntry &e : entries) {
    bool folder = !e.name.empty() && e.name.back() == '/';
    zip_fileinfo info{};
    unsigned long mode = e.symlink ? 0120777UL : folder ? 040755UL : 0100644UL;
    info.external_fa = (mode << 16) | (folder ? 0x10 : 0);
    ok = ok && zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       6, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                       (3 << 8) | 20, 0, 0) == ZIP_OK;
    if (ok && !e.data.empty())
      ok = zipWriteInFileInZip(zf, e.data.data(), unsigned(e.data.size())) == ZIP_OK;
    if (ok)
      ok = zipCloseFileInZip(zf) == ZIP_OK;
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}
