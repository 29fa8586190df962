// The volume view's route button on the desktop's sound server, a real one of the test's own: it
// shows while the server has more than one output, lists their descriptions under localised texts
// with the one in use marked, and the one chosen is where the program's sound goes (its monitor
// hears it), kept in the settings; an output that goes away gives the sound back to the default one.
#include "AudioTestKit.h"
#include "SoundServerFixture.h"

#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/audio/SoundServer.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/media/VolumeView.h"
#include "Platform/ui/ActionSheet.h"
#include "Platform/ui/Button.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <unistd.h>

namespace {

// A 660 Hz sine with a peak of 0.3, used as the program's sound so that a sink's monitor has
// something to hear.
class Tone : public AudioSource {
public:
  // Adds to the buffer instead of assigning, so samples already mixed in by other sources stay.
  // The buffer is interleaved stereo: frame i sits at 2 * i and 2 * i + 1, and both channels get
  // the same value. frame_ runs on from one call to the next, which keeps the wave continuous
  // across buffers; starting at zero each time would put a jump at every buffer edge.
  void renderAudio(float *out, size_t frames) override {
    for (size_t i = 0; i < frames; ++i, ++frame_) {
      float v = float(0.3 * std::sin(2 * std::numbers::pi * 660.0 * double(frame_) / AudioOutput::kSampleRate));
      out[2 * i] += v;
      out[2 * i + 1] += v;
    }
  }
  std::string audioSourceName() const override { return "tone"; }

private:
  int64_t frame_ = 0;
};

class VolumeViewTest : public audiotest::AudioTest {
protected:
  SoundServerFixture server;

  // The order matters: the stored choice is cleared first, so that one left by an earlier run
  // cannot decide the output, and the server must be running before the shared output is told to
  // use it. Either failure ends the set-up with the reason in the message.
  void SetUp() override {
    AudioTest::SetUp();
    Settings::standard().set(SoundServer::kChosenOutputKey, Value());
    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(AudioOutput::shared().useSoundServer()) << AudioOutput::shared().unavailableReason();
  }
  // The shared output goes back to the capture device before the server stops, so it is not left
  // playing to a server that is gone. The setting is cleared again because the tests store a
  // choice in it.
  void TearDown() override {
    ActionSheet::dismissAllForTesting();
    AudioOutput::shared().useCaptureDevice();
    server.stop();
    Settings::standard().set(SoundServer::kChosenOutputKey, Value());
    AudioTest::TearDown();
  }
  // Waits by running the main loop, since the view and the session learn of the server's changes
  // while it runs; a plain sleep would leave them as they were.
  static bool until(const std::function<bool()> &pred) { return RunLoop::main().runUntilCondition(pred, 10); }
  static Ref<VolumeView> routeView() {
    auto v = make<VolumeView>();
    v->initWithFrame(Rect{});
    // Without the slider, sizeToFit has only the route button to make room for.
    v->setShowsVolumeSlider(false);
    v->sizeToFit();
    return v;
  }
  bool heardOn(const std::string &sink) const { return server.hearsSound(sink); }
};

TEST_F(VolumeViewTest, TheRouteButtonShowsWhileTheServerHasMoreThanOneOutput) {
  auto view = routeView();
  RunLoop::main().runPending();
  EXPECT_TRUE(view->routeButton()->isHidden()) << "one output: nothing to choose";

  auto second = server.pactl("load-module module-null-sink sink_name=second "
                             "sink_properties=device.description=Second");
  ASSERT_TRUE(second);
  EXPECT_TRUE(until([&] { return !view->routeButton()->isHidden(); })) << "two outputs: the button shows";
  auto later = routeView();
  EXPECT_FALSE(later->routeButton()->isHidden()) << "and in a view made now";

  // pactl answers load-module with the new module's index as text. stoi reads the number and drops
  // the line end after it, so the unload command gets a bare index.
  ASSERT_TRUE(server.pactl("unload-module " + std::to_string(std::stoi(*second))));
  EXPECT_TRUE(until([&] { return view->routeButton()->isHidden(); })) << "one again: hidden";
}

TEST_F(VolumeViewTest, TheOutputChosenIsWhereTheSoundGoesUntilItGoesAway) {
  auto second = server.pactl("load-module module-null-sink sink_name=second "
                             "sink_properties=device.description=Second");
  ASSERT_TRUE(second);
  auto view = routeView();
  ASSERT_TRUE(until([&] { return !view->routeButton()->isHidden(); }));
  auto tone = std::make_shared<Tone>();
  AudioOutput::shared().addSource(tone);
  // Heard on the default sink first, so that its silence after the choice shows a move and not a
  // tone that never played.
  ASSERT_TRUE(heardOn(SoundServerFixture::kSink));

  // The sheet's own texts come from the localisation table, as every other text does.
  std::string strings =
      std::filesystem::temp_directory_path() / ("larkwave-volumeview-" + std::to_string(getpid()));
  // The table is loaded just around the tap. The sheet takes its texts as it is built, so they are
  // still the translated ones after the table is cleared.
  std::ofstream(strings) << "\"Sound output\" = \"Tonausgabe\";\n\"Cancel\" = \"Abbrechen\";\n";
  ASSERT_TRUE(Localization::loadFile(strings));
  view->routeButton()->sendActionsForControlEvents(ControlEventTouchUpInside);
  Localization::clear();
  std::filesystem::remove(strings);
  auto sheet = ActionSheet::topSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title(), "Tonausgabe");
  EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"\u2713 Test", "Second", "Abbrechen"}))
      << "the output in use is marked";
  int routeChanges = 0;
  auto counted = [](void *data, AudioSessionProperty, const Value &) { ++*static_cast<int *>(data); };
  AudioSession::shared().addPropertyListener(AudioSessionProperty::audioRouteChange, counted, &routeChanges);
  // The sheet lists the outputs first and its cancel button last, so index 1 is "Second".
  sheet->pressButtonAtIndex(1);
  EXPECT_TRUE(until([] { return SoundServer::shared().sink().name == "second"; }));
  EXPECT_TRUE(heardOn("second")) << "the chosen output plays the program's sound";
  EXPECT_FALSE(heardOn(SoundServerFixture::kSink));
  EXPECT_EQ(Settings::standard().get(SoundServer::kChosenOutputKey).stringValue(), "second");
  EXPECT_TRUE(until([&] { return routeChanges == 1; })) << "another output is a route change";

  ASSERT_TRUE(server.pactl("unload-module " + std::to_string(std::stoi(*second))));
  EXPECT_TRUE(until([] { return SoundServer::shared().sink().name == SoundServerFixture::kSink; }));
  EXPECT_TRUE(until([&] { return routeChanges == 2; })) << "the fall back to the default too";
  EXPECT_TRUE(heardOn(SoundServerFixture::kSink));
  // The listener writes to a local variable through its data pointer, so it has to be removed
  // before the test returns.
  AudioSession::shared().removePropertyListener(AudioSessionProperty::audioRouteChange, counted, &routeChanges);
  AudioOutput::shared().removeSource(tone.get());
}

} // namespace
