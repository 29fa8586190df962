/*
 * Writes the items to a new zip archive one after another, each opened, filled and closed before
 * the next. A name ending in a slash makes a stored folder entry; other items are deflated at
 * level 9.
 */
#include "ZipPack.h"

#include <minizip/zip.h>

#include <stdexcept>

void writeZip(const std::string &path, const std::vector<ZipItem> &items) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf)
    throw std::runtime_error("cannot create " + path);
  for (const ZipItem &item : items) {
    bool folder = !item.name.empty() && item.name.back() == '/';
    zip_fileinfo info{};
    info.tmz_date = {0, 0, 12, 1, 0, 2012}; // 2012-01-01 12:00:00 for every entry
    // Zero makes minizip use tmz_date, whose months count from 0.
    info.dosDate = 0;
    info.external_fa = (folder ? (040755UL << 16) | 0x10 : (0100644UL << 16));
    // Made by Unix (3) with zip 2.0, so the mode bits above are meaningful to readers.
    int rc = zipOpenNewFileInZip4_64(zf, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     folder ? 0 : Z_DEFLATED, folder ? 0 : 9, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0, 0);
    if (rc == ZIP_OK && !item.data.empty())
      rc = zipWriteInFileInZip(zf, item.data.data(), unsigned(item.data.size()));
    if (rc == ZIP_OK)
      rc = zipCloseFileInZip(zf);
    if (rc != ZIP_OK) {
      // Releases the archive handle before throwing; the incomplete file stays at path.
      zipClose(zf, nullptr);
      throw std::runtime_error("cannot write " + item.name + " into " + path);
    }
  }
  if (zipClose(zf, nullptr) != ZIP_OK)
    throw std::runtime_error("cannot finish " + path);
}
