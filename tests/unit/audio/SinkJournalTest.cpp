// The journal of the sinks an alert changed, as a start reads it back: what is written reads back
// whole, and a line that does not read whole is left out rather than put back wrong.
#include "Platform/audio/SinkJournal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes at most PA_CHANNELS_MAX (32) channels, the fixed size of pa_cvolume's values. The levels
// `before` and `last` and the put-back mark keep their defaults unless the test sets them.
KeptSink sink(const char *name, std::vector<pa_volume_t> channels, bool muted) {
  KeptSink k;
  k.sink = name;
  k.volume.channels = uint8_t(channels.size());
  for (size_t i = 0; i < channels.size(); ++i)
    k.volume.values[i] = channels[i];
  k.muted = muted;
  return k;
}

TEST(SinkJournalTest, WhatIsWrittenReadsBackWhole) {
  // 98304 of 65536 is 150 %, still under PA_VOLUME_UI_MAX (about 153 %), so reading back must not
  // lower it.
  KeptSink began = sink("alsa_output.speakers", {98304, 65536}, false); // above 100 % on one channel
  began.before = 65536;
  began.last = 32768;
  KeptSink moved = sink("headset", {0}, true);
  moved.putBackWhateverShown = true;

  std::vector<KeptSink> back = SinkJournal::fromText(SinkJournal::text({began, moved}));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].sink, began.sink);
  // Compares the channel count as well as each channel's volume.
  EXPECT_TRUE(pa_cvolume_equal(&back[0].volume, &began.volume));
  EXPECT_FALSE(back[0].muted);
  EXPECT_EQ(back[0].before, began.before);
  EXPECT_EQ(back[0].last, began.last);
  EXPECT_FALSE(back[0].putBackWhateverShown);
  EXPECT_EQ(back[1].sink, moved.sink);
  EXPECT_TRUE(back[1].muted);
  EXPECT_TRUE(back[1].putBackWhateverShown) << "no levels written: put back whatever it shows";
  EXPECT_TRUE(SinkJournal::fromText("").empty());
}

TEST(SinkJournalTest, ALineThatDoesNotReadWholeIsLeftOut) {
  struct Case {
    const char *line;
    const char *why;
  };
  // A whole line is mute, channel count, one volume per channel, optionally "set" with two levels,
  // then the name. In the first case the count 2 makes "sink" stand where the second volume
  // belongs.
  const Case cases[] = {
      {"0 2 65536 sink", "fewer volumes than channels"},
      {"0 0 sink", "no channels"},
      {"0 33 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 sink",
       "more channels than a sink has"},
      {"0 1 65536 set 65536 sink", "one level of two"},
      {"0 1 65536", "no name"},
      {"x 1 65536 sink", "no mute"},
      {"0 1 65536 set 1 2", "levels without a name"},
  };
  for (const Case &c : cases)
    EXPECT_TRUE(SinkJournal::sinks(std::string(c.line) + "\n").empty()) << c.why << ": " << c.line;
  // A bad line costs only itself: the second still gives its name, read after one volume and the
  // levels 1 and 2.
  EXPECT_EQ(SinkJournal::sinks("0 2 65536 sink\n1 1 32768 set 1 2 kept\n"), std::vector<std::string>{"kept"})
      << "the lines that read whole stay";
}

// 4294967295 is the largest 32-bit value, so it still reads as a number, but it is also
// PA_VOLUME_INVALID. The line is kept, with the channel volume and both levels lowered.
TEST(SinkJournalTest, AVolumeAboveTheLoudestIsHeldToIt) {
  std::vector<KeptSink> back = SinkJournal::fromText("0 1 4294967295 set 4294967295 4294967295 sink\n");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].volume.values[0], PA_VOLUME_UI_MAX);
  EXPECT_EQ(back[0].before, PA_VOLUME_UI_MAX);
  EXPECT_EQ(back[0].last, PA_VOLUME_UI_MAX);
}

} // namespace
