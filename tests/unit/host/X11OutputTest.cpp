// The window's picture on a virtual X server, read back from the server: through memory shared
// with it, and through the connection where the server has no shared memory, cannot reach the
// program's (a display over TCP), or no segment is to be had; across a resize and a run of
// frames drawn as fast as an animation draws them. Xvfb from scripts/install-deps.
#include "X11ReadBack.h"
#include "XvfbKit.h"

#include "Platform/base/Log.h"
#include "Platform/host/X11Output.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>

namespace {

// This process's shared memory segments the kernel still holds, and how many of them are not
// marked to go once the last user lets go.
struct Segments {
  int held = 0, kept = 0;
};
Segments ourSegments() {
  Segments s;
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line); // the column names
  while (std::getline(in, line)) {
    std::istringstream row(line);
    long key = 0, id = 0, size = 0, creator = 0;
    int perms = 0;
    if (!(row >> key >> id >> std::oct >> perms >> std::dec >> size >> creator) || creator != getpid())
      continue;
    ++s.held;
    if (!(perms & SHM_DEST))
      ++s.kept;
  }
  return s;
}

// Waits (at most 5 s) until the condition holds.
bool eventually(const std::function<bool()> &done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return done();
}

// Paints a frame of its own: a gradient that moves with the frame's number and a square.
void paintFrame(cairo_surface_t *canvas, int frame) {
  int w = cairo_image_surface_get_width(canvas), h = cairo_image_surface_get_height(canvas);
  cairo_t *cr = cairo_create(canvas);
  cairo_pattern_t *g = cairo_pattern_create_linear(frame % w, 0, w, h);
  cairo_pattern_add_color_stop_rgb(g, 0, (frame % 7) / 7.0, 0.2, 0.9);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.1, (frame % 5) / 5.0, 0.3);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  cairo_set_source_rgb(cr, 1, 1 - (frame % 3) / 3.0, 0);
  cairo_rectangle(cr, (frame * 7) % (w - 20), (frame * 5) % (h - 20), 20, 20);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(canvas);
}

struct Way {
  const char *name;
  std::vector<std::string> serverArgs;
  bool overTcp;
  const char *segmentLimit; // LARKWAVE_X11_SHM_MAX_BYTES, or null
  bool shared;
  const char *said; // the log's line on the way the pixels go, or null
};

void PrintTo(const Way &way, std::ostream *os) { *os << way.name; }

const Way kWays[] = {
    {"Shared", {}, false, nullptr, true, nullptr},
    {"NoExtension", {"-extension", "MIT-SHM"}, false, nullptr, false, "the X server has no shared memory"},
    {"ServerCannotReachTheMemory",
     {"-listen", "tcp", "-ac"},
     true,
     nullptr,
     false,
     "the X server cannot reach the program's memory"},
    {"NoSegment", {}, false, "4096", false, "no shared memory for the window's 160x120 picture"},
};

