// The route of a sound server's sink, on port lists as servers report them: the active port is
// the route, and the speaker override switches to the speaker port and back without a route
// change, unless the port it left is pulled meanwhile.
#include "Platform/audio/SinkRoute.h"
#include "Platform/audio/PulseClient.h"

#include <gtest/gtest.h>
#include <pulse/introspect.h>

#include <string>
#include <vector>

namespace {

// A sink as the server reports it (libpulse's own description).
struct ReportedSink {
  std::vector<pa_sink_port_info> ports;
  std::vector<pa_sink_port_info *> list;
  pa_sink_info info{};
  pa_proplist *props = pa_proplist_new();
  ReportedSink(const char *name, std::vector<pa_sink_port_info> p, int active,
               const char *formFactor = nullptr)
      : ports(std::move(p)) {
    for (auto &port : ports)
      list.push_back(&port);
    info.index = 3;
    info.name = name;
    info.ports = list.data();
    info.n_ports = uint32_t(list.size());
    info.active_port = active >= 0 ? list[size_t(active)] : nullptr;
    if (formFactor)
      pa_proplist_sets(props, PA_PROP_DEVICE_FORM_FACTOR, formFactor);
    info.proplist = props;
  }
  ~ReportedSink() { pa_proplist_free(props); }
  ReportedSink(const ReportedSink &) = delete;
  ReportedSink &operator=(const ReportedSink &) = delete;
  SinkState state() const { return sinkStateOf(info); }
};

pa_sink_port_info port(const char *name, pa_device_port_type_t type,
                       int available = PA_PORT_AVAILABLE_UNKNOWN) {
  pa_sink_port_info p{};
  p.name = const_cast<char *>(name);
  p.description = p.name;
  p.type = type;
  p.available = available;
  return p;
}

// Ports as a laptop's sound card reports them: the speaker without a jack to tell, the
// headphones' jack plugged in or not.
SinkState laptop(const std::string &active, bool headphonesIn = true) {
  ReportedSink s("alsa_output.pci-0000_00_1f.3.analog-stereo",
                 {port("analog-output-speaker", PA_DEVICE_PORT_TYPE_SPEAKER),
                  port("analog-output-headphones", PA_DEVICE_PORT_TYPE_HEADPHONES,
                       headphonesIn ? PA_PORT_AVAILABLE_YES : PA_PORT_AVAILABLE_NO)},
                 active == "analog-output-speaker" ? 0 : 1);
  return s.state();
}

TEST(SinkRouteTest, TheActivePortIsTheRoute) {
  const auto speaker = PA_DEVICE_PORT_TYPE_SPEAKER, headphones = PA_DEVICE_PORT_TYPE_HEADPHONES,
             unknown = PA_DEVICE_PORT_TYPE_UNKNOWN;
  // Older servers give no kinds: the names tell.
  std::vector<pa_sink_port_info> named = {port("analog-output-speaker", unknown),
                                          port("analog-output-headphones", unknown),
                                          port("analog-output-lineout", unknown)};
  const struct {
    const char *name;
    ReportedSink sink;
    AudioPort route;
    const char *speakerPort;
  } cases[] = {
      {"headphones plugged",
       {"card", {port("spk", speaker), port("hp", headphones, PA_PORT_AVAILABLE_YES)}, 1},
       AudioPort::headphones,
       "spk"},
      {"speaker",
       {"card", {port("spk", speaker), port("hp", headphones, PA_PORT_AVAILABLE_NO)}, 0},
       AudioPort::speaker,
       "spk"},
      {"headset", {"usb", {port("hs", PA_DEVICE_PORT_TYPE_HEADSET)}, 0}, AudioPort::headset, ""},
      {"line port",
       {"dock", {port("spk", speaker), port("line", PA_DEVICE_PORT_TYPE_LINE)}, 1},
       AudioPort::lineOut,
       "spk"},
      {"hdmi",
       {"card", {port("spk", speaker), port("hdmi", PA_DEVICE_PORT_TYPE_HDMI)}, 1},
       AudioPort::speaker,
       "spk"},
      {"unplugged speaker",
       {"card", {port("spk", speaker, PA_PORT_AVAILABLE_NO), port("hp", headphones)}, 1},
       AudioPort::headphones,
       ""},
      {"named headphones", {"old", named, 1}, AudioPort::headphones, "analog-output-speaker"},
      {"named line out", {"old", named, 2}, AudioPort::lineOut, "analog-output-speaker"},
      {"no ports", {"null", {}, -1}, AudioPort::speaker, ""},
      {"wireless headphones", {"bluez", {}, -1, "headphone"}, AudioPort::headphones, ""},
      {"wireless headset", {"bluez", {}, -1, "headset"}, AudioPort::headset, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SinkState sink = c.sink.state();
    EXPECT_EQ(routeOfSink(sink), c.route);
    EXPECT_EQ(speakerPortOf(sink), c.speakerPort);
  }
}

TEST(SinkRouteTest, TheOverrideSwitchesToTheSpeakerPortAndBackWithoutARouteChange) {
  SinkRouter router;
  EXPECT_FALSE(router.report(laptop("analog-output-headphones"))) << "the first report is no change";
  EXPECT_EQ(router.route(), AudioPort::headphones);

  auto toSpeaker = router.overrideToSpeaker(true);
  ASSERT_TRUE(toSpeaker);
  EXPECT_EQ(toSpeaker->port, "analog-output-speaker");
  EXPECT_EQ(toSpeaker->sink, 3u);
  EXPECT_FALSE(router.report(laptop("analog-output-headphones"), false)) << "before the switch took";
  EXPECT_FALSE(router.report(laptop("analog-output-speaker"))) << "the switch is the override's own";
  EXPECT_EQ(router.route(), AudioPort::headphones) << "the session's port is still the headphones";

  auto back = router.overrideToSpeaker(false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->port, "analog-output-headphones");
  EXPECT_FALSE(router.report(laptop("analog-output-speaker"), false)) << "before the way back took";
  EXPECT_FALSE(router.report(laptop("analog-output-headphones")));
  EXPECT_EQ(router.route(), AudioPort::headphones);

  // Headphones pulled during the override: a route change to the speaker, and no way back.
  ASSERT_TRUE(router.overrideToSpeaker(true));
  auto pulled = router.report(laptop("analog-output-speaker", false));
  ASSERT_TRUE(pulled);
  EXPECT_EQ(pulled->route, AudioPort::speaker);
  EXPECT_EQ(pulled->reason, AudioRouteChangeReason::oldDeviceUnavailable);
  EXPECT_FALSE(router.overrideToSpeaker(false));

  // Plugged in again: a new device; on the speaker there is nothing to override.
  auto plugged = router.report(laptop("analog-output-headphones"));
  ASSERT_TRUE(plugged);
  EXPECT_EQ(plugged->route, AudioPort::headphones);
  EXPECT_EQ(plugged->reason, AudioRouteChangeReason::newDeviceAvailable);
  router.report(laptop("analog-output-speaker", false));
  EXPECT_FALSE(router.overrideToSpeaker(true));
}

} // namespace
