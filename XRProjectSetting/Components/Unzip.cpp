#include "XRProjectSetting/Components/Unzip.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/Sandbox.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned long kModeTypeMask = 0170000;
constexpr unsigned long kModeSymlink = 0120000;

struct Entry {
  std::vector<std::string> parts; // path segments below the destination
  bool isDirectory = false;
  uint64_t size = 0; // uncompressed, as the archive declares it
  uint32_t crc = 0;
};

constexpr uint64_t kZip32Most = 0xFFFFFFFFu;

// An entry's sizes in ZIP64 form: the central record's 32-bit fields say 0xFFFFFFFF and the real
// ones are in its "extended information" extra block (0x0001), each there only when its field
// says so, in a fixed order. The library reads them in none of the forms the common makers write,
// so they are read here. False when a size is missing.
bool readZip64Sizes(const std::vector<unsigned char> &extra, unz_file_info64 &info) {
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    unsigned id = extra[at] | (extra[at + 1] << 8);
    size_t size = extra[at + 2] | (extra[at + 3] << 8);
    at += 4;
    if (at + size > extra.size())
      return false;
    if (id == 0x0001) {
      size_t field = at, end = at + size;
      auto take = [&](ZPOS64_T &value) {
        if (value != kZip32Most)
          return true;
        if (field + 8 > end)
          return false;
        value = 0;
        for (int i = 7; i >= 0; --i)
          value = (value << 8) | extra[field + size_t(i)];
        field += 8;
        return true;
      };
      return take(info.uncompressed_size) && take(info.compressed_size);
    }
    at += size;
  }
  return false;
}

// Cuts a (safe) entry name into its segments, dropping empty and "." segments.
std::vector<std::string> splitName(const std::string &name) {
  std::vector<std::string> parts;
  std::string piece;
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!piece.empty() && piece != ".")
        parts.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty() && piece != ".")
    parts.push_back(piece);
  return parts;
}

// minizip reads the archive through these, over the one descriptor the reader opened (never a
// name of its own): the file checked is the file read.
struct Source {
  int fd = -1;
  uint64_t position = 0;
  int error = 0;
};

voidpf openSource(voidpf, const void *source, int) { return const_cast<void *>(source); }

uLong readSource(voidpf, voidpf stream, void *buf, uLong size) {
  auto *s = static_cast<Source *>(stream);
  uLong done = 0;
  while (done < size) {
    ssize_t n = ::pread(s->fd, static_cast<char *>(buf) + done, size - done, off_t(s->position));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      s->error = errno;
    if (n <= 0)
      break;
    done += uLong(n);
    s->position += uint64_t(n);
  }
  return done;
}

uLong writeSource(voidpf, voidpf, const void *, uLong) { return 0; }

ZPOS64_T tellSource(voidpf, voidpf stream) { return static_cast<Source *>(stream)->position; }

long seekSource(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto *s = static_cast<Source *>(stream);
  struct stat st {};
  switch (origin) {
  case ZLIB_FILEFUNC_SEEK_SET:
    s->position = offset;
    return 0;
  case ZLIB_FILEFUNC_SEEK_CUR:
    s->position += offset;
    return 0;
  case ZLIB_FILEFUNC_SEEK_END:
    if (::fstat(s->fd, &st) != 0)
      return -1;
    s->position = uint64_t(st.st_size) + offset;
    return 0;
  }
  return -1;
}

int closeSource(voidpf, voidpf) { return 0; } // the archive closes the descriptor
int errorSource(voidpf, voidpf stream) { return static_cast<Source *>(stream)->error; }

class Archive {
public:
  explicit Archive(int fd) {
    source_.fd = fd;
    if (fd < 0)
      return;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &openSource;
    functions.zread_file = &readSource;
    functions.zwrite_file = &writeSource;
    functions.ztell64_file = &tellSource;
    functions.zseek64_file = &seekSource;
    functions.zclose_file = &closeSource;
    functions.zerror_file = &errorSource;
    file_ = unzOpen2_64(&source_, &functions);
  }
  ~Archive() {
    if (file_)
      unzClose(file_);
    if (source_.fd >= 0)
      ::close(source_.fd);
  }
  Archive(const Archive &) = delete;
  Archive &operator=(const Archive &) = delete;
  unzFile get() const { return file_; }

private:
  Source source_;
  unzFile file_ = nullptr;
};

