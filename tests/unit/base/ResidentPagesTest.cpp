#include "Platform/base/ResidentPages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const size_t kPage = size_t(sysconf(_SC_PAGESIZE));
constexpr size_t kPages = 8;

// A file of kPages pages, each filled with its own letter, in a folder of the test's own.
struct PagedFile {
  std::string dir, path;
  int fd = -1;
  PagedFile() {
    char tmpl[] = "/tmp/larkwave-pages-XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/pages";
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    std::string page(kPage, ' ');
    for (size_t i = 0; i < kPages; ++i) {
      page.assign(kPage, char('a' + i));
      EXPECT_EQ(write(fd, page.data(), kPage), ssize_t(kPage));
    }
  }
  ~PagedFile() {
    close(fd);
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  char *map(int prot, int flags) const {
    void *p = mmap(nullptr, kPages * kPage, prot, flags, fd, 0);
    EXPECT_NE(p, MAP_FAILED);
    return static_cast<char *>(p);
  }
};

bool present(const void *address) {
  int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  uint64_t entry = 0;
  bool ok = pread(fd, &entry, sizeof entry, off_t(uintptr_t(address) / kPage * sizeof entry)) == sizeof entry;
  close(fd);
  return ok && (entry >> 63) != 0;
}

void touch(const char *map) {
  for (size_t i = 0; i < kPages; ++i)
    (void)*static_cast<const volatile char *>(map + i * kPage);
}

} // namespace

// Read-only data of the test program itself. A fault on a file page brings back its neighbours
// (the file's whole cached folio) with it, so the blob's pages are looked at before anything else
// the test reads.
constexpr size_t kBlobPages = 16;
constexpr std::array<unsigned char, kBlobPages * 4096> makeBlob() {
  std::array<unsigned char, kBlobPages * 4096> b{};
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<unsigned char>(i % 251 + 1);
  return b;
}
alignas(4096) constexpr std::array<unsigned char, kBlobPages * 4096> kBlob = makeBlob();

// The program's own read-only pages go, and come back from its file as they were. What the
// process wrote stays, whether in a writable mapping, a shared one, or a private copy later made
// read-only (as the loader leaves the libraries' relocated tables); and a file mapped after the
// start is left alone, since something else could come to be mapped in its place.
TEST(ResidentPagesTest, DropsOnlyTheStartsUnmodifiedFilePagesAndKeepsEverythingWritten) {
  const volatile unsigned char *blob = kBlob.data();
  unsigned sum = 0;
  for (size_t i = 0; i < kBlob.size(); i += kPage)
    sum += blob[i];
  ASSERT_TRUE(present(const_cast<const unsigned char *>(blob) + kPage)) << sum;
  PagedFile file;
  char *readOnly = file.map(PROT_READ, MAP_PRIVATE);
  char *writable = file.map(PROT_READ | PROT_WRITE, MAP_PRIVATE);
  char *shared = file.map(PROT_READ | PROT_WRITE, MAP_SHARED);
  char *sealed = file.map(PROT_READ | PROT_WRITE, MAP_PRIVATE);
  touch(readOnly);
  touch(writable);
  writable[0] = 'W';
  shared[kPage] = 'S';
  sealed[2 * kPage] = 'R';
  touch(sealed);
  ASSERT_EQ(mprotect(sealed, kPages * kPage, PROT_READ), 0);

  int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(pagemap, 0);
  std::array<uint64_t, kBlobPages> blobEntries{};

  ResidentPages::Released r = ResidentPages::release();
  ssize_t got = pread(pagemap, blobEntries.data(), sizeof blobEntries,
                      off_t(uintptr_t(kBlob.data()) / kPage * sizeof(uint64_t)));

  close(pagemap);
  ASSERT_EQ(got, ssize_t(sizeof blobEntries));
  for (size_t i = 0; i < kBlobPages; ++i)
    EXPECT_EQ(blobEntries[i] >> 63, 0u) << "page " << i;
  EXPECT_GE(r.filePages, kBlobPages);
  EXPECT_LT(r.residentAfter, r.residentBefore);
  // Read again, each page holds the file's bytes.
  for (size_t i : {size_t(0), kPage + 7, kBlob.size() - 1})
    EXPECT_EQ(blob[i], i % 251 + 1) << i;
  EXPECT_TRUE(present(readOnly));
  EXPECT_EQ(readOnly[3 * kPage], 'd');
  EXPECT_EQ(readOnly[kPage], 'S'); // the shared write reached the file
  EXPECT_EQ(writable[0], 'W');
  EXPECT_EQ(writable[kPage + 1], 'b');
  EXPECT_EQ(shared[kPage], 'S');
  EXPECT_EQ(sealed[2 * kPage], 'R');
  EXPECT_EQ(sealed[2 * kPage + 1], 'c');
  EXPECT_TRUE(present(writable));
  EXPECT_TRUE(present(sealed + 2 * kPage));
  for (char *m : {readOnly, writable, shared, sealed})
    munmap(m, kPages * kPage);
}

// A library opened after the start has its read-only pages dropped too, and stays open from then
// on: once closed and unmapped, something else could be mapped where they were.
TEST(ResidentPagesTest, ALibraryOpenedLaterIsKeptOpenOnceItsPagesAreDropped) {
  const char *name = nullptr;
  void *library = nullptr;
  for (const char *candidate :
       {"libmenu.so.6", "libform.so.6", "libpanel.so.6", "libtiff.so.6", "libmagic.so.1"})
    if (!dlopen(candidate, RTLD_LAZY | RTLD_NOLOAD) && (library = dlopen(candidate, RTLD_LAZY))) {
      name = candidate;
      break;
    }
  if (!library)
    GTEST_SKIP() << "no library here that this test does not load already";
  link_map *map = nullptr;
  ASSERT_EQ(dlinfo(library, RTLD_DI_LINKMAP, &map), 0);
  // Its first read-only segment's first whole page, which the loader read.
  struct Find {
    uintptr_t base, page = 0;
  } find{uintptr_t(map->l_addr)};
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        auto &f = *static_cast<Find *>(data);
        if (uintptr_t(info->dlpi_addr) != f.base || f.page)
          return 0;
        for (int i = 0; i < info->dlpi_phnum && !f.page; ++i)
          if (info->dlpi_phdr[i].p_type == PT_LOAD && !(info->dlpi_phdr[i].p_flags & PF_W))
            f.page = (f.base + info->dlpi_phdr[i].p_vaddr + kPage - 1) / kPage * kPage;
        return 0;
      },
      &find);
  ASSERT_NE(find.page, 0u);
  int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(pagemap, 0);
  uint64_t before = 0, after = 0;
  ASSERT_EQ(pread(pagemap, &before, sizeof before, off_t(find.page / kPage * sizeof before)),
            ssize_t(sizeof before));

  ResidentPages::release();
  ASSERT_EQ(pread(pagemap, &after, sizeof after, off_t(find.page / kPage * sizeof after)),
            ssize_t(sizeof after));

  close(pagemap);
  EXPECT_NE(before >> 63, 0u) << name;
  EXPECT_EQ(after >> 63, 0u) << name;
  dlclose(library);
  void *again = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  EXPECT_NE(again, nullptr) << name << " was closed after its pages were dropped";
  if (again)
    dlclose(again);
}
