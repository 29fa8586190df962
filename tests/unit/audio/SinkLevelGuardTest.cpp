// What a ring shows other rings on its stream, as another process reads it: each sink with when
// the ring began to hold it and what the user left there; a line another client wrote that does
// not read whole is left out rather than taken for the user's. And the policy on a server's sinks
// (a stand-in's): what each ring finds, holds and puts back, whatever order rings end in, through
// a filter sink and with flat volumes, and what a start after a ring killed mid-ring puts back
// from its journal.
#include "Platform/audio/SinkLevelGuard.h"

#include "tests/support/SinkServerStandIn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(SinkLevelGuardTest, TheSinksARingHoldsReadBackWithWhenItBeganToHoldThem) {
  KeptSink held;
  held.sink = "alsa_output.speakers";
  held.volume.channels = 2;
  held.volume.values[0] = held.volume.values[1] = 26214; // 40 %
  held.muted = true;
  held.before = held.last = 52429;
  held.heldSince = 1797000000123456;
  KeptSink filter = held;
  filter.sink = "filter";
  filter.heldSince = 1797000000999999;

  std::vector<KeptSink> back = SinkLevelGuard::fromRingText(SinkLevelGuard::ringText({held, filter}));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].sink, held.sink);
  EXPECT_EQ(back[0].heldSince, held.heldSince);
  EXPECT_TRUE(pa_cvolume_equal(&back[0].volume, &held.volume));
  EXPECT_TRUE(back[0].muted);
  EXPECT_EQ(back[1].sink, "filter");
  EXPECT_EQ(back[1].heldSince, filter.heldSince);

  // A ring that is putting its sinks back shows the same records, marked: the sinks are no longer
  // held, and a reader that does not know the mark reads no sink from them.
  bool ending = true;
  SinkLevelGuard::fromRingText(SinkLevelGuard::ringText({held, filter}), &ending);
  EXPECT_FALSE(ending);
  std::string marked = SinkLevelGuard::ringText({held, filter}, true);
  back = SinkLevelGuard::fromRingText(marked, &ending);
  EXPECT_TRUE(ending);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].heldSince, held.heldSince);
  EXPECT_TRUE(pa_cvolume_equal(&back[0].volume, &held.volume));
  EXPECT_TRUE(back[0].muted);
  std::istringstream lines(marked);
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(std::strtoll(line.c_str(), nullptr, 10), 0) << "no time where one was read: " << line;

  const struct {
    const char *what, *text;
  } broken[] = {
      {"no time", "1 2 26214 26214 set 1 1 sink\n"},
      {"a time that is not a number", "soon 1 2 26214 26214 set 1 1 sink\n"},
      {"no sink", "17 1 2 26214 26214 set 1 1\n"},
      {"channels missing", "17 1 2 26214\n"},
      {"nothing after the time", "17\n"},
  };
  for (const auto &b : broken) {
    SCOPED_TRACE(b.what);
    EXPECT_TRUE(SinkLevelGuard::fromRingText(b.text).empty());
  }
}

// The journal written nowhere: what the policy waits for is only that it was written.
class NoDisk : public SinkJournal::Disk {
public:
  bool replace(const std::string &) override { return true; }
};

// A home's journal as its disk holds it.
class HomeDisk : public SinkJournal::Disk {
public:
  bool replace(const std::string &text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
    return true;
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

private:
  std::mutex mutex_;
  std::string text_;
};

// One home's program on the server: its connection, and the policy on it.
struct Home {
  explicit Home(SinkServerStandIn &server) : connection(server), guard(connection) {
    connection.reportTo(guard);
  }
  SinkServerStandIn::Connection connection;
  SinkLevelGuard guard;
};

class SinkLevelGuardOnServerTest : public ::testing::Test {
protected:
  void SetUp() override { SinkJournal::useDisk(&disk_); }
  void TearDown() override {
    settle();
    SinkJournal::useDisk(nullptr);
  }