// Reads the name and attributes of the entry the archive stands on and checks that it may be
// unpacked. Answers None when it may.
UnzipFailure inspectCurrent(unzFile zf, Entry &entry) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return UnzipFailure::OpenFailed;
  std::vector<char> buf(info.size_filename + 1, '\0');
  std::vector<unsigned char> extra(info.size_file_extra);
  if (unzGetCurrentFileInfo64(zf, &info, buf.data(), uLong(buf.size()), extra.data(), uLong(extra.size()),
                              nullptr, 0) != UNZ_OK)
    return UnzipFailure::OpenFailed;
  if ((info.uncompressed_size == kZip32Most || info.compressed_size == kZip32Most) &&
      !readZip64Sizes(extra, info))
    return UnzipFailure::OpenFailed;
  std::string name(buf.data());
  // A NUL inside the stored name would hide the rest of it from the checks below.
  if (name.size() != info.size_filename)
    return UnzipFailure::UnsafeEntry;
  if (!unzipEntryNameIsSafe(name))
    return UnzipFailure::UnsafeEntry;
  if (((info.external_fa >> 16) & kModeTypeMask) == kModeSymlink)
    return UnzipFailure::UnsafeEntry;
  entry.isDirectory = name.back() == '/' || name.back() == '\\';
  entry.size = info.uncompressed_size;
  entry.crc = uint32_t(info.crc);
  entry.parts = splitName(name);
  if (entry.parts.empty() && !entry.isDirectory)
    return UnzipFailure::UnsafeEntry;
  if (info.flag & 1)
    return UnzipFailure::ExtractFailed; // encrypted: no password to give
  if (!entry.isDirectory && info.compression_method != 0 && info.compression_method != Z_DEFLATED)
    return UnzipFailure::ExtractFailed;
  return UnzipFailure::None;
}

// Makes sure that every segment of parts[0, count) below root is a real folder (never a link),
// creating the missing ones; the folders it made are added to `created`.
bool ensureFolders(const std::string &root, const std::vector<std::string> &parts, size_t count,
                   std::vector<std::string> &created) {
  std::string path = root;
  for (size_t i = 0; i < count; ++i) {
    path += "/" + parts[i];
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode))
        return false;
    } else if (errno != ENOENT || (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)) {
      return false;
    } else if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return false;
    } else {
      created.push_back(path);
    }
  }
  return true;
}

// Unpacks the current entry (a file) to root/parts, replacing an existing file through a
// temporary file and a rename, so that the old file stays whole when anything fails. A file that
// was not there before is added to `created`.
bool extractCurrentFile(unzFile zf, const std::string &root, const Entry &entry, bool overwrite,
                        std::vector<std::string> &created) {
  if (!ensureFolders(root, entry.parts, entry.parts.size() - 1, created))
    return false;
  std::string folder = root;
  for (size_t i = 0; i + 1 < entry.parts.size(); ++i)
    folder += "/" + entry.parts[i];
  std::string target = folder + "/" + entry.parts.back();

  struct stat st {};
  bool existed = lstat(target.c_str(), &st) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode))
      return false;
    if (!overwrite)
      return true;
  }

  if (unzOpenCurrentFile(zf) != UNZ_OK)
    return false;
  // The program's one writer: an exclusive temporary file beside the target, renamed over it,
  // so a link in the target's place is replaced, never written through. What the program unpacks
  // is its user's alone (0600).
  FileManager::ReplacingFile file(target);
  if (!file.create()) {
    unzCloseCurrentFile(zf);
    return false;
  }
  bool ok = true;
  std::vector<char> buf(1 << 16);
  // The entry is what it declares, byte for byte: no more bytes than its size, and its CRC (the
  // library checks neither where it did not read the size itself).
  uint64_t written = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    int n = unzReadCurrentFile(zf, buf.data(), unsigned(buf.size()));
    if (n < 0 || written + uint64_t(std::max(n, 0)) > entry.size) {
      ok = false;
      break;
    }
    if (n == 0)
      break;
    written += uint64_t(n);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(buf.data()), uInt(n));
    if (!file.write(buf.data(), size_t(n))) {
      ok = false;
      break;
    }
  }
  if (written != entry.size || uint32_t(crc) != entry.crc)
    ok = false;
  if (unzCloseCurrentFile(zf) != UNZ_OK)
    ok = false;
  if (ok)
    ok = file.commit(FileManager::Sync::renamed);
  if (ok && !existed)
    created.push_back(target);
  return ok;
}

} // namespace

