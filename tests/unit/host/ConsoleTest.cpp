/*
 * Drives the text console from the outside: single lines through execute, whole files through
 * runScript, and beneath them the helpers that format and parse values and find views by a written
 * target. A test typically compares the reply, which ends in ok or carries an error line, and then
 * looks at the object the command acted on, so that a reply alone does not pass. The commands work
 * on process-wide objects such as the clock, the application and the notification center. The
 * fixture resets some of these around each test, and tests that change others put them back
 * themselves.
 */
#include "Platform/host/Console.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/host/ConsoleValue.h"
#include "Platform/host/ViewFinder.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/DatePicker.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Slider.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/Window.h"

#include "ServiceManagerKit.h"
#include "SoundServerFixture.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool contains(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

// Each case is checked in both directions: the value must format to the text, and the text must
// parse back to an equal value of the same type.
TEST(ConsoleValueFormat, WritesWhatTheSettingCommandReadsBack) {
  struct Case {
    Value value;
    std::string text;
  } cases[] = {
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(300), "300"},
      {Value(-7), "-7"},
      {Value(0.8), "0.8"},
      {Value(1.0), "1.0"}, // a real stays a real
      {Value(1e-7), "1e-07"},
      {Value("two words"), "\"two words\""},
      {Value("say \"hi\"\n\\"), "\"say \\\"hi\\\"\\n\\\\\""},
      {Value(""), "\"\""},
      {Value::array({1, "a", 0.5}), "[1,\"a\",0.5]"},
      {Value::dictionary({{"k", Value::array({true})}}), "{\"k\":[true]}"},
      {Value(), "nil"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ConsoleValue::format(c.value), c.text);
    std::string error;
    auto back = ConsoleValue::parse(c.text, &error);
    // An empty result has to end the test here, because the next lines dereference it.
    ASSERT_TRUE(back) << c.text << ": " << error;
    // The type is compared on its own, so that 1.0 coming back as an integer is caught whatever
    // equality says about numbers.
    EXPECT_EQ(back->type(), c.value.type()) << c.text;
    EXPECT_EQ(*back, c.value) << c.text;
  }
  // Dates count seconds from the start of 2001 in UTC, so 0 is that very instant. Only the
  // formatting is checked here, not reading the text back.
  EXPECT_EQ(ConsoleValue::format(Value::date(0)), "2001-01-01T00:00:00Z");
  // The doubled backslash leaves the escape in the text, so it is the parser and not the C++
  // compiler that has to turn it into the accented letter.
  EXPECT_EQ(*ConsoleValue::parse("\"caf\\u00e9\""), Value("café"));
  // Refused in turn: a bare word, an open quote, text after a complete value, a trailing comma, a
  // missing colon, a doubled minus sign, and nil inside an array, although nil on its own is
  // accepted above.
  for (const char *bad : {"hello", "\"open", "1 2", "[1,]", "{\"a\" 1}", "--1", "[nil]"})
    EXPECT_FALSE(ConsoleValue::parse(bad)) << bad;
}

TEST(ConsoleParse, SplitsWordsKeepsQuotesAndMarksTolerantCommands) {
  auto c = Console::parse("  -tap \"Save all\"/#3   now ");
  ASSERT_TRUE(c);
  // The leading dash is not part of the name; it is taken off and kept as this flag, which lets a
  // script go on after the command fails.
  EXPECT_TRUE(c->continueOnError);
  EXPECT_EQ(c->name, "tap");
  EXPECT_EQ(c->args, (std::vector<std::string>{"\"Save all\"/#3", "now"}));
  // rest is everything after the name with the ends trimmed but the inner spacing kept, so the
  // three spaces before now survive here while args has lost them.
  EXPECT_EQ(c->rest, "\"Save all\"/#3   now");
  EXPECT_FALSE(Console::parse("# a comment"));
  EXPECT_FALSE(Console::parse("   "));
  auto kv = Console::parse("alarm add 07:30 alarmRepeat=\"2,4 1\" alarmSnooze=600");
  ASSERT_TRUE(kv);
  // The quotes hold the comma and the space together, so the words are add, 07:30, the whole
  // alarmRepeat pair and alarmSnooze=600. Splitting the pair leaves the quotes on the value.
  ASSERT_EQ(kv->args.size(), 4u);
  std::string k, v;
  ASSERT_TRUE(Console::splitKeyValue(kv->args[2], k, v));
  EXPECT_EQ(k, "alarmRepeat");
  EXPECT_EQ(v, "\"2,4 1\"");
  Console console;
  auto r = console.execute("tap \"unterminated");
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.text(), "error: unterminated quote\n");
}