  // As the program calls the policy: with the loop's lock and the device's mutex.
  template <class Fn> auto call(Home &h, Fn fn) {
    std::lock_guard<std::recursive_mutex> loop(server.loop);
    std::lock_guard<std::mutex> lock(h.connection.mutex());
    return fn(h.guard);
  }
  Home &home(const std::string &sink) {
    homes_.push_back(std::make_unique<Home>(server));
    Home &h = *homes_.back();
    h.connection.connect(sink);
    call(h, [](SinkLevelGuard &g) { return g.connected(); }); // as each opening tells it
    return h;
  }
  void begin(Home &h) {
    call(h, [](SinkLevelGuard &g) { g.begin(true); });
    settle();
  }
  // The alert ends with the volume the program saved before it, and the server plays what it
  // held of it: the sinks go back.
  void end(Home &h, float saved) {
    call(h, [saved](SinkLevelGuard &g) { return g.end(saved, true); });
    settle();
    server.pass(1000000);
    settle();
  }
  // The process of `h` is killed: its connection ends, and with it everything it had asked.
  void kill(Home &h) {
    settle();
    h.connection.disconnect();
    settle();
  }
  // The journals written from now on are the home's on `disk`.
  void journalOn(SinkJournal::Disk &disk) {
    settle();
    SinkJournal::useDisk(&disk);
  }
  // A start in a killed ring's home, as the sound server opens: the journal read, then once the
  // connection plays and goes on with no alert, what it names put back; the journal goes once
  // every sink has its answer.
  Home &startAfterKill(const std::string &sink, HomeDisk &journal) {
    std::vector<KeptSink> left = SinkJournal::fromText(journal.text());
    EXPECT_FALSE(left.empty());
    journalOn(journal);
    Home &h = home(sink);
    bool answered = false;
    call(h, [&](SinkLevelGuard &g) { g.putBackLeft(left, [&] { answered = true; }); });
    settle();
    EXPECT_TRUE(answered);
    call(h, [](SinkLevelGuard &g) { g.leftPutBack(); });
    settle();
    EXPECT_EQ(journal.text(), "");
    return h;
  }
  // Two homes on `sink`, which the user left at 40 %, muted: the first rings there at 80 %.
  std::pair<Home &, Home &> twoHomesTheFirstRinging(const std::string &sink) {
    server.addSink(sink, 0.4f, true);
    Home &a = home(sink);
    Home &b = home(sink);
    begin(a);
    a.connection.setVolume(0.8f);
    settle();
    return {a, b};
  }
  // Every journal written, and every answer in, until nothing more comes.
  void settle() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      server.answer();
      for (auto &h : homes_)
        ASSERT_TRUE(h->guard.journalWritten(until));
      std::lock_guard<std::recursive_mutex> loop(server.loop);
      if (server.answered())
        return;
    }
  }
  // Volumes as the desktop shows them, in whole percent.
  static long percent(const pa_cvolume &v) { return std::lround(100.0 * pa_cvolume_max(&v) / PA_VOLUME_NORM); }
  long sinkPercent(const std::string &name) { return percent(server.sink(name)->volume); }
  bool mutedSink(const std::string &name) { return server.sink(name)->muted; }
  long inputPercent(uint32_t index) { return percent(server.input(index)->volume); }

  SinkServerStandIn server;

private:
  NoDisk disk_;
  std::vector<std::unique_ptr<Home>> homes_;
};