class X11OutputTest : public ::testing::TestWithParam<Way> {
protected:
  void SetUp() override {
    const Way &way = GetParam();
    ASSERT_TRUE(x.start("640x480x24", false, way.serverArgs));
    if (way.overTcp)
      setenv("DISPLAY", ("127.0.0.1" + std::string(getenv("DISPLAY"))).c_str(), 1);
    if (way.segmentLimit)
      setenv("LARKWAVE_X11_SHM_MAX_BYTES", way.segmentLimit, 1);
    logFrom = Log::nextSequence();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("X11OutputTest", 0, 0, 160, 120, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    display = info.info.x11.display;
    xwindow = info.info.x11.window;
    reader = XOpenDisplay(getenv("DISPLAY"));
    ASSERT_NE(reader, nullptr);
    out = X11Output::forWindow(window);
    ASSERT_NE(out, nullptr);
  }
  void TearDown() override {
    out.reset();
    if (canvas)
      cairo_surface_destroy(canvas);
    if (display)
      XSync(display, False);
    if (reader)
      XCloseDisplay(reader);
    if (window)
      SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    unsetenv("LARKWAVE_X11_SHM_MAX_BYTES");
    x.stop();
  }

  void newCanvas(int w, int h) {
    if (canvas)
      cairo_surface_destroy(canvas);
    canvas = out->makeCanvas(w, h);
    ASSERT_NE(canvas, nullptr);
  }

  // The first pixel where the window, as the server has it, differs from the canvas ("" when none).
  std::string differenceFromTheCanvas() {
    out->awaitServerRead();
    XSync(display, False);
    return x11_readback::differenceFrom(xwindow, canvas);
  }

  xvfb_test::Display x;
  SDL_Window *window = nullptr;
  Display *display = nullptr; // the window's own connection (SDL's)
  Display *reader = nullptr;  // the test's, as another program on the desktop
  ::Window xwindow = 0;
  std::unique_ptr<X11Output> out;
  cairo_surface_t *canvas = nullptr;
  uint64_t logFrom = 0;
};

TEST_P(X11OutputTest, TheServerShowsTheCanvasFrameAfterFrameAndAcrossAResize) {
  const Way &way = GetParam();
  newCanvas(160, 120);
  EXPECT_EQ(out->sharesPixels(canvas), way.shared);
  if (way.said)
    EXPECT_GE(Log::find(way.said, logFrom), 0) << "the log says why the pixels go down the connection";
  else
    EXPECT_LT(Log::find("down its connection", logFrom), 0);

  // The whole picture, then a frame of many small rectangles.
  paintFrame(canvas, 0);
  out->put(canvas, 0, 0, 160, 120);
  out->flush();
  EXPECT_EQ(differenceFromTheCanvas(), "");
  paintFrame(canvas, 1);
  for (int y = 0; y < 120; y += 10)
    for (int x = 0; x < 160; x += 40)
      out->put(canvas, x, y, 40, 10);
  out->flush();
  EXPECT_EQ(differenceFromTheCanvas(), "");

  // Frames as fast as they come, each drawn once the server is done with the one before: what it
  // shows at the end is the last frame.
  for (int frame = 2; frame < 60; ++frame) {
    out->awaitServerRead();
    EXPECT_FALSE(out->serverMayBeReading());
    paintFrame(canvas, frame);
    out->put(canvas, 0, 0, 160, 60);
    out->put(canvas, 0, 60, 160, 60);
    out->flush();
  }
  EXPECT_EQ(differenceFromTheCanvas(), "");

  // A resize: a new canvas (a new segment; the old one is gone), the picture whole again.
  SDL_SetWindowSize(window, 300, 200);
  newCanvas(300, 200);
  EXPECT_EQ(out->sharesPixels(canvas), way.shared);
  paintFrame(canvas, 60);
  out->put(canvas, 0, 0, 300, 200);
  out->flush();
  EXPECT_EQ(differenceFromTheCanvas(), "");
  Segments held = ourSegments();
  EXPECT_EQ(held.held, way.shared ? 1 : 0);
  EXPECT_EQ(held.kept, 0) << "a segment is marked to go as soon as the server holds it";

  // The output and its canvas gone, no segment is left.
  out.reset();
  cairo_surface_destroy(canvas);
  canvas = nullptr;
  XSync(display, False);
  EXPECT_EQ(ourSegments().held, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, X11OutputTest, ::testing::ValuesIn(kWays),
                         [](const auto &info) { return std::string(info.param.name); });

class X11OutputWatchTest : public X11OutputTest {};

// A put's MIT-SHM completion event is read by the watch and wakes no one; the desktop's next event
// does, and it is what the window finds first.
TEST_P(X11OutputWatchTest, APutsCompletionEventWakesNoOne) {
  XSync(display, False);
  SDL_PumpEvents(); // what the window's opening brought
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  std::atomic<int> wakes{0}, firstWaiting{-1};
  out->watch([&] {
    XLockDisplay(display);
    XEvent first{};
    if (XEventsQueued(display, QueuedAlready) > 0)
      XPeekEvent(display, &first);
    XUnlockDisplay(display);
    firstWaiting = first.type;
    ++wakes;
  });
  newCanvas(160, 120);
  ASSERT_TRUE(out->sharesPixels(canvas));
  paintFrame(canvas, 0);
  out->put(canvas, 0, 0, 160, 120);
  out->flush();
  ASSERT_TRUE(eventually([&] { return !out->serverMayBeReading(); }))
      << "the watch read the completion event";

  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = xwindow;
  message.xclient.message_type = XInternAtom(reader, "LARKWAVE_TEST", False);
  message.xclient.format = 32;
  XSendEvent(reader, xwindow, False, 0, &message);
  XFlush(reader);
  ASSERT_TRUE(eventually([&] { return wakes.load() > 0; }));
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_EQ(firstWaiting.load(), ClientMessage) << "the wake was for the desktop's event";
}

INSTANTIATE_TEST_SUITE_P(Shared, X11OutputWatchTest, ::testing::Values(kWays[0]),
                         [](const auto &info) { return std::string(info.param.name); });

// The X server goes away, and one thread meets the broken connection (as the output's watch may,
// reading it while the window's thread sleeps, or the other way round): the other's calls on the
// display still return, the lost connection seen, rather than waiting for ever on the first.
TEST(X11LostConnectionTest, ABrokenConnectionMetOnOneThreadHoldsNoOtherUp) {
  X11Output::surviveLostConnections();
  XInitThreads();
  xvfb_test::Display x;
  ASSERT_TRUE(x.start());
  Display *display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  x.stop();
  // The thread that meets it lives on (a thread made after it ended could be taken for it).
  std::atomic<bool> met{false}, done{false};
  std::thread first([&] {
    XLockDisplay(display);
    XEventsQueued(display, QueuedAfterReading);
    XUnlockDisplay(display);
    met = true;
    while (!done)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  ASSERT_TRUE(eventually([&] { return met.load(); }));
  // Left to itself: should it wait for ever, the test fails, and the thread ends with the process.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  std::thread([display, answered] {
    XLockDisplay(display);
    XPending(display);
    XUnlockDisplay(display);
    *answered = true;
  }).detach();
  EXPECT_TRUE(eventually([&] { return answered->load(); })) << "a call on the display waits for ever";
  done = true;
  first.join();
}

} // namespace
