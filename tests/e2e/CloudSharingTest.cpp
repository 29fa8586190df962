// Two programs of one account on one cloud folder, each in a home of its own, driven through
// their consoles: a favourite added on one appears on the other, and a program's own save is
// no change it merges.
#include "ProgramProcess.h"

#include "Platform/cloud/CloudFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace {

class CloudSharing : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/larkwave-sharing-XXXXXX";
    dir = mkdtemp(tmpl);
    favorites = dir + "/cloud/Documents/E15B1E360E064660A900C73E78B3A98D_favorite.dox";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // A program on its own home and the shared folder, with the backup switched on.
  void start(ProgramProcess &p, const std::string &name) {
    ASSERT_TRUE(
        p.start("export LARKWAVE_SETTING_CloudContainerFolder=" + ProgramProcess::quote(dir + "/cloud") +
                "; " + ProgramProcess::command({"--home", dir + "/" + name, "--console"})));
    for (const char *key : {"iCloudState", "iCloudFavoriteState", "iCloudManualChannelState"})
      command(p, std::string("setting ") + key + " true");
  }
  // Sends a command and waits for its answer (the lines up to its "ok" or "error:" line).
  static std::string command(ProgramProcess &p, const std::string &line) {
    size_t from = p.out.size();
    p.write(line + "\n");
    auto answered = [&] {
      std::string s = p.out.substr(from);
      return s.starts_with("ok\n") || s.find("\nok\n") != std::string::npos ||
             s.find("error:") != std::string::npos;
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answered() && std::chrono::steady_clock::now() < end)
      pause(p, 0.02);
    EXPECT_TRUE(answered() && p.out.find("error:", from) == std::string::npos) << line << "\n"
                                                                               << p.out.substr(from);
    return p.out.substr(from);
  }
  // Collects the program's output for a while.
  static void pause(ProgramProcess &p, double seconds) { p.waitFor("\x01", seconds); }
  // Waits until the condition holds, collecting a program's output meanwhile.
  static bool waitUntil(ProgramProcess &p, const std::function<bool()> &pred, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred() && std::chrono::steady_clock::now() < end)
      pause(p, 0.01);
    return pred();
  }
  static size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }
  static std::string firstLine(const std::string &answer) { return answer.substr(0, answer.find('\n')); }

  std::string dir, favorites;
};

TEST_F(CloudSharing, AFavouriteAddedOnOneProgramAppearsOnTheOtherAfterTheQuietTime) {
  ProgramProcess a, b;
  start(a, "a");
  std::string alpha = firstLine(command(a, "favourites add Alpha http://127.0.0.1:9/alpha.mp3"));
  ASSERT_TRUE(alpha.starts_with("Radio_")) << alpha;
  ASSERT_TRUE(waitUntil(a, [&] { return cloudfiles::signatureOf(favorites).exists; }));

  start(b, "b");
  ASSERT_TRUE(b.waitFor("iCloud: opened the document E15B1E360E064660A900C73E78B3A98D_favorite.dox", 120))
      << b.err;

  // A adds a second favourite: its document is saved, and B merges it 2.0 s after it saw it.
  cloudfiles::Signature before = cloudfiles::signatureOf(favorites);
  size_t bMerges = count(b.err, "iCloud: merged the favourites document (2 favourites)");
  std::string beta = firstLine(command(a, "favourites add Beta http://127.0.0.1:9/beta.mp3"));
  ASSERT_TRUE(waitUntil(a, [&] { return !(cloudfiles::signatureOf(favorites) == before); }))
      << "A saved its document";
  auto written = std::chrono::steady_clock::now();
  ASSERT_TRUE(b.waitFor("iCloud: merged the favourites document (2 favourites)", 20) &&
              count(b.err, "iCloud: merged the favourites document (2 favourites)") > bMerges)
      << b.err;
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count();
  EXPECT_GE(waited, 1.9) << "the merge waits for 2.0 s of quiet";
  std::string bRows = command(b, "rows Radio");
  EXPECT_NE(bRows.find("name=\"Alpha\""), std::string::npos) << bRows;
  EXPECT_NE(bRows.find("name=\"Beta\""), std::string::npos) << bRows;
  EXPECT_EQ(bRows.find(alpha), std::string::npos) << "merged favourites get uids of their own";

  // A's own saves merged nothing: its favourites keep their uids.
  command(a, "run 1");
  EXPECT_EQ(count(a.err, "iCloud: merged the favourites document"), 0u) << a.err;
  std::string aRows = command(a, "rows Radio");
  EXPECT_NE(aRows.find("uid=\"" + alpha + "\""), std::string::npos) << aRows;
  EXPECT_NE(aRows.find("uid=\"" + beta + "\""), std::string::npos) << aRows;

  for (ProgramProcess *p : {&a, &b}) {
    p->write("quit\n");
    EXPECT_EQ(p->wait(20), 0);
  }
}

TEST_F(CloudSharing, TheProgramsOwnDocumentIsNoChangeAtItsNextStartOnTheRealClock) {
  ProgramProcess a;
  start(a, "a");
  std::string alpha = firstLine(command(a, "favourites add Alpha http://127.0.0.1:9/alpha.mp3"));
  ASSERT_TRUE(alpha.starts_with("Radio_")) << alpha;
  ASSERT_TRUE(waitUntil(a, [&] { return cloudfiles::signatureOf(favorites).exists; }));
  a.write("quit\n");
  ASSERT_EQ(a.wait(20), 0);

  // Started again: the document it wrote last is opened, and its date is the one the settings
  // kept (to the microsecond they keep), so nothing is merged and the favourite keeps its uid.
  ProgramProcess again;
  start(again, "a");
  ASSERT_TRUE(again.waitFor("iCloud: opened the document E15B1E360E064660A900C73E78B3A98D_favorite.dox", 120))
      << again.err;
  command(again, "run 3");
  EXPECT_EQ(count(again.err, "iCloud: merged the favourites document"), 0u) << again.err;
  std::string rows = command(again, "rows Radio");
  EXPECT_NE(rows.find("uid=\"" + alpha + "\""), std::string::npos) << rows;
  again.write("quit\n");
  EXPECT_EQ(again.wait(20), 0);
}

} // namespace