TEST_F(SinkLevelGuardOnServerTest, TwoHomesRingsEndingInEitherOrderLeaveTheUsersVolumeAndMute) {
  for (bool firstEndsFirst : {true, false}) {
    SCOPED_TRACE(firstEndsFirst ? "the first ring ends first" : "the later ring ends first");
    server.addSink("speakers", 0.4f, true);
    Home &a = home("speakers");
    Home &b = home("speakers");

    begin(a);
    a.connection.setVolume(0.8f);
    settle();
    EXPECT_EQ(sinkPercent("speakers"), 80);
    EXPECT_FALSE(mutedSink("speakers"));

    begin(b); // finds the first ring's level there
    b.connection.setVolume(0.6f);
    settle();
    EXPECT_EQ(sinkPercent("speakers"), 60);

    Home &first = firstEndsFirst ? a : b;
    Home &last = firstEndsFirst ? b : a;
    end(first, firstEndsFirst ? 0.4f : 0.8f);
    EXPECT_FALSE(mutedSink("speakers")) << "the other ring still rings there";
    EXPECT_GT(sinkPercent("speakers"), 0);
    end(last, firstEndsFirst ? 0.8f : 0.4f);
    EXPECT_EQ(sinkPercent("speakers"), 40);
    EXPECT_TRUE(mutedSink("speakers"));

    a.connection.disconnect();
    b.connection.disconnect();
    server.removeSink("speakers");
  }
}

TEST_F(SinkLevelGuardOnServerTest, ARingEndingBeforeItHeardOfAnotherOnItsSinkLeavesTheSinkHeardAtItsLevel) {
  server.addSink("speakers", 0.4f, true);
  Home &a = home("speakers");
  Home &b = home("speakers");
  begin(a);
  a.connection.setVolume(0.8f);
  settle();

  // The second ring shows itself on its stream, and the first ends before it hears of it: the
  // sink silenced for the first one's tail is the second one's, at its level again.
  call(b, [](SinkLevelGuard &g) { g.begin(true); });
  call(a, [](SinkLevelGuard &g) { return g.end(0.4f, true); });
  settle();
  server.pass(1000000);
  settle();
  EXPECT_EQ(sinkPercent("speakers"), 80);
  EXPECT_FALSE(mutedSink("speakers"));
}

// The program silences its sound as a ring ends (and as one begins): on a sink another ring of the
// program plays on, that ring stays heard at its level, also when the one ending had not yet heard
// of it (its connection made anew just before).
TEST_F(SinkLevelGuardOnServerTest, ARingSilencingItsSoundLeavesAnotherRingOnItsSinkHeard) {
  for (bool connectedAnew : {false, true}) {
    SCOPED_TRACE(connectedAnew ? "its connection made anew just before" : "the other ring known");
    std::string sink = connectedAnew ? "speakers1" : "speakers0";
    auto [a, b] = twoHomesTheFirstRinging(sink);
    begin(b);
    b.connection.setVolume(0.6f);
    settle();

    if (connectedAnew) {
      call(a, [](SinkLevelGuard &g) { g.disconnected(); });
      a.connection.disconnect();
      a.connection.connect(sink);
      EXPECT_TRUE(call(a, [](SinkLevelGuard &g) { return g.connected(); }));
    }
    a.connection.setVolume(0); // the Stop, before the ring ends
    settle();
    if (!connectedAnew) {
      EXPECT_EQ(sinkPercent(sink), 60) << "not silenced at all";
    }
    call(a, [](SinkLevelGuard &g) { return g.end(0.4f, true); });
    settle();
    server.pass(1000000);
    settle();
    EXPECT_EQ(sinkPercent(sink), 60) << "the other ring still rings there";
    EXPECT_FALSE(mutedSink(sink));

    end(b, 0.8f);
    EXPECT_EQ(sinkPercent(sink), 40);
    EXPECT_TRUE(mutedSink(sink));
    a.connection.disconnect();
    b.connection.disconnect();
    server.removeSink(sink);
  }
}

