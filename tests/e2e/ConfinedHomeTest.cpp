// The whole program on a home it cannot fully write: a small file system that fills up while it
// runs, one that is full from the start, and one mounted read-only. Each runs in a mount
// namespace of its own (as root, or as the root of a user namespace), with the home on a tmpfs
// of limited size; where the machine allows neither, the tests are skipped.
#include "ProgramProcess.h"
#include "TextPattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

class ConfinedHome : public ::testing::Test {
protected:
  void SetUp() override {
    // The namespace the machine allows: as root a mount namespace, else a user namespace too.
    for (std::vector<std::string> w : {std::vector<std::string>{"unshare", "-m"}, {"unshare", "-Urm"}}) {
      ProgramProcess probe;
      if (probe.start("d=$(mktemp -d) && mount -t tmpfs -o size=64k tmpfs \"$d\" && umount \"$d\"; r=$?; "
                      "rmdir \"$d\"; "
                      "exit $r",
                      w) &&
          probe.wait(10) == 0) {
        wrapper = w;
        break;
      }
    }
    if (wrapper.empty())
      GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    char tmpl[] = "/tmp/larkwave-confined-XXXXXX";
    dir = mkdtemp(tmpl);
    home = dir + "/home";
    std::filesystem::create_directories(home);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir.empty())
      std::filesystem::remove_all(dir, ec);
  }

  // A console script for the program (files outside the confined home).
  std::string script(const std::string &name, const std::string &text) {
    std::string path = dir + "/" + name + ".lw";
    std::ofstream(path) << text;
    return path;
  }
  std::string larkwave(const std::string &scriptPath) {
    return ProgramProcess::command(
        {"--home", home, "--clock=virtual=2026-12-15T06:59:00", "--tz=Europe/Berlin", "--script", scriptPath},
        false);
  }
  // Runs the shell text in the namespace; the status of its last command.
  int run(const std::string &shell, ProgramProcess &p) {
    EXPECT_TRUE(p.start("set -e; H=" + ProgramProcess::quote(home) + "; " + shell, wrapper));
    return p.wait(120);
  }

  std::vector<std::string> wrapper;
  std::string dir, home;
};

TEST_F(ConfinedHome, AFullDiskRefusesAlarmsWithoutLosingOrListingThemAndQuitsCleanly) {
  std::string first = script("first", "alarm add 07:00\nquit\n");
  std::string many;
  for (int i = 0; i < 150; ++i)
    many += "-alarm add 08:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + "\n";
  std::string fill = script("fill", many + "rows Alarm\nquit\n");
  ProgramProcess p;
  // A first run on a roomy file system, which then shrinks to what it holds and a little more.
  int status = run("mount -t tmpfs -o size=64m tmpfs \"$H\"; " + larkwave(first) +
                       " >/dev/null; used=$(df -k --output=used \"$H\" | tail -n 1); "
                       "mount -o remount,size=$((used + 256))k tmpfs \"$H\"; " +
                       larkwave(fill),
                   p);
  EXPECT_EQ(status, 0) << p.err.substr(p.err.size() > 4000 ? p.err.size() - 4000 : 0);
  // Some alarms were saved, then the disk was full: those are refused, and only the saved ones
  // (with the first run's) are listed.
  size_t saved = TextPattern("> -alarm add 08:\\d\\d\nalarmDB_[0-9A-F]{32}\nok\n").count(p.out);
  size_t refused =
      TextPattern("> -alarm add 08:\\d\\d\nerror: the alarm could not be saved: [^\n]+\n").count(p.out);
  size_t rows = TextPattern("uid=\"alarmDB_[0-9A-F]{32}\" name=").count(p.out);
  EXPECT_GT(refused, 0u) << "the disk never filled";
  EXPECT_EQ(saved + refused, 150u) << p.out;
  EXPECT_EQ(rows, saved + 1);
  EXPECT_NE(p.err.find("could not be saved and is undone"), std::string::npos);
  EXPECT_NE(p.out.find("error: the alarm could not be saved: the disk is full\n"), std::string::npos)
      << "the console says why";
}

