/*
 * Checks the log of alarm rings that DebugControlTower writes below the library folder. A ring
 * fills in a record through the setters, and writeDebugState turns it into one line of set time,
 * current time, sound word and application state. The tests read that line back from the file or
 * through getLastestHistory, which returns the newest three lines. They also cover the limit on
 * the number of lines and a log file that cannot be written.
 */
#include "AudioTestKit.h"

#include "Classes/core/DebugControlTower.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Sandbox.h"

#include "Platform/device/Application.h"

namespace {

class RingLogTest : public SoundTest {
protected:
  Ref<DebugControlTower> log = DebugControlTower::sharedDebugControlTower();

  // Goes through the steps of one ring in order: the setters fill the record and writeDebugState
  // comes last, because it writes the record and drops it. The snooze flag is set each time, since
  // it stays as the ring before left it.
  void ring(const std::string &setTime, const std::string &soundMode, bool snooze = false) {
    log->setIsSnoozeModeOn(snooze);
    log->setParamAlarmOnMode();
    log->setParamAlarmCurrentDate(now());
    log->setParamAlarmDate(setTime);
    log->setParamAlarmType(soundMode);
    log->writeDebugState();
  }
  std::string logText() const {
    auto data = FileManager::readData(DebugControlTower::logPath());
    return data ? std::string(data->begin(), data->end()) : std::string("(no log)");
  }
};

TEST_F(RingLogTest, EachRingIsOneLineAndSnoozeRingsAreNotLogged) {
  EXPECT_FALSE(FileManager::fileExists(Sandbox::libraryDirectory() + "/radioDebug"));
  EXPECT_EQ(log->getLastestHistory(), "");
  ring("7:00 AM", "basicMode");
  EXPECT_EQ(DebugControlTower::logPath(), Sandbox::libraryDirectory() + "/radioDebug/debug_Larkwave.txt");
  // 06:59 in Berlin on a 12-hour device; the application has not become active here.
  EXPECT_EQ(logText(), "7:00 AM/6:59 AM/Default/Foreground_InActive");
  EXPECT_FALSE(log->debugParam()) << "the record is dropped once written";

  ring("7:10 AM", "radioMode", true);
  EXPECT_EQ(logText(), "7:00 AM/6:59 AM/Default/Foreground_InActive") << "a snooze ring adds nothing";
  EXPECT_TRUE(log->isSnoozeModeOn());

  // A mode without a word of its own, here "ipodMode", is logged as ERROR.
  const struct {
    const char *mode, *word;
  } kinds[] = {{"radioMode", "Radio"}, {"mp3Mode", "MP3"}, {"recordMode", "Record"}, {"ipodMode", "ERROR"}};
  for (auto &k : kinds)
    ring("8:00 AM", k.mode);
  // Five lines are in the log by now, so the history leaves out the first ring and the Radio one.
  EXPECT_EQ(log->getLastestHistory(), "8:00 AM/6:59 AM/MP3/Foreground_InActive\n"
                                      "8:00 AM/6:59 AM/Record/Foreground_InActive\n"
                                      "8:00 AM/6:59 AM/ERROR/Foreground_InActive");
  // Nothing filled in: the fields read as the platform prints nothing.
  log->writeDebugState();
  // The last ring had switched snooze off, so this write without a record is logged too.
  EXPECT_EQ(log->getLastestHistory().substr(log->getLastestHistory().rfind('\n') + 1),
            "(null)/(null)/(null)/(null)");
}

TEST_F(RingLogTest, StateOfTheApplicationWhenTheRingStarted) {
  // The application becomes active only once the run loop has turned, hence the short advance.
  launch();
  advance(0.1);
  ring("7:00 AM", "basicMode");
  Application::shared().enterBackground();
  ring("7:05 AM", "basicMode");
  EXPECT_EQ(log->getLastestHistory(), "7:00 AM/6:59 AM/Default/Foreground_Active\n"
                                      "7:05 AM/6:59 AM/Default/Background");
}

TEST_F(RingLogTest, LogKeepsItsNewestLinesInTheSameFormat) {
  const size_t rings = DebugControlTower::kMaxLines + 25;
  for (size_t i = 1; i <= rings; ++i)
    ring(std::to_string(i) + ":00 AM", "basicMode");
  std::string text = logText();
  // The last line has no newline after it, so kMaxLines lines hold one newline fewer.
  EXPECT_EQ(size_t(std::count(text.begin(), text.end(), '\n')), DebugControlTower::kMaxLines - 1);
  EXPECT_EQ(text.substr(0, text.find('\n')), "26:00 AM/6:59 AM/Default/Foreground_InActive");
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(log->getLastestHistory().substr(0, log->getLastestHistory().find('/')),
            std::to_string(rings - 2) + ":00 AM");
}

TEST_F(RingLogTest, UnwritableLogPutsTheLineIntoTheErrorFile) {
  ring("7:00 AM", "basicMode");
  // The log's place taken by a folder: it cannot be replaced.
  std::string path = DebugControlTower::logPath();
  FileManager::removeItem(path);
  FileManager::createDirectory(path, false);
  ring("7:30 AM", "recordMode");
  auto error = FileManager::readData(DebugControlTower::errorPath());
  ASSERT_TRUE(error);
  EXPECT_EQ(std::string(error->begin(), error->end()), "ERROR : 7:30 AM/6:59 AM/Record/Foreground_InActive");
  // The writing flag must be cleared after a failed write as well.
  EXPECT_FALSE(log->isWriting());
}

} // namespace