// Two rings whose ends come close together: the one that ends first still shows what the user
// left on the sink until it has put the sink back, so that a ring begun just before, which has not
// read it yet, ends with the user's level; and two that end at once do not each leave the sink to
// the other.
TEST_F(SinkLevelGuardOnServerTest, RingsEndingCloseTogetherLeaveTheUsersVolumeAndMute) {
  const struct {
    const char *what;
    bool secondSettled; // the second ring had read the first's record before the first ended
    bool bothAtOnce;    // the second ends before the first's put-back
  } cases[] = {
      {"the first ends before the second's first look at the other rings", false, false},
      {"both end at once", true, true},
      {"the first ends before the second's first look, and both at once", false, true},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string sink = "speakers" + std::to_string(n++);
    auto [a, b] = twoHomesTheFirstRinging(sink);

    call(b, [](SinkLevelGuard &g) { g.begin(true); });
    if (c.secondSettled)
      settle();
    call(a, [](SinkLevelGuard &g) { return g.end(0.4f, true); });
    if (c.bothAtOnce) {
      call(b, [](SinkLevelGuard &g) { return g.end(0.8f, true); });
    } else {
      settle();
      server.pass(1000000);
      settle();
      EXPECT_EQ(sinkPercent(sink), 80) << "the second ring still rings there";
      EXPECT_FALSE(mutedSink(sink));
      call(b, [](SinkLevelGuard &g) { return g.end(0.8f, true); });
    }
    settle();
    server.pass(1000000);
    settle();
    EXPECT_EQ(sinkPercent(sink), 40);
    EXPECT_TRUE(mutedSink(sink));
    EXPECT_TRUE(server.input(a.connection.ownInput())->ring.empty()) << "nothing shown once put back";
    EXPECT_TRUE(server.input(b.connection.ownInput())->ring.empty());
    a.connection.disconnect();
    b.connection.disconnect();
    server.removeSink(sink);
  }
}

TEST_F(SinkLevelGuardOnServerTest, AFilterSinksDeviceIsRaisedAndUnmutedWhileTheRingLastsAndPutBackAfter) {
  // A filter names its device (PulseAudio's), or shares a link group with the stream that plays
  // on it (PipeWire's).
  const struct {
    float volume;
    bool muted;
    bool linked;
  } devices[] = {{0.2f, true, false}, {0.6f, false, false}, {0.2f, true, true}};
  for (const auto &device : devices) {
    SCOPED_TRACE(testing::Message() << "device at " << std::lround(device.volume * 100) << " %"
                                    << (device.linked ? ", the filter linked to it" : ""));
    server.addSink("device", device.volume, device.muted);
    if (device.linked)
      server.addLinkedFilter("filter", 1.0f, "device");
    else
      server.addSink("filter", 1.0f, false, "device");
    Home &h = home("filter");

    begin(h);
    h.connection.setVolume(0.7f);
    settle();
    EXPECT_EQ(sinkPercent("filter"), 70);
    EXPECT_EQ(sinkPercent("device"), 100);
    EXPECT_FALSE(mutedSink("device"));

    server.userSets("device", 0.1f, true); // turned down on the desktop mid-ring
    settle();
    EXPECT_EQ(sinkPercent("device"), 100);
    EXPECT_FALSE(mutedSink("device"));

    end(h, 1.0f);
    EXPECT_EQ(sinkPercent("device"), std::lround(device.volume * 100));
    EXPECT_EQ(mutedSink("device"), device.muted);
    EXPECT_EQ(sinkPercent("filter"), 100);

    h.connection.disconnect();
    server.removeSink("filter");
    server.removeSink("device");
  }
}

TEST_F(SinkLevelGuardOnServerTest, WithFlatVolumesNoOtherStreamChanges) {
  server.addSink("speakers", 0.6f, true, "", true);
  uint32_t music = server.addInput("speakers", 0.6f);
  Home &h = home("speakers");

  begin(h);
  h.connection.setVolume(0.9f);
  settle();
  EXPECT_EQ(inputPercent(h.connection.ownInput()), 90);
  EXPECT_FALSE(server.input(h.connection.ownInput())->muted);
  EXPECT_FALSE(mutedSink("speakers"));
  EXPECT_EQ(inputPercent(music), 60);

  end(h, 0.6f);
  EXPECT_EQ(inputPercent(music), 60);
  EXPECT_TRUE(mutedSink("speakers"));
  h.connection.disconnect();
  EXPECT_EQ(inputPercent(music), 60) << "after the program's stream went";
}