// A change saved in the alarm editor on a full disk: the user is told why in an alert, and the
// editor keeps what they typed; the stored alarm stays as it was.
TEST_F(ConfinedHome, ASaveOnAFullDiskSaysWhyAndTheEditorKeepsWhatWasTyped) {
  std::string first = script("first", "alarm add 07:00 alarmName=\"Wake\"\nquit\n");
  std::string go = dir + "/go", filled = dir + "/filled";
  ProgramProcess p;
  // The disk fills up while the program runs, once the test says so.
  ASSERT_TRUE(
      p.start("set -e; H=" + ProgramProcess::quote(home) + "; mount -t tmpfs -o size=64m tmpfs \"$H\"; " +
                  larkwave(first) + " >/dev/null 2>&1; mkfifo " + ProgramProcess::quote(go) + "; (cat " +
                  ProgramProcess::quote(go) +
                  " >/dev/null; dd if=/dev/zero of=\"$H/filler\" bs=4k >/dev/null 2>&1 || true; touch " +
                  ProgramProcess::quote(filled) + ") & " +
                  ProgramProcess::command({"--home", home, "--clock=virtual=2026-12-15T06:50:00",
                                           "--tz=Europe/Berlin", "--console"}),
              wrapper));
  p.write("until \"CUpdateViewController didCheckUpdate\" 120\nsettings open alarms\nadvance 1\ntap "
          "\"Edit\"\nadvance 1\ntap \"7:00 AM Wake\"\n"
          "advance 1\ntap \"Name\"\nadvance 1\nclear\ntype \"Renamed\"\nreturn\nadvance 1\nnav\n");
  ASSERT_TRUE(p.waitFor("AlarmSettingViewController", 180)) << p.out << p.err;
  std::ofstream(go) << "go\n";
  for (int i = 0; i < 6000 && !std::filesystem::exists(filled); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(filled));
  p.out.clear();
  p.write("tap \"Save\"\nadvance 1\nalert\nalert press 0\nadvance 1\nnav\ntree\nrows Alarm\nquit\n");
  EXPECT_EQ(p.wait(120), 0) << p.err.substr(p.err.size() > 3000 ? p.err.size() - 3000 : 0);
  EXPECT_NE(p.out.find("title \"The change could not be saved\""), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("the disk is full"), std::string::npos) << p.out;
  // The editor is still up, with the typed name; the store keeps the old one.
  size_t after = p.out.find("pressed 0");
  ASSERT_NE(after, std::string::npos) << p.out;
  EXPECT_NE(p.out.find("AlarmSettingViewController", after), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("\"Renamed\"", after), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("name=\"Wake\""), std::string::npos) << p.out;
}

// A setting changed on a full disk is told as not written, and the file keeps what it held: once
// there is room again the next start has the setting as it was.
TEST_F(ConfinedHome, ASettingChangedOnAFullDiskIsToldAsNotWrittenAndTheOldOneStays) {
  std::string first = script("first", "setting alarmSnooze 300\nquit\n");
  std::string change = script("change", "setting alarmSnooze 600\nsetting alarmSnooze\nquit\n");
  std::string read = script("read", "setting alarmSnooze\nquit\n");
  ProgramProcess p;
  int status = run("mount -t tmpfs -o size=64m tmpfs \"$H\"; " + larkwave(first) +
                       " >/dev/null; dd if=/dev/zero of=\"$H/filler\" bs=4k >/dev/null 2>&1 || true; " +
                       larkwave(change) + "; rm \"$H/filler\"; " + larkwave(read),
                   p);
  EXPECT_EQ(status, 0) << p.err.substr(p.err.size() > 4000 ? p.err.size() - 4000 : 0);
  EXPECT_NE(p.out.find("> setting alarmSnooze 600\n(not written to the settings file)\n"), std::string::npos)
      << p.out;
  size_t changed = p.out.find("> setting alarmSnooze\n600\n");
  EXPECT_NE(changed, std::string::npos) << "the running program keeps what was set\n" << p.out;
  EXPECT_NE(p.out.find("> setting alarmSnooze\n300\n", changed), std::string::npos) << p.out;
}