bool unzipEntryNameIsSafe(const std::string &name) {
  if (name.empty())
    return false;
  if (name[0] == '/' || name[0] == '\\')
    return false;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
    return false;
  std::string piece;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (piece == "..")
        return false;
      piece.clear();
    } else {
      piece += name[i];
    }
  }
  return true;
}

bool unzipFileAtPath(const std::string &zipPath, const std::string &destDir, bool overwrite,
                     UnzipFailure *why) {
  auto fail = [why, &zipPath](UnzipFailure f) {
    if (f == UnzipFailure::TooLarge)
      Log::line("unzip: " + zipPath + " holds more than any pack (over " + std::to_string(kUnzipMaxEntries) +
                " entries, " + std::to_string(kUnzipMaxTotalBytes >> 20) +
                " MB unpacked, or a file past 4 GB); nothing of it is unpacked");
    if (why)
      *why = f;
    return false;
  };
  if (why)
    *why = UnzipFailure::None;

  int fd = zipPath.empty() ? -1 : FileManager::openRegularFile(zipPath, Sandbox::linksAt(zipPath));
  if (fd < 0)
    return fail(UnzipFailure::Missing);
  struct stat st;
  if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) > kUnzipMaxArchiveBytes) {
    ::close(fd);
    return fail(UnzipFailure::TooLarge);
  }
  Archive archive(fd);
  unzFile zf = archive.get();
  if (!zf)
    return fail(UnzipFailure::OpenFailed);

  // First pass: every entry must be acceptable before anything is written.
  // A zip bomb is refused here too, by its count of entries and the bytes they declare (the
  // reader never hands out more bytes than an entry declares).
  std::vector<Entry> entries;
  uint64_t total = 0;
  int rc = unzGoToFirstFile(zf);
  while (rc == UNZ_OK) {
    Entry entry;
    UnzipFailure f = inspectCurrent(zf, entry);
    if (f != UnzipFailure::None)
      return fail(f);
    total += entry.size;
    if (entries.size() >= kUnzipMaxEntries || entry.size > kUnzipMaxTotalBytes || total > kUnzipMaxTotalBytes)
      return fail(UnzipFailure::TooLarge);
    entries.push_back(std::move(entry));
    rc = unzGoToNextFile(zf);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE)
    return fail(UnzipFailure::OpenFailed);

  std::error_code ec;
  if (destDir.empty())
    return fail(UnzipFailure::ExtractFailed);
  std::filesystem::create_directories(destDir, ec);
  if (!std::filesystem::is_directory(destDir, ec))
    return fail(UnzipFailure::ExtractFailed);
  std::string root = destDir;
  while (root.size() > 1 && root.back() == '/')
    root.pop_back();

  // Second pass: unpack, in archive order. On a failure the files and folders made so far go
  // again (files replaced in place keep their new content).
  std::vector<std::string> created;
  auto undo = [&] {
    for (auto it = created.rbegin(); it != created.rend(); ++it)
      ::remove(it->c_str());
    return fail(UnzipFailure::ExtractFailed);
  };
  size_t index = 0;
  rc = unzGoToFirstFile(zf);
  while (rc == UNZ_OK && index < entries.size()) {
    const Entry &entry = entries[index++];
    bool ok = entry.isDirectory ? ensureFolders(root, entry.parts, entry.parts.size(), created)
                                : extractCurrentFile(zf, root, entry, overwrite, created);
    if (!ok)
      return undo();
    rc = unzGoToNextFile(zf);
  }
  if (index != entries.size())
    return undo();
  return true;
}