TEST_F(SinkLevelGuardOnServerTest, ARingGoesOnOnASinkThatCameBackAndEndsWithTheUsersLevels) {
  server.addSink("speakers", 0.4f, true);
  Home &h = home("speakers");
  begin(h);
  h.connection.setVolume(0.8f);
  settle();

  // The only sink goes: the connection with it; it comes back as the user had it.
  call(h, [](SinkLevelGuard &g) { g.disconnected(); });
  h.connection.disconnect();
  server.removeSink("speakers");
  server.addSink("speakers", 0.4f, true);
  h.connection.connect("speakers");
  EXPECT_TRUE(call(h, [](SinkLevelGuard &g) { return g.connected(); }));
  settle();
  EXPECT_EQ(sinkPercent("speakers"), 80);
  EXPECT_FALSE(mutedSink("speakers"));

  end(h, 0.4f);
  EXPECT_EQ(sinkPercent("speakers"), 40);
  EXPECT_TRUE(mutedSink("speakers"));
}

TEST_F(SinkLevelGuardOnServerTest,
       AStartAfterARingWasKilledPutsBackWhatItsJournalNamesUnlessTheUserSetItSince) {
  const struct {
    const char *what;
    bool filter, flat, inTail;
    float userSets; // on the desktop after the kill (negative: nothing)
    long volume;    // of the device after the start
    bool muted;
  } cases[] = {
      {"killed mid-ring", false, false, false, -1, 40, true},
      {"killed in the silence after its end, before the sinks went back", false, false, true, -1, 40, true},
      {"the user set the sink since", false, false, false, 0.55f, 55, false},
      {"the ring played through a filter into the device", true, false, false, -1, 40, true},
      {"flat volumes, another program's stream at the user's level", false, true, false, -1, 40, true},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string device = "device" + std::to_string(n), filter = "filter" + std::to_string(n);
    ++n;
    server.addSink(device, 0.4f, true, "", c.flat);
    if (c.filter)
      server.addSink(filter, 1.0f, false, device);
    uint32_t music = c.flat ? server.addInput(device, 0.4f) : UINT32_MAX;
    const std::string &played = c.filter ? filter : device;
    HomeDisk journal;
    journalOn(journal);

    Home &ringing = home(played);
    begin(ringing);
    ringing.connection.setVolume(0.8f);
    settle();
    EXPECT_FALSE(mutedSink(device));
    if (c.inTail) {
      call(ringing, [](SinkLevelGuard &g) { return g.end(0.4f, true); });
      settle();
      EXPECT_EQ(sinkPercent(device), 0);
    }
    kill(ringing);
    EXPECT_FALSE(mutedSink(device)) << "the killed ring put nothing back";
    if (c.userSets >= 0)
      server.userSets(device, c.userSets, false);

    Home &next = startAfterKill(played, journal);
    EXPECT_EQ(sinkPercent(device), c.volume);
    EXPECT_EQ(mutedSink(device), c.muted);
    if (c.filter) {
      EXPECT_EQ(sinkPercent(filter), 100);
    }
    if (c.flat) {
      EXPECT_EQ(inputPercent(music), 40);
    }
    next.connection.disconnect();
  }
}

TEST_F(SinkLevelGuardOnServerTest, AStartAfterARingWasKilledLeavesASinkAnotherHomesRingHoldsToThatRing) {
  server.addSink("speakers", 0.4f, true);
  HomeDisk killedHome, otherHome;
  journalOn(killedHome);
  Home &killed = home("speakers");
  begin(killed);
  killed.connection.setVolume(0.8f);
  settle();
  journalOn(otherHome);
  Home &other = home("speakers");
  begin(other); // finds the first ring's record of the sink
  kill(killed);

  startAfterKill("speakers", killedHome);
  EXPECT_EQ(sinkPercent("speakers"), 80) << "the other ring still rings there";
  EXPECT_FALSE(mutedSink("speakers"));

  journalOn(otherHome);
  end(other, 0.8f);
  EXPECT_EQ(sinkPercent("speakers"), 40);
  EXPECT_TRUE(mutedSink("speakers"));
}

} // namespace
