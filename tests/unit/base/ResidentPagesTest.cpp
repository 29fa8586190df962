#include "Platform/base/ResidentPages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const size_t kPage = size_t(sysconf(_SC_PAGESIZE));

bool present(int pagemap, const void *address) {
  uint64_t entry = 0;
  bool ok = pread(pagemap, &entry, sizeof entry, off_t(uintptr_t(address) / kPage * sizeof entry)) ==
            ssize_t(sizeof entry);
  return ok && (entry >> 63) != 0;
}

// Read-only data of the test program itself, which stands for the code and read-only data of the
// program and its libraries.
constexpr size_t kBlobPages = 16;
constexpr std::array<unsigned char, kBlobPages * 4096> makeBlob() {
  std::array<unsigned char, kBlobPages * 4096> b{};
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<unsigned char>(i % 251 + 1);
  return b;
}
alignas(4096) constexpr std::array<unsigned char, kBlobPages * 4096> kBlob = makeBlob();

} // namespace

// The heap's freed memory goes back to the system; what is still in use stays as written, and
// the program's code and read-only pages stay mapped, each page where it was.
TEST(ResidentPagesTest, HandsBackTheHeapsFreeMemoryAndKeepsTheProgramsPages) {
  const volatile unsigned char *blob = kBlob.data();
  unsigned sum = 0;
  for (size_t i = 0; i < kBlob.size(); i += kPage)
    sum += blob[i];

  // Small blocks come from the heap itself, not from mappings of their own: freed, they stay
  // with the process until it hands them back.
  constexpr size_t kBlock = 4000, kBlocks = 16384; // 64 MB
  std::vector<char *> blocks(kBlocks);
  for (char *&b : blocks) {
    b = static_cast<char *>(std::malloc(kBlock));
    ASSERT_NE(b, nullptr);
    for (size_t i = 0; i < kBlock; i += 512)
      b[i] = 'x';
  }
  char *kept = static_cast<char *>(std::malloc(kBlock));
  ASSERT_NE(kept, nullptr);
  for (size_t i = 0; i < kBlock; ++i)
    kept[i] = char('a' + i % 26);
  for (char *b : blocks)
    std::free(b);

  ResidentPages::Released r = ResidentPages::release();

  int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(pagemap, 0);
  for (size_t i = 0; i < kBlobPages; ++i)
    EXPECT_TRUE(present(pagemap, kBlob.data() + i * kPage)) << "page " << i << " " << sum;
  close(pagemap);
  // Most of the 16,384 pages freed went back (others' threads may hold a little of the heap).
  ASSERT_GT(r.residentBefore, r.residentAfter);
  EXPECT_GT(r.residentBefore - r.residentAfter, kBlocks * kBlock / kPage / 2);
  for (size_t i = 0; i < kBlock; ++i)
    ASSERT_EQ(kept[i], char('a' + i % 26)) << i;
  std::free(kept);
}
