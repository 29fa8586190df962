// What a ring shows other rings on its stream, as another process reads it: each sink with when
// the ring began to hold it and what the user left there; a line another client wrote that does
// not read whole is left out rather than taken for the user's.
#include "Platform/audio/SinkLevelGuard.h"

#include <gtest/gtest.h>

#include <string>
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

} // namespace