// A small screen: a window with two groups and a hidden view.
struct Screen {
  Ref<Window> window;
  Ref<Button> save;
  // Counts the actions the Save button really sent, so a test can tell a tap that arrived from one
  // that was only reported.
  int saves = 0;

  Screen() {
    window = make<Window>();
    window->initWithFrame(rectMake(0, 0, 320, 480));
    // Groups are as wide as the window and 100 high; y places them in the window, while their
    // subviews are placed relative to the group.
    auto group = [&](long tag, double y) {
      auto v = make<View>();
      v->initWithFrame(rectMake(0, y, 320, 100));
      v->setTag(tag);
      window->addSubview(v);
      return v;
    };
    auto label = [](const std::string &text, double y) {
      auto l = make<Label>();
      l->initWithFrame(rectMake(10, y, 200, 20));
      l->setText(text);
      return l;
    };
    auto top = group(5, 0);
    top->addSubview(label("Wake", 10));
    save = make<Button>();
    save->initWithFrame(rectMake(10, 40, 100, 44));
    save->setTitle_forState("Save", ControlStateNormal);
    // The action captures this, so the Screen must outlive any event its button can still receive.
    save->addTarget(
        nullptr, "save:", [this](const Ref<Object> &) { ++saves; }, ControlEventTouchUpInside);
    top->addSubview(save);
    auto bottom = group(6, 200);
    // The same text as in group 5, on purpose: "Wake" alone is ambiguous, and only a path through
    // a group's tag singles out one label.
    bottom->addSubview(label("Wake", 10));
    auto hidden = group(7, 300);
    // The label itself is not hidden, only its parent is, so a search has to respect the state of
    // the views above a match.
    hidden->addSubview(label("Secret", 10));
    hidden->setHidden(true);
    window->makeKeyAndVisible();
  }
  // Being in the destructor, this also takes the window down when a failed ASSERT leaves the test
  // early.
  ~Screen() { window->setHidden(true); }
  std::vector<Ref<View>> roots() const { return {window}; }
};

