#include "Platform/base/ResidentPages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

std::string readProcFile(const char *path, size_t limit) {
  std::string text;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return text;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0 || text.size() + size_t(n) > limit)
      break;
    text.append(buf, size_t(n));
  }
  ::close(fd);
  return text;
}

struct Mapping {
  uintptr_t start = 0, end = 0;
};

// The read-only segments of the program and of its libraries. Those it started with stay mapped
// where they are until the process ends; one opened later is first marked never to be closed
// again (as if opened with RTLD_NODELETE), so that nothing else can come to be mapped in its
// place while its pages are dropped. A library that cannot be so marked is left alone.
std::vector<Mapping> &startSegments() {
  static std::vector<Mapping> segments;
  return segments;
}

void addSegments(const dl_phdr_info *info, std::vector<Mapping> &out) {
  const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W))
      continue;
    // Whole pages inside the segment only.
    uintptr_t start = (info->dlpi_addr + ph.p_vaddr + page - 1) / page * page;
    uintptr_t end = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz) / page * page;
    if (end > start)
      out.push_back({start, end});
  }
}

int takeSegments(dl_phdr_info *info, size_t, void *) {
  addSegments(info, startSegments());
  return 0;
}

struct Opened {
  std::set<std::string> atStart;
  std::set<std::pair<std::string, uintptr_t>> pinned; // name and load address
  std::vector<std::string> names;
  std::vector<Mapping> segments;
};

std::set<std::string> &namesAtStart() {
  static std::set<std::string> names;
  return names;
}

int takeName(dl_phdr_info *info, size_t, void *data) {
  auto &opened = *static_cast<Opened *>(data);
  if (info->dlpi_name && *info->dlpi_name && !opened.atStart.count(info->dlpi_name))
    opened.names.emplace_back(info->dlpi_name);
  return 0;
}

int takePinnedSegments(dl_phdr_info *info, size_t, void *data) {
  auto &opened = *static_cast<Opened *>(data);
  if (info->dlpi_name && opened.pinned.count({info->dlpi_name, uintptr_t(info->dlpi_addr)}))
    addSegments(info, opened.segments);
  return 0;
}

// The segments of the libraries opened since the start, each marked never to be closed first.
std::vector<Mapping> pinnedLaterSegments() {
  Opened opened;
  opened.atStart = namesAtStart();
  ::dl_iterate_phdr(takeName, &opened);
  for (const std::string &name : opened.names)
    if (void *handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) {
      link_map *map = nullptr;
      if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map)
        opened.pinned.insert({name, uintptr_t(map->l_addr)});
      ::dlclose(handle);
    }
  if (!opened.pinned.empty())
    ::dl_iterate_phdr(takePinnedSegments, &opened);
  return opened.segments;
}

int takeStartName(dl_phdr_info *info, size_t, void *) {
  if (info->dlpi_name && *info->dlpi_name)
    namesAtStart().insert(info->dlpi_name);
  return 0;
}

__attribute__((constructor)) void takeStartSegments() {
  ::dl_iterate_phdr(takeSegments, nullptr);
  ::dl_iterate_phdr(takeStartName, nullptr);
}

constexpr uint64_t kPresent = 1ull << 63;
constexpr uint64_t kFilePage = 1ull << 61; // a page of the file, not a private copy

// Drops the runs of present file pages in the mapping; returns how many pages it dropped.
size_t dropFilePages(int pagemap, const Mapping &m, size_t pageSize) {
  size_t dropped = 0;
  constexpr size_t kChunk = 512;
  uint64_t entries[kChunk];
  uintptr_t runStart = 0;
  size_t runPages = 0;
  auto endRun = [&] {
    if (runPages > 0 &&
        ::madvise(reinterpret_cast<void *>(runStart), runPages * pageSize, MADV_DONTNEED) == 0)
      dropped += runPages;
    runPages = 0;
  };
  for (uintptr_t page = m.start; page < m.end;) {
    size_t want = std::min(kChunk, size_t((m.end - page) / pageSize));
    ssize_t got =
        ::pread(pagemap, entries, want * sizeof(uint64_t), off_t(page / pageSize * sizeof(uint64_t)));
    if (got <= 0)
      break;
    size_t n = size_t(got) / sizeof(uint64_t);
    for (size_t i = 0; i < n; ++i, page += pageSize) {
      if ((entries[i] & (kPresent | kFilePage)) == (kPresent | kFilePage)) {
        if (runPages == 0)
          runStart = page;
        ++runPages;
      } else {
        endRun();
      }
    }
  }
  endRun();
  return dropped;
}

} // namespace

size_t ResidentPages::residentPages() {
  std::string statm = readProcFile("/proc/self/statm", 4096);
  unsigned long size = 0, resident = 0;
  if (std::sscanf(statm.c_str(), "%lu %lu", &size, &resident) != 2)
    return 0;
  return size_t(resident);
}

ResidentPages::Released ResidentPages::release() {
  Released r;
  r.residentBefore = residentPages();
  ::malloc_trim(0);
  const size_t pageSize = size_t(::sysconf(_SC_PAGESIZE));
  int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (pagemap >= 0) {
    for (const Mapping &m : startSegments())
      r.filePages += dropFilePages(pagemap, m, pageSize);
    for (const Mapping &m : pinnedLaterSegments())
      r.filePages += dropFilePages(pagemap, m, pageSize);
    ::close(pagemap);
  }
  r.residentAfter = residentPages();
  return r;
}