// A home that cannot be written starts all the same: what it holds rings, and the program says
// that changes cannot be saved.
TEST_F(ConfinedHome, AHomeThatCannotBeWrittenStartsReadOnlyAndRingsWhatIsStored) {
  struct Case {
    const char *name;
    const char *mount; // how the home is made unwritable before the run
    bool stored;       // a first run stored an alarm at 07:00
  } cases[] = {
      {"read-only", "mount -t tmpfs -o size=64m tmpfs \"$H\"; " /* made by a first run, then: */, true},
      {"full from the start", "mount -t tmpfs -o size=8k tmpfs \"$H\"; ", false},
  };
  std::string first =
      script("first", "alarm add 07:00\nuntil \"CUpdateViewController didCheckUpdate\" 120\nquit\n");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string ring =
        script("ring", std::string("until \"") +
                           (c.stored ? "AlarmManager watching" : "application: did become active") +
                           "\" 30\nadvance 62\nrun 2\nquit\n");
    std::string shell = c.mount;
    if (c.stored)
      shell += larkwave(first) + " >/dev/null 2>&1; " + ProgramProcess::remountReadOnly();
    ProgramProcess p;
    int status = run(shell + larkwave(ring), p);
    std::string tail = p.err.substr(p.err.size() > 3000 ? p.err.size() - 3000 : 0);
    EXPECT_EQ(status, 0) << tail;
    EXPECT_TRUE(TextPattern("(^|\n)larkwave: the alarms' store cannot be written [^\n]+\n").search(p.err))
        << tail;
    EXPECT_EQ(p.err.find("AlarmManager ring") != std::string::npos, c.stored) << tail;
    EXPECT_EQ(p.err.find("Abort"), std::string::npos);
  }
}

} // namespace

namespace {

TEST_F(ConfinedHome, AFullDiskRefusesFavouritesAndEveryAcknowledgedOneIsListedAfterARestart) {
  std::string first = script("first", "favourites add First http://127.0.0.1:9/first.mp3\nquit\n");
  std::string many;
  for (int i = 0; i < 150; ++i)
    many += "-favourites add Station" + std::to_string(i) + " http://127.0.0.1:9/" + std::string(200, 's') +
            std::to_string(i) + ".mp3\n";
  std::string fill = script("fill", many + "quit\n");
  std::string list = script("list", "favourites\nrows Radio\nquit\n");
  ProgramProcess p;
  int status = run("mount -t tmpfs -o size=64m tmpfs \"$H\"; " + larkwave(first) +
                       " >/dev/null; used=$(df -k --output=used \"$H\" | tail -n 1); "
                       "mount -o remount,size=$((used + 256))k tmpfs \"$H\"; " +
                       larkwave(fill) + "; mount -o remount,size=64m tmpfs \"$H\"; " + larkwave(list),
                   p);
  EXPECT_EQ(status, 0) << p.err.substr(p.err.size() > 4000 ? p.err.size() - 4000 : 0);
  const TextPattern saved("> -favourites add Station\\d+ \\S+\nRadio_[0-9A-F]{32}\nok\n");
  const TextPattern refused("> -favourites add Station\\d+ \\S+\nerror: the favourite could not be saved\n");
  size_t acknowledged = saved.count(p.out), refusals = refused.count(p.out);
  EXPECT_GT(refusals, 0u) << "the disk never filled";
  EXPECT_EQ(acknowledged + refusals, 150u) << p.out.substr(0, 4000);
  // After the restart every acknowledged favourite is stored and listed, none twice.
  size_t listed = TextPattern("\nRadio_[0-9A-F]{32} \"Station\\d+\" ").count(p.out);
  size_t rows = TextPattern("uid=\"Radio_[0-9A-F]{32}\" ").count(p.out);
  EXPECT_EQ(rows, acknowledged + 1);
  EXPECT_EQ(listed, acknowledged);
  EXPECT_EQ(p.out.find("(no favourite)"), std::string::npos);
}

} // namespace