TEST(ConsoleTargets, FindViewsByTextTagClassIndexAndPath) {
  RunLoop::setMainThread();
  Screen s;
  std::string error;
  EXPECT_EQ(ViewFinder::findOne("\"Save\"", s.roots(), &error), s.save) << error; // not its title label too

  // findOne wants exactly one match: with two it returns nothing, and the error tells how many
  // there were.
  EXPECT_FALSE(ViewFinder::findOne("\"Wake\"", s.roots(), &error));
  EXPECT_TRUE(contains(error, "2 views match")) << error;

  auto wake = ViewFinder::findOne("#6/\"Wake\"", s.roots(), &error);
  ASSERT_TRUE(wake) << error;
  EXPECT_EQ(wake->superview()->tag(), 6);
  // The index counts from zero among the matches inside group 6, so the label in group 5 plays no
  // part.
  EXPECT_EQ(ViewFinder::findOne("#6/@Label[0]", s.roots(), &error), wake);
  EXPECT_EQ(ViewFinder::findOne("@Button[0]", s.roots(), &error), s.save);

  EXPECT_FALSE(ViewFinder::findOne("\"Secret\"", s.roots(), &error)); // inside a hidden view
  EXPECT_TRUE(contains(error, "no visible view matches \"Secret\"")) << error;
  // The checks below look only at the candidate list, because the part before it repeats the
  // target asked for and so contains Secret itself.
  std::string named = error.substr(error.find("candidates:"));
  EXPECT_TRUE(contains(named, "\"Wake\"")) << error;
  EXPECT_TRUE(contains(named, "\"Save\"")) << error;
  EXPECT_FALSE(contains(named, "Secret")) << error;

  EXPECT_FALSE(ViewFinder::findOne("@Button[1]", s.roots(), &error));
  EXPECT_TRUE(contains(error, "1 match")) << error;
  for (const char *bad : {"Save", "#x", "@", "\"a\"//#1", "\"open"}) {
    // Cleared for each target, so that a message left by the previous one cannot pass for this
    // one's.
    error.clear();
    EXPECT_FALSE(ViewFinder::findOne(bad, s.roots(), &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(ConsoleTargets, TreeListsDepthClassFrameFlagsTagAndText) {
  RunLoop::setMainThread();
  Screen s;
  s.save->setSelected(true);
  auto lines = ViewFinder::treeLines(s.window);
  std::string all;
  for (auto &l : lines)
    all += l + "\n";
  EXPECT_TRUE(contains(all, "0 Window (0 0; 320 480)")) << all;
  // The newline in the expected text pins the end of the line: a view without text stops after its
  // tag.
  EXPECT_TRUE(contains(all, "  1 View (0 0; 320 100) #5\n")) << all;
  // Frames are relative to the parent, so the label of group 6 prints the same position as this
  // one, although it sits 200 lower in the window.
  EXPECT_TRUE(contains(all, "    2 Label (10 10; 200 20) \"Wake\"")) << all;
  EXPECT_TRUE(contains(all, "2 Button (10 40; 100 44) selected \"Save\"")) << all;
  EXPECT_TRUE(contains(all, "1 View (0 300; 320 100) hidden #7\n")) << all;
  EXPECT_FALSE(contains(all, "Secret")) << all; // what a hidden view holds is not listed
}

// Gives each command test a fresh console, a clock at a known time, and an application and
// notification center without leftovers. The resets run again afterwards, so tests outside this
// class do not inherit the state either.
class ConsoleCommandsTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::setMainThread();
    // Counted from the start of 2001: 9131 days of 86400 seconds. A fixed start lets tests expect
    // exact times, such as this value plus 2 after a script advances by two seconds.
    Clock::useVirtual(788918400); // 2026-01-01 UTC
    LocalNotificationCenter::shared().resetForTesting();
    Application::shared().resetForTesting();
  }
  void TearDown() override {
    // Commands are registered for the class and not for one console, so a test's alarm command
    // would otherwise outlive it and the objects its handler refers to.
    Console::unregisterCommand("alarm");
    Application::shared().resetForTesting();
    LocalNotificationCenter::shared().resetForTesting();
  }
  std::string run(const std::string &line) { return console.execute(line).text(); }
  Console console;
};

TEST_F(ConsoleCommandsTest, AnswersEndWithOkOrError) {
  Screen s;
  EXPECT_EQ(run("tap \"Save\""), "tapped Button (10 40; 100 44) \"Save\"\nok\n");
  EXPECT_EQ(s.saves, 1);
  EXPECT_TRUE(contains(run("tap \"Wake\""), "error: 2 views match"));
  // The Save button is the last line under group 5, which is why its text stands directly before
  // the closing ok.
  EXPECT_TRUE(contains(run("tree #5"), "\"Save\"\nok\n"));
  EXPECT_EQ(run("frobnicate"), "error: unknown command frobnicate (help lists them)\n");
  EXPECT_EQ(run("advance soon"), "error: not a number of seconds: soon\n");
  // SetUp reset the application and nothing has launched it, so delivery is refused before the
  // identifier matters.
  EXPECT_TRUE(contains(run("deliver nothing:0"), "error: the application does not run"));

  // Each write is read back to show that number and text keep their form. Writing nil at the end
  // makes the key read as nil, which also leaves no test value behind.
  EXPECT_EQ(run("setting consoleTestKey 0.5"), "ok\n");
  EXPECT_EQ(run("setting consoleTestKey"), "0.5\nok\n");
  EXPECT_EQ(run("setting consoleTestKey \"a b\""), "ok\n");
  EXPECT_EQ(run("setting consoleTestKey"), "\"a b\"\nok\n");
  EXPECT_EQ(run("setting consoleTestKey nil"), "ok\n");
  EXPECT_EQ(run("setting consoleTestKey"), "nil\nok\n");
  EXPECT_TRUE(contains(run("setting consoleTestKey bare"), "error: "));
}

TEST_F(ConsoleCommandsTest, UntilWaitsForLogLinesAndMovesPastTheOneItFound) {
  // The line is logged by a block on the main run loop, so until has to keep that loop turning
  // while it waits; a plain sleep would never see the line.
  RunLoop::main().performAfter(0.05, nullptr, "", [] { Log::line("radio: playing test stream"); });
  std::string r = run("until \"playing test\" 5");
  EXPECT_TRUE(contains(r, "log: radio: playing test stream\nok\n")) << r;
  // The same line does not satisfy a second wait.
  EXPECT_TRUE(
      contains(run("until \"playing test\" 0.1"), "error: \"playing test\" did not appear within 0.1 s"));
}

// `notifications units` answers once the user's service manager took the last change: a change
// handed to a manager busy with a call is in place, every call made, when the answer comes.
TEST_F(ConsoleCommandsTest, NotificationUnitsAnswersOnceTheManagerTookTheLastChange) {
  ServiceManagerKit manager;
  std::string home = makeTempDir("larkwave-console-units");
  LocalNotificationCenter::shared().setStorePath(home + "/Library/LocalNotifications.plist");
  // The hold must come before start, so that the first call start leads to gets stuck. Waiting for
  // that held call ensures the manager is busy before the notification is scheduled; otherwise the
  // change could be applied at once and the wait would go untested.
  manager.hold();
  UserServiceManager::shared().start(home, LARKWAVE_BINARY, {"--home", home});
  ASSERT_TRUE(manager.waitForHeldCall());
  auto n = make<LocalNotification>();
  n->fireDate = Clock::now() + 3600;
  n->identifier = "A1:2";
  n->userInfo = Value::dictionary({{"AlarmKey", n->identifier}});
  LocalNotificationCenter::shared().schedule(n);
  // A wait of 0 only asks about the present state. Without this check the command below might
  // succeed merely because nothing was pending.
  ASSERT_FALSE(UserServiceManager::shared().waitUntilApplied(0)) << "the manager is still busy";
  // Posted rather than called, so the release happens only once the command turns the main loop.
  // The command therefore starts while the manager is held and must run the loop to get its
  // answer.
  RunLoop::main().post([&] { manager.release(); });
  EXPECT_EQ(run("notifications units"), "units in place\nok\n");
  EXPECT_TRUE(UserServiceManager::shared().waitUntilApplied(0));
  std::string timer = "larkwave-" + UserServiceManager::homeTag(home) + "-" +
                      UserServiceManager::escapeUnitNamePart(n->identifier) + ".timer";
  EXPECT_EQ(manager.running().count(timer), 1u) << readFile(manager.root + "/calls.txt");

  // An alarm's add: its seven weekly notifications as one change, handed while the manager
  // holds its calls. Every call the add led to is made when the answer comes.
  Console::registerCommand("alarm", [](const ConsoleCommand &, ConsoleReply &r) {
    Application::shared().performLocalNotificationChanges([] {
      for (int day = 1; day <= 7; ++day) {
        auto a = make<LocalNotification>();
        // Days 1 to 7 fall on seven successive weekdays, and with the weekly repeat they cover
        // every day of the week.
        a->fireDate = Clock::now() + 86400.0 * day;
        a->repeatInterval = RepeatInterval::Week;
        a->identifier = "B1:" + std::to_string(day);
        a->userInfo = Value::dictionary({{"AlarmKey", a->identifier}});
        Application::shared().scheduleLocalNotification(a);
      }
    });
    r.line("B1");
  });
  // Empties the call log, so that calls made for the first notification cannot satisfy the
  // searches below.
  writeFile(manager.root + "/calls.txt", "");
  manager.hold();
  // The add answers although the manager is still held: scheduling hands the change over and does
  // not wait for it to be applied.
  EXPECT_EQ(run("alarm add"), "B1\nok\n");
  ASSERT_FALSE(UserServiceManager::shared().waitUntilApplied(0)) << "the manager is still busy";
  RunLoop::main().post([&] { manager.release(); });
  EXPECT_EQ(run("notifications units"), "units in place\nok\n");
  std::string calls = readFile(manager.root + "/calls.txt");
  auto enable = calls.find("quiet start ");
  ASSERT_NE(enable, std::string::npos) << calls;
  for (int day = 1; day <= 7; ++day) {
    std::string t = "larkwave-" + UserServiceManager::homeTag(home) + "-" +
                    UserServiceManager::escapeUnitNamePart("B1:" + std::to_string(day)) + ".timer";
    // The search begins at the start call, because a timer named only in an earlier call would not
    // show that it was started.
    EXPECT_NE(calls.find(t, enable), std::string::npos) << t << " in " << calls;
  }
  EXPECT_TRUE(contains(run("notifications sideways"), "error: usage: notifications [units]"));
  // The shared service manager is stopped before its home directory is deleted. The error code
  // overload keeps a failed cleanup from throwing.
  UserServiceManager::shared().stopForTesting();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

TEST_F(ConsoleCommandsTest, ApplicationCommandsAndDeliveryFollowTheLifeCycle) {
  struct D : ApplicationDelegate {
    std::vector<std::string> heard;
    bool application_didFinishLaunchingWithOptions(Application &, const LaunchOptions &) override {
      return true;
    }
    void application_didReceiveLocalNotification(Application &a, const Ref<LocalNotification> &n) override {
      // Records the application's state at the moment of delivery, which tells an arrival in the
      // foreground from one that opens the application.
      heard.push_back(n->userInfoText("AlarmKey") + "/" + applicationStateName(a.applicationState()));
    }
  };
  auto d = make<D>();
  Application::shared().setDelegate(d);
  Application::shared().launch(LaunchOptions());
  Console::registerCommand("alarm", [](const ConsoleCommand &c, ConsoleReply &r) {
    auto n = make<LocalNotification>();
    n->fireDate = Clock::now() + 3600;
    n->repeatInterval = RepeatInterval::Week;
    // args holds add and A1, so at(1) is the alarm's key and the notification becomes A1:2, the
    // name the deliver commands use.
    n->userInfo = Value::dictionary({{"AlarmKey", c.args.at(1) + ":2"}});
    n->identifier = c.args.at(1) + ":2";
    Application::shared().scheduleLocalNotification(n);
    r.line(c.args.at(1));
  });
  EXPECT_EQ(run("alarm add A1"), "A1\nok\n");
  EXPECT_TRUE(
      contains(run("notifications"), "repeat=week body=\"\" sound=\"\" badge=0 AlarmKey=\"A1:2\"\nok\n"));
  EXPECT_EQ(run("deliver A1:2"), "delivered to the running application (active)\nok\n");
  EXPECT_EQ(run("app background"), "state background\nok\n");
  EXPECT_EQ(run("deliver A1:2"), "opened from the background\nok\n");
  // The second delivery reaches the delegate while the application is on its way back from the
  // background, hence inactive; the next line checks that it ends up active.
  EXPECT_EQ(d->heard, (std::vector<std::string>{"A1:2/active", "A1:2/inactive"}));
  EXPECT_EQ(Application::shared().applicationState(), ApplicationState::Active);
  EXPECT_EQ(LocalNotificationCenter::shared().scheduled().size(), 1u); // weekly: stays
  EXPECT_TRUE(contains(run("app sideways"), "error: unknown state sideways"));
  EXPECT_EQ(run("quit"), "ok\n");
  EXPECT_TRUE(console.quitRequested());
  EXPECT_TRUE(Application::shared().isTerminated());
}

TEST_F(ConsoleCommandsTest, OnTheSoundServerTheVolumeButtonsMoveTheSinkAndTheRouteIsTheServers) {
  SoundServerFixture server;
  ASSERT_TRUE(server.start()) << server.error();
  ASSERT_TRUE(AudioOutput::shared().useSoundServer()) << AudioOutput::shared().unavailableReason();
  EXPECT_EQ(run("device volume 0.25"), "volume 0.25\nok\n");
  // The reply can come before the server has taken the new volume, so the sink is polled for up to
  // 10 seconds, with a small tolerance for rounding.
  EXPECT_TRUE(
      RunLoop::main().runUntilCondition([&] { return std::abs(server.sinkVolume() - 0.25) < 1e-3; }, 10));
  EXPECT_TRUE(contains(run("device route headphones"), "error: the route is the sound server's"));
  std::string audio = run("audio");
  EXPECT_TRUE(contains(audio, "device: server\nsink: larkwave_test\n")) << audio;
  // Output moves to the null device before the server stops; from then on the route is the
  // console's to set, as the next command shows.
  AudioOutput::shared().useNullDevice();
  server.stop();
  EXPECT_EQ(run("device route headphones"), "route Headphone\nok\n") << "without it, the console's";
  // Leaves the route on the speaker for the tests that follow.
  run("device route speaker");
}

TEST_F(ConsoleCommandsTest, DeviceTimezoneMovesTheDeviceToAnotherZone) {
  int notices = 0;
  Object observer;
  NotificationCenter::defaultCenter().addObserver(&observer, TimeZone::DidChangeNotification,
                                                  [&](const Notification &) { ++notices; });
  EXPECT_EQ(run("device timezone America/New_York"), "zone America/New_York\nok\n");
  EXPECT_TRUE(contains(run("time"), " America/New_York\n"));
  EXPECT_TRUE(contains(run("device timezone Atlantis"), "error: unknown time zone Atlantis"));
  EXPECT_TRUE(contains(run("help"), "device timezone ZONE\n"));
  // Two changes were asked for but only one notice came: the unknown zone was rejected without
  // announcing anything.
  EXPECT_EQ(notices, 1);
  // The observer lives on this stack frame and its block refers to notices, so it must be removed
  // before the test returns.
  NotificationCenter::defaultCenter().removeObserver(&observer);
  Device::current().resetForTesting();
  TimeZone::resetDefaultTimeZone();
}

TEST_F(ConsoleCommandsTest, AScriptStopsAtTheFirstErrorUnlessTheCommandIsMarked) {
  auto dir = std::filesystem::temp_directory_path() / ("lw-console-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream is closed at the end of its statement, so the script is fully written
  // before its path is handed back.
  auto write = [&](const std::string &name, const std::string &text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  std::ostringstream out;
  EXPECT_EQ(console.runScript(write("a.lw", "# comment\n-bogus\nadvance 2\nbogus\nadvance 3\n"), out), 1);
  EXPECT_TRUE(contains(out.str(), "> -bogus\nerror: unknown command bogus"));
  EXPECT_TRUE(contains(
      out.str(), "> bogus\nerror: unknown command bogus (help lists them)\nscript stopped at line 4\n"));
  EXPECT_FALSE(contains(out.str(), "advance 3"));
  EXPECT_EQ(Clock::now(), 788918402);

  Console second;
  std::ostringstream out2;
  EXPECT_EQ(second.runScript(write("b.lw", "time\n"), out2), 0);
  EXPECT_EQ(second.runScript((dir / "missing.lw").string(), out2), 2);
  // A link to a script is the script; a named pipe is none, and nothing waits for a writer.
  std::filesystem::create_symlink(dir / "b.lw", dir / "linked.lw");
  EXPECT_EQ(second.runScript((dir / "linked.lw").string(), out2), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.lw").c_str(), 0600), 0);
  std::ostringstream out3;
  EXPECT_EQ(second.runScript((dir / "pipe.lw").string(), out3), 2);
  EXPECT_TRUE(contains(out3.str(), "pipe.lw (not a regular file)")) << out3.str();
  std::filesystem::remove_all(dir);
}

// A settings-like screen: a list that deletes and moves rows, a name field, a slider and a
// time picker, driven by the console's tap, drag, type, return and clear.
class SettingsRows : public Object, public TableViewDataSource, public TableViewDelegate {
public:
  // The model behind the table. Its size is the row count the table is given, so it has to change
  // together with the table's own deletions and moves.
  std::vector<std::string> rows{"Song 0", "Song 1", "Song 2", "Song 3"};
  std::vector<std::string> picked;
  bool respondsToSelector(const std::string &sel) const override {
    return sel == "tableView:commitEditingStyle:forRowAtIndexPath:" ||
           sel == "tableView:moveRowAtIndexPath:toIndexPath:";
  }
  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override { return long(rows.size()); }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &t, const IndexPath &ip) override {
    auto c = t->dequeueReusableCellWithIdentifier("song");
    if (!c) {
      c = make<TableViewCell>();
      c->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "song");
    }
    // A reused cell still carries the text and checkmark of its former row, so both are set each
    // time, including the None that clears the mark.
    c->textLabel()->setText(rows[size_t(ip.row)]);
    c->setAccessoryType(ip.row == 0 ? TableViewCellAccessoryType::Checkmark
                                    : TableViewCellAccessoryType::None);
    return c;
  }
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &, const IndexPath &ip) override {
    picked.push_back(rows[size_t(ip.row)]);
  }
  void tableView_commitEditingStyle_forRowAtIndexPath(const Ref<TableView> &t, TableViewCellEditingStyle,
                                                      const IndexPath &ip) override {
    // The model changes first, because the table compares the new row count with the deletion it
    // is told about.
    rows.erase(rows.begin() + ip.row);
    t->deleteRowsAtIndexPaths_withRowAnimation({ip}, TableViewRowAnimation::Fade);
  }
  void tableView_moveRowAtIndexPath_toIndexPath(const Ref<TableView> &, const IndexPath &from,
                                                const IndexPath &to) override {
    std::string r = rows[size_t(from.row)];
    rows.erase(rows.begin() + from.row);
    // The target index applies after the row was taken out: moving 0 to 2 in Song 0, Song 2, Song
    // 3 leaves Song 2, Song 3, and inserting at 2 puts Song 0 last.
    rows.insert(rows.begin() + to.row, r);
  }
};

TEST_F(ConsoleCommandsTest, TapDragTypeReturnAndClearDriveListsFieldsSlidersAndPickers) {
  // Fixes the 24-hour form, so the picker's text does not depend on the machine's settings.
  DateFormatter::setDevice24HourOverride(true);
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto data = make<SettingsRows>();
  auto table = make<TableView>();
  table->initWithFrame_style(rectMake(0, 0, 320, 200), TableViewStyle::Grouped);
  table->setDataSource(data);
  table->setDelegate(data);
  window->addSubview(table);
  auto name = make<TextField>();
  name->initWithFrame(rectMake(10, 210, 300, 31));
  name->setPlaceholder("Name");
  window->addSubview(name);
  auto volume = make<Slider>();
  volume->initWithFrame(rectMake(10, 245, 300, 20));
  window->addSubview(volume);
  auto picker = make<DatePicker>();
  picker->initWithFrame(rectMake(0, 264, 320, 216));
  picker->setDatePickerMode(DatePickerMode::Time);
  picker->setTimeZone(TimeZone::gmt());
  // 07:30 on the first day of 2026; with the picker's zone set to GMT, the local zone cannot shift
  // it.
  picker->setDate(788918400 + 7 * 3600 + 30 * 60);
  window->addSubview(picker);

  EXPECT_TRUE(contains(run("tap \"Song 2\""), "ok\n"));
  EXPECT_EQ(data->picked, (std::vector<std::string>{"Song 2"}));
  EXPECT_TRUE(contains(run("tree @TableView"), "TableViewCell (10 10; 300 44) checked \"Song 0\""))
      << run("tree");
  // Swipe-to-delete, then the "Delete" button.
  EXPECT_TRUE(contains(run("drag \"Song 1\" -100 0"), "ok\n"));
  EXPECT_TRUE(contains(run("tap \"Delete\""), "ok\n"));
  EXPECT_EQ(data->rows, (std::vector<std::string>{"Song 0", "Song 2", "Song 3"}));
  // Reordering in edit mode: drag a row's grip.
  table->setEditing_animated(true, false);
  // Rows are 44 high, so 88 down is two rows, from index 0 to index 2.
  EXPECT_TRUE(contains(run("drag \"Song 0\"/@TableViewReorderControl 0 88"), "ok\n"));
  EXPECT_EQ(data->rows, (std::vector<std::string>{"Song 2", "Song 3", "Song 0"}));
  table->setEditing_animated(false, false);
  // Keyboard input goes to the field a tap made first responder.
  EXPECT_EQ(run("type abc"), "error: no text field is taking keyboard input\n");
  run("tap \"Name\"");
  EXPECT_EQ(run("type \"Morning  radio\""), "ok\n");
  EXPECT_EQ(name->text(), "Morning  radio");
  EXPECT_EQ(run("clear"), "ok\n");
  EXPECT_EQ(name->text(), "");
  // No new tap is needed: clear emptied the field but left it taking the keyboard input.
  run("type Wake");
  EXPECT_EQ(run("return"), "ok\n");
  EXPECT_EQ(name->text(), "Wake");
  // A slider follows a drag; a wheel turns by a tap on a row or a drag.
  run("drag @Slider 60 0");
  // 60 of the slider's 300 points is a fifth, so a drag from the middle ends near 0.5 + 0.2; the
  // tolerance allows for a track shorter than the frame.
  EXPECT_NEAR(volume->value(), 0.7, 0.05);
  EXPECT_TRUE(contains(run("tap @PickerWheel[0]/\"08\""), "ok\n"));
  EXPECT_EQ(picker->displayText(), "08:30");
  // Dragging up by 88 turns the minute wheel two rows of 44 onward, from 30 to 32.
  run("drag @PickerWheel[1] 0 -88");
  EXPECT_EQ(picker->displayText(), "08:32");
  // A screen whose update does not add up fails the command, loudly.
  auto broken = make<Button>();
  broken->initWithFrame(rectMake(200, 210, 100, 31));
  broken->setTitle_forState("Break", ControlStateNormal);
  broken->addTarget(
      nullptr, "break:",
      [&](const Ref<Object> &) {
        // A deliberate mismatch: the table knows three rows and is told that one goes, so it
        // expects two, but the model has grown to four.
        data->rows.push_back("Extra");
        table->deleteRowsAtIndexPaths_withRowAnimation({{0, 0}}, TableViewRowAnimation::Fade);
      },
      ControlEventTouchUpInside);
  window->addSubview(broken);
  name->resignFirstResponder();
  std::string answer = run("tap \"Break\"");
  EXPECT_TRUE(contains(answer, "error: internal error: Invalid update: invalid number of rows in section 0"))
      << answer;
  EXPECT_EQ(table->numberOfRowsInSection(0), 4);
  // A tap that cannot reach its target fails instead of reporting a tap: a control under another
  // view, and one a clipping view cuts off.
  auto cover = make<View>();
  // Spans 190 to 310 across and 205 to 246 down, which covers the whole Break button, and it is
  // added later, so it lies in front.
  cover->initWithFrame(rectMake(190, 205, 120, 41));
  window->addSubview(cover);
  EXPECT_TRUE(contains(run("tap \"Break\""), "error: the touch on Button")) << run("tap \"Break\"");
  cover->removeFromSuperview();
  auto clip = make<View>();
  clip->initWithFrame(rectMake(0, 440, 320, 20));
  clip->setClipsToBounds(true);
  auto hidden = make<Button>();
  // The button starts 30 below the top of a view only 20 high, so the clipping hides all of it.
  hidden->initWithFrame(rectMake(0, 30, 100, 20));
  hidden->setTitle_forState("Below", ControlStateNormal);
  clip->addSubview(hidden);
  window->addSubview(clip);
  EXPECT_TRUE(contains(run("tap \"Below\""), "scroll it into view")) << run("tap \"Below\"");
  window->setHidden(true);
  // The override is process-wide and has to be lifted for later tests.
  DateFormatter::setDevice24HourOverride(std::nullopt);
}

TEST_F(ConsoleCommandsTest, HoldKeepsAFingerOnAButtonUntilRelease) {
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  std::vector<std::string> ups;
  for (auto [title, y] : {std::pair{"Radio", 10.0}, {"Sleep", 60.0}}) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setFrame(rectMake(10, y, 100, 40));
    b->setTitle_forState(title, ControlStateNormal);
    // The title is copied into the action, while ups is held by reference and outlives the events
    // sent in this test.
    b->addTarget(
        nullptr, "up:", [&ups, t = std::string(title)](const Ref<Object> &) { ups.push_back(t); },
        ControlEventTouchUpInside);
    window->addSubview(b);
  }
  EXPECT_TRUE(contains(run("hold \"Sleep\""), "finger 1 holds Button"));
  // The finger stays down between commands, so a separate tree command still sees the button
  // pressed.
  EXPECT_TRUE(contains(run("tree \"Sleep\""), "highlighted"));
  EXPECT_TRUE(contains(run("hold \"Radio\""), "finger 2 holds"));
  EXPECT_EQ(run("release"), "fingers lifted 2\nok\n");
  // Fingers lift in the order they were put down, so Sleep comes first although Radio was created
  // first.
  EXPECT_EQ(ups, (std::vector<std::string>{"Sleep", "Radio"}));
  // With no finger left, release still succeeds and reports zero.
  EXPECT_EQ(run("release"), "fingers lifted 0\nok\n");
  window->setHidden(true);
}

} // namespace
