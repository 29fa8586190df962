#include "XRProjectSetting/Components/Unzip.h"

#include "ZipMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The archive's bytes with the uncompressed size of the named entry changed in its local header
// and its central directory record, as a packer that lies about its entries writes it.
std::string withDeclaredSize(std::string bytes, const std::string &name, uint32_t size) {
  auto put32 = [&](size_t at) {
    for (int i = 0; i < 4; ++i)
      bytes[at + size_t(i)] = char((size >> (8 * i)) & 0xff);
  };
  for (const auto &[signature, nameAt, sizeAt] :
       {std::tuple<std::string, size_t, size_t>{std::string("PK\x03\x04", 4), 30, 22},
        std::tuple<std::string, size_t, size_t>{std::string("PK\x01\x02", 4), 46, 24}}) {
    for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4))
      if (bytes.compare(at + nameAt, name.size(), name) == 0)
        put32(at + sizeAt);
  }
  return bytes;
}

class UnzipTest : public ::testing::Test {
protected:
  void SetUp() override {
    root = makeTempDir("lw-unzip");
    ASSERT_FALSE(root.empty());
    dest = root + "/dest";
    outside = root + "/outside";
    zip = root + "/pack.zip";
    fs::create_directories(dest);
    fs::create_directories(outside);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Every path below dir, relative to it.
  static std::vector<std::string> listing(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(dir))
      names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string root, dest, outside, zip;
};

TEST_F(UnzipTest, UnpacksFilesAndFoldersAndReplacesOnlyWhenAskedTo) {
  ASSERT_TRUE(
      makeZip(zip, {{"theme_01/", "", 040755},
                    {"theme_01/portrait/datalist.txt", "background\t0 0 320 480\ttheme_01/portrait/bg.png"},
                    {"theme_01/portrait/bg.png", std::string(5000, 'x')},
                    {"top.txt", "new"}}));
  writeFile(fs::path(dest) / "top.txt", "old");

  UnzipFailure why = UnzipFailure::OpenFailed;
  ASSERT_TRUE(unzipFileAtPath(zip, dest, false, &why));
  EXPECT_EQ(why, UnzipFailure::None);
  EXPECT_EQ(readFile(fs::path(dest) / "theme_01/portrait/datalist.txt"),
            "background\t0 0 320 480\ttheme_01/portrait/bg.png");
  EXPECT_EQ(readFile(fs::path(dest) / "theme_01/portrait/bg.png"), std::string(5000, 'x'));
  EXPECT_EQ(fs::status(fs::path(dest) / "theme_01/portrait/bg.png").permissions(),
            fs::perms::owner_read | fs::perms::owner_write)
      << "what is unpacked is the user's alone";
  EXPECT_EQ(readFile(fs::path(dest) / "top.txt"), "old") << "without overwrite an existing file stays";

  ASSERT_TRUE(unzipFileAtPath(zip, dest, true));
  EXPECT_EQ(readFile(fs::path(dest) / "top.txt"), "new");
  EXPECT_EQ(listing(dest),
            (std::vector<std::string>{"theme_01", "theme_01/portrait", "theme_01/portrait/bg.png",
                                      "theme_01/portrait/datalist.txt", "top.txt"}))
      << "no temporary files are left behind";
}

TEST_F(UnzipTest, MissingOrBrokenArchivesAnswerFalse) {
  UnzipFailure why = UnzipFailure::None;
  EXPECT_FALSE(unzipFileAtPath(root + "/absent.zip", dest, true, &why));
  EXPECT_EQ(why, UnzipFailure::Missing);

  writeFile(zip, "this is not a zip archive at all");
  EXPECT_FALSE(unzipFileAtPath(zip, dest, true, &why));
  EXPECT_EQ(why, UnzipFailure::OpenFailed);
  EXPECT_TRUE(listing(dest).empty());
}

TEST_F(UnzipTest, DamagedEntryFailsAndLeavesTheOldFileWhole) {
  // Noise does not compress, so the damaged byte lands inside the entry's data.
  std::string big(20000, '\0');
  uint32_t seed = 12345;
  for (char &ch : big)
    ch = char((seed = seed * 1103515245u + 12345u) >> 24);
  ASSERT_TRUE(makeZip(zip, {{"data.bin", big}}));
  std::string bytes = readFile(zip);
  bytes[30 + 8 + 200] ^= 0x5a; // inside the compressed data of the only entry
  writeFile(zip, bytes);
  writeFile(fs::path(dest) / "data.bin", "previous content");

  UnzipFailure why = UnzipFailure::None;
  EXPECT_FALSE(unzipFileAtPath(zip, dest, true, &why));
  EXPECT_EQ(why, UnzipFailure::ExtractFailed);
  EXPECT_TRUE(readFile(fs::path(dest) / "data.bin") == "previous content");
  EXPECT_EQ(listing(dest), std::vector<std::string>{"data.bin"});
}

// A hostile entry refuses the whole archive before anything is written: neither the harmless
// entry before it nor the hostile one lands anywhere.
TEST_F(UnzipTest, HostileEntriesRefuseTheWholeArchive) {
  struct Case {
    const char *what;
    ZipEntry entry;
  } cases[] = {
      {"absolute name", {outside + "/evil.txt", "pwned"}},
      {"parent segment", {"../outside/evil.txt", "pwned"}},
      {"parent segment deeper down", {"theme_01/../../outside/evil.txt", "pwned"}},
      {"backslash parent segment", {"..\\outside\\evil.txt", "pwned"}},
      {"drive letter", {"C:/outside/evil.txt", "pwned"}},
      {"symbolic link", {"theme_01/link", outside, 0120777}},
      {"empty name", {"", "pwned"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(zip);
    ASSERT_TRUE(makeZip(zip, {{"theme_01/ok.txt", "fine"}, c.entry}));
    UnzipFailure why = UnzipFailure::None;
    EXPECT_FALSE(unzipFileAtPath(zip, dest, true, &why));
    EXPECT_EQ(why, UnzipFailure::UnsafeEntry);
    EXPECT_TRUE(listing(dest).empty());
    EXPECT_TRUE(listing(outside).empty());
    EXPECT_FALSE(fs::exists(root + "/evil.txt"));
  }
}

TEST_F(UnzipTest, DoesNotWriteThroughALinkAlreadyInTheFolder) {
  fs::create_directory_symlink(outside, fs::path(dest) / "theme_01");
  ASSERT_TRUE(makeZip(zip, {{"theme_01/evil.txt", "pwned"}}));
  EXPECT_FALSE(unzipFileAtPath(zip, dest, true));
  EXPECT_TRUE(listing(outside).empty());
}

// ZIP64 archives as their makers write them (Info-ZIP's zip -fz, whose central records keep the
// sizes in the ZIP64 block only; Python's zipfile with force_zip64, whose local headers do)
// unpack as any archive does, each entry whole and checked; one whose ZIP64 sizes lie is refused.
TEST_F(UnzipTest, Zip64ArchivesUnpackAsTheOthersDo) {
  fs::create_directories(root + "/src/theme_01/portrait");
  writeFile(root + "/src/theme_01/portrait/datalist.txt", "background\t0 0 320 480");
  writeFile(root + "/src/theme_01/portrait/bg.png", std::string(70000, 'x'));
  const std::pair<const char *, std::string> makers[] = {
      {"zip -fz", "cd " + root + "/src && zip -q -r -fz " + zip + " theme_01"},
      {"python3 force_zip64",
       "cd " + root +
           "/src && python3 -c \"import zipfile\n"
           "with zipfile.ZipFile('" +
           zip +
           "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
           "  for n in ['theme_01/portrait/datalist.txt', 'theme_01/portrait/bg.png']:\n"
           "    with open(n, 'rb') as f, z.open(n, 'w', force_zip64=True) as o: o.write(f.read())\n\""},
  };
  for (const auto &[maker, command] : makers) {
    SCOPED_TRACE(maker);
    fs::remove_all(dest);
    fs::create_directories(dest);
    fs::remove(zip);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    UnzipFailure why = UnzipFailure::OpenFailed;
    ASSERT_TRUE(unzipFileAtPath(zip, dest, true, &why)) << int(why);
    EXPECT_EQ(readFile(dest + "/theme_01/portrait/datalist.txt"), "background\t0 0 320 480");
    EXPECT_EQ(readFile(dest + "/theme_01/portrait/bg.png"), std::string(70000, 'x'));
  }
  // The ZIP64 block of zip -fz's central record says the picture is one byte shorter than it is.
  fs::remove_all(dest);
  fs::create_directories(dest);
  fs::remove(zip);
  ASSERT_EQ(std::system(("cd " + root + "/src && zip -q -r -fz " + zip + " theme_01").c_str()), 0);
  std::string bytes = readFile(zip);
  std::string name = "theme_01/portrait/bg.png";
  size_t central = std::string::npos; // the picture's uncompressed size in that block
  for (size_t at = bytes.find(std::string("PK\x01\x02", 4)); at != std::string::npos;
       at = bytes.find(std::string("PK\x01\x02", 4), at + 4)) {
    size_t nameLength = uint8_t(bytes[at + 28]) | (uint8_t(bytes[at + 29]) << 8);
    size_t extraLength = uint8_t(bytes[at + 30]) | (uint8_t(bytes[at + 31]) << 8);
    if (bytes.compare(at + 46, nameLength, name) != 0)
      continue;
    for (size_t e = at + 46 + nameLength; e + 12 <= at + 46 + nameLength + extraLength;) {
      size_t size = uint8_t(bytes[e + 2]) | (uint8_t(bytes[e + 3]) << 8);
      if (bytes[e] == 1 && bytes[e + 1] == 0)
        central = e + 4;
      e += 4 + size;
    }
  }
  ASSERT_NE(central, std::string::npos);
  bytes[central] = char(uint8_t(bytes[central]) - 1);
  writeFile(zip, bytes);
  EXPECT_FALSE(unzipFileAtPath(zip, dest, true));
  EXPECT_FALSE(fs::exists(dest + "/theme_01/portrait/bg.png"));
}

TEST(UnzipEntryName, SafeNamesAreRelativeWithoutParentSegments) {
  for (const char *ok : {"a.txt", "theme_01/", "theme_01/portrait/bg.png", "./a", "a..b/c", "..a"})
    EXPECT_TRUE(unzipEntryNameIsSafe(ok)) << ok;
  for (const char *bad : {"", "/a", "\\a", "..", "../a", "a/..", "a/../b", "a\\..\\b", "c:a"})
    EXPECT_FALSE(unzipEntryNameIsSafe(bad)) << bad;
}

// A zip bomb is refused as a whole: too many entries or too many bytes declared fail before
// anything is written; an entry holding more than it declares fails, and what the archive had
// written by then goes again.
TEST_F(UnzipTest, ZipBombsFailAndLeaveNothingBehind) {
  std::vector<ZipEntry> many;
  for (size_t i = 0; i <= kUnzipMaxEntries; ++i)
    many.push_back({"f/" + std::to_string(i), "x"});
  ASSERT_TRUE(makeZip(zip, many));
  std::string manyEntries = readFile(zip);
  ASSERT_TRUE(makeZip(zip, {{"theme_01/ok.txt", "fine"},
                            {"a.bin", std::string(1 << 16, '\0')},
                            {"b.bin", std::string(1 << 16, '\0')}}));
  std::string pack = readFile(zip);
  const uint32_t half = uint32_t(kUnzipMaxTotalBytes / 2 + 1);
  const struct {
    const char *what;
    std::string bytes;
    UnzipFailure why;
  } cases[] = {
      {"more entries than any pack", manyEntries, UnzipFailure::TooLarge},
      {"more bytes declared in all than any pack",
       withDeclaredSize(withDeclaredSize(pack, "a.bin", half), "b.bin", half), UnzipFailure::TooLarge},
      {"an entry holding more than it declares", withDeclaredSize(pack, "b.bin", 1000),
       UnzipFailure::ExtractFailed},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest);
    fs::create_directories(dest);
    writeFile(zip, c.bytes);
    UnzipFailure why = UnzipFailure::None;
    EXPECT_FALSE(unzipFileAtPath(zip, dest, true, &why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(listing(dest), std::vector<std::string>{});
  }
  // The same pack after 4 GB of nothing (a sparse file): its entries lie where only ZIP64's
  // offsets reach, past what any pack holds.
  {
    std::ofstream past(zip, std::ios::binary | std::ios::trunc);
    past.seekp(std::streamoff(kUnzipMaxArchiveBytes));
    past.write(pack.data(), std::streamsize(pack.size()));
  }
  UnzipFailure why = UnzipFailure::None;
  EXPECT_FALSE(unzipFileAtPath(zip, dest, true, &why));
  EXPECT_EQ(why, UnzipFailure::TooLarge);
  EXPECT_EQ(listing(dest), std::vector<std::string>{});
  // The honest pack unpacks.
  writeFile(zip, pack);
  EXPECT_TRUE(unzipFileAtPath(zip, dest, true));
  EXPECT_EQ(listing(dest), (std::vector<std::string>{"a.bin", "b.bin", "theme_01", "theme_01/ok.txt"}));
}

} // namespace