// The disk fills up while the program runs; an alarm rings, and neither its note nor its
// switch-off can be written. Once there is room again (while the program still runs) the note is
// written, and a start after it knows the firing as rung: no second ring, no notice of a missed
// alarm, no line of one that could not ring.
TEST_F(ConfinedHome, WhatRangOnAFullDiskIsKnownAsRungOnceThereIsRoom) {
  std::string first = script("first", "alarm add 07:00 alarmUID=\"alarmDB_FULL\" alarmName=\"Full\"\nquit\n");
  std::string later =
      script("later", "until \"CUpdateViewController didCheckUpdate\" 120\nadvance 3\nquit\n");
  std::string go = dir + "/go", filled = dir + "/filled", room = dir + "/room", roomy = dir + "/roomy";
  auto q = [](const std::string &s) { return ProgramProcess::quote(s); };
  ProgramProcess p;
  ASSERT_TRUE(p.start(
      "set -e; H=" + q(home) + "; mount -t tmpfs -o size=64m tmpfs \"$H\"; " + larkwave(first) +
          " >/dev/null 2>&1; mkfifo " + q(go) + " " + q(room) + "; (cat " + q(go) +
          " >/dev/null; dd if=/dev/zero of=\"$H/filler\" bs=4k >/dev/null 2>&1 || true; touch " + q(filled) +
          "; cat " + q(room) + " >/dev/null; rm -f \"$H/filler\"; touch " + q(roomy) + ") & " +
          ProgramProcess::command(
              {"--home", home, "--clock=virtual=2026-12-15T06:59:50", "--tz=Europe/Berlin", "--console"},
              false) +
          "; echo '--- the later start:' >&2; " +
          ProgramProcess::command({"--home", home, "--clock=virtual=2026-12-15T07:05:00",
                                   "--tz=Europe/Berlin", "--script", later},
                                  false) +
          " >/dev/null",
      wrapper));
  auto await = [](const std::string &path) {
    for (int i = 0; i < 12000 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(path);
  };
  p.write("until \"CUpdateViewController didCheckUpdate\" 120\n");
  ASSERT_TRUE(p.waitFor("ok\n", 180)) << p.err;
  std::ofstream(go) << "go\n";
  ASSERT_TRUE(await(filled));
  p.write("advance 15\n");
  ASSERT_TRUE(p.waitFor("AlarmManager doShowAlarmOnView alarmDB_FULL", 120)) << p.err;
  ASSERT_TRUE(p.waitFor("the disk refuses the notes of rings here", 120)) << p.err;
  p.write("advance 2\ntap \"Stop\"\nadvance 2\n");
  std::ofstream(room) << "room\n";
  ASSERT_TRUE(await(roomy));
  p.write("until \"the notes of rings here that the disk refused are written now\" 120\nquit\n");
  EXPECT_EQ(p.wait(240), 0) << p.err;
  size_t at = p.err.find("--- the later start:");
  ASSERT_NE(at, std::string::npos) << p.err;
  std::string second = p.err.substr(at);
  EXPECT_NE(second.find("CUpdateViewController didCheckUpdate"), std::string::npos) << second;
  EXPECT_EQ(second.find("AlarmManager doShowAlarmOnView"), std::string::npos) << second;
  EXPECT_EQ(second.find("could not ring"), std::string::npos) << second;
  EXPECT_EQ(second.find("minutes late"), std::string::npos) << second;
}

// The disk fills up while the program runs and has no room again before it ends: an alarm rings,
// and neither its note nor its switch-off can be written as files. The note is kept in the
// reserve the notes' folder has from a start with room, so a start after it (with room again)
// knows the firing as rung: no second ring, no notice of a missed alarm, no line of one that
// could not ring.
TEST_F(ConfinedHome, WhatRangOnADiskFullUntilTheEndIsKnownAsRungAtTheNextStart) {
  std::string first =
      script("first", "alarm add 07:00 alarmUID=\"alarmDB_FULLEND\" alarmName=\"Full\"\nquit\n");
  std::string later =
      script("later", "until \"CUpdateViewController didCheckUpdate\" 120\nadvance 3\nquit\n");
  std::string go = dir + "/go", filled = dir + "/filled";
  auto q = [](const std::string &s) { return ProgramProcess::quote(s); };
  ProgramProcess p;
  ASSERT_TRUE(
      p.start("set -e; H=" + q(home) + "; mount -t tmpfs -o size=64m tmpfs \"$H\"; " + larkwave(first) +
                  " >/dev/null 2>&1; mkfifo " + q(go) + "; (cat " + q(go) +
                  " >/dev/null; dd if=/dev/zero of=\"$H/filler\" bs=4k >/dev/null 2>&1 || true; touch " +
                  q(filled) + ") & " +
                  ProgramProcess::command({"--home", home, "--clock=virtual=2026-12-15T06:59:50",
                                           "--tz=Europe/Berlin", "--console"},
                                          false) +
                  "; rm -f \"$H/filler\"; echo '--- the later start:' >&2; " +
                  ProgramProcess::command({"--home", home, "--clock=virtual=2026-12-15T07:05:00",
                                           "--tz=Europe/Berlin", "--script", later},
                                          false) +
                  " >/dev/null",
              wrapper));
  p.write("until \"CUpdateViewController didCheckUpdate\" 120\n");
  ASSERT_TRUE(p.waitFor("ok\n", 180)) << p.err;
  std::ofstream(go) << "go\n";
  for (int i = 0; i < 12000 && !std::filesystem::exists(filled); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(filled));
  p.write("advance 15\n");
  ASSERT_TRUE(p.waitFor("AlarmManager doShowAlarmOnView alarmDB_FULLEND", 120)) << p.err;
  ASSERT_TRUE(p.waitFor("the disk refuses the notes of rings here", 120)) << p.err;
  EXPECT_TRUE(p.waitFor("they are kept in its reserve", 10)) << p.err;
  p.write("advance 2\ntap \"Stop\"\nadvance 2\nquit\n");
  EXPECT_EQ(p.wait(240), 0) << p.err;
  size_t at = p.err.find("--- the later start:");
  ASSERT_NE(at, std::string::npos) << p.err;
  std::string held = p.err.substr(0, at), second = p.err.substr(at);
  EXPECT_EQ(held.find("the notes of rings here that the disk refused are written now"), std::string::npos)
      << "the disk had room again before the end";
  EXPECT_NE(second.find("CUpdateViewController didCheckUpdate"), std::string::npos) << second;
  EXPECT_EQ(second.find("AlarmManager doShowAlarmOnView"), std::string::npos) << second;
  EXPECT_EQ(second.find("could not ring"), std::string::npos) << second;
  EXPECT_EQ(second.find("minutes late"), std::string::npos) << second;
}

// Documents is a link to a folder elsewhere that holds the store (its alarms mostly in its
// journal) beside many small files, on a disk so nearly full that half its room (what a copy may
// take) is less than the store: the store comes whatever the rest spent, and every alarm is there, kept by
// the store itself.
TEST_F(ConfinedHome, ALinkedFolderOnANearlyFullDiskBringsTheStoreInWithEveryAlarm) {
  std::string many = "alarm add 07:00\n";
  for (int i = 0; i < 100; ++i)
    many += "-alarm add 08:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + "\n";
  std::string first = script("first", many + "quit\n");
  std::string list = script("list", "rows Alarm\nquit\n");
  std::string elsewhere = ProgramProcess::quote(dir + "/elsewhere");
  ProgramProcess p;
  int status = run("mount -t tmpfs -o size=64m tmpfs \"$H\"; " + larkwave(first) +
                       " >/dev/null; mv \"$H/Documents\" " + elsewhere + "; ln -s " + elsewhere +
                       " \"$H/Documents\"; store=$(du -sk " + elsewhere +
                       " | cut -f1); for i in $(seq 1 60); do head -c 4096 /dev/zero >" + elsewhere +
                       "/cache-$i; done; used=$(df -k --output=used \"$H\" | tail -n 1); "
                       "mount -o remount,size=$((used + store * 3 / 2 + 64))k tmpfs \"$H\"; " +
                       larkwave(list),
                   p);
  std::string err = p.err.substr(p.err.size() > 4000 ? p.err.size() - 4000 : 0);
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(p.err.find("home: Documents was a link"), std::string::npos) << err;
  EXPECT_EQ(TextPattern("uid=\"alarmDB_[0-9A-F]{32}\" name=").count(p.out), 101u) << p.out << err;
  EXPECT_EQ(p.err.find("missing from the store were made again"), std::string::npos)
      << "the store kept them" << err;
}
