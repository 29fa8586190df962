// The desktop window driven as a person drives it, on a virtual X server: mouse clicks and
// drags become touches, the wheel scrolls a table, and the keyboard types into the focused text
// field. Xvfb is the display and xdotool the person (both from scripts/install-deps).
#include "XvfbKit.h"

#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/host/HostWindow.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/Window.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

class Rows : public Object, public TableViewDataSource, public TableViewDelegate {
public:
  std::vector<IndexPath> selected;
  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override { return 40; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &t, const IndexPath &ip) override {
    auto c = t->dequeueReusableCellWithIdentifier("row");
    if (!c) {
      c = make<TableViewCell>();
      c->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "row");
    }
    c->textLabel()->setText("Row " + std::to_string(ip.row));
    return c;
  }
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &, const IndexPath &ip) override {
    selected.push_back(ip);
  }
};

class HostWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(x.start());
    RunLoop::setMainThread();
    Clock::useVirtual(700000000.0);
    window = make<Window>();
    window->initWithFrame(rectMake(0, 0, 320, 480));
    window->makeKeyAndVisible();
    field = make<TextField>();
    field->initWithFrame(rectMake(10, 10, 300, 31));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    window->addSubview(field);
    table = make<TableView>();
    table->initWithFrame_style(rectMake(0, 50, 320, 430), TableViewStyle::Plain);
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    ASSERT_TRUE(x.openWindow());
  }
  void TearDown() override {
    if (auto fr = Responder::currentFirstResponder())
      fr->resignFirstResponder();
    x.stop();
  }
  static int xdo(std::vector<std::string> args) { return xvfb_test::Display::xdo(std::move(args)); }
  int pointerTo(double px, double py) { return x.pointerTo(px, py); }
  bool pumpUntil(const std::function<bool()> &done) { return x.pumpUntil(done); }
  xvfb_test::Display x;
  Ref<Window> window;
  Ref<TextField> field;
  Ref<TableView> table;
  Ref<Rows> rows = make<Rows>();
};

TEST_F(HostWindowTest, MouseWheelAndKeyboardDriveTheScreen) {
  // A click on a row selects it.
  ASSERT_EQ(pointerTo(160, 50 + 44 * 3 + 22), 0);
  ASSERT_EQ(xdo({"click", "1"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return !rows->selected.empty(); }));
  EXPECT_EQ(rows->selected[0], (IndexPath{0, 3}));
  // The wheel scrolls the table under the pointer.
  ASSERT_EQ(xdo({"click", "--repeat", "3", "--delay", "20", "5"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return table->contentOffset().y >= 3 * HostWindow::kWheelStep; }));
  EXPECT_EQ(table->contentOffset().y, 3 * HostWindow::kWheelStep);
  // A drag with the button held scrolls it back.
  ASSERT_EQ(xdo({"mousedown", "1"}), 0);
  for (int step = 1; step <= 6; ++step)
    ASSERT_EQ(pointerTo(160, 50 + 44 * 3 + 22 + step * 20), 0);
  ASSERT_EQ(xdo({"mouseup", "1"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return table->contentOffset().y == 0 && !table->isDragging(); }));
  EXPECT_EQ(rows->selected.size(), 1u); // a drag is no tap
  // A click on the field gives it the keyboard; typing, Backspace and Return reach it.
  int returns = 0;
  field->addTarget(
      nullptr, "done:", [&](const Ref<Object> &) { ++returns; }, ControlEventEditingDidEndOnExit);
  ASSERT_EQ(pointerTo(100, 25), 0);
  ASSERT_EQ(xdo({"click", "1"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return Keyboard::focusedField() == field; }));
  ASSERT_EQ(xdo({"type", "--delay", "20", "Jazzy"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return field->text() == "Jazzy"; })) << field->text();
  ASSERT_EQ(xdo({"key", "BackSpace"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return field->text() == "Jazz"; })) << field->text();
  ASSERT_EQ(xdo({"key", "Return"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return returns == 1; }));
  EXPECT_EQ(Keyboard::focusedField(), nullptr); // "did end on exit" put the keyboard away
}

// A still window lets the host sleep until the desktop sends something: its turn has no short
// limit, and a key typed meanwhile ends the turn and reaches the field at the next pump.
TEST_F(HostWindowTest, AStillWindowSleepsUntilTheDesktopSendsSomething) {
  ASSERT_EQ(pointerTo(100, 25), 0);
  ASSERT_EQ(xdo({"click", "1"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return Keyboard::focusedField() == field; }));
  // Still: nothing moves and no event waits.
  ASSERT_TRUE(pumpUntil([&] { return x.host.turnSeconds() >= 60; })) << x.host.turnSeconds();
  std::thread person([] { xdo({"type", "q"}); });
  double start = Clock::systemNow();
  x.host.runTurn(600);
  double slept = Clock::systemNow() - start;
  person.join();
  EXPECT_LT(slept, 300) << "the key ended the turn";
  ASSERT_TRUE(pumpUntil([&] { return field->text() == "q"; })) << field->text();
}

// A screen that stands either way, with a red corner at its upright top left.
class Turning : public ViewController {
public:
  void viewDidLoad() override {
    view()->setBackgroundColor(Color::whiteColor());
    auto corner = make<View>();
    corner->initWithFrame(rectMake(0, 0, 40, 40));
    corner->setBackgroundColor(Color::red());
    view()->addSubview(corner);
  }
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) override { return true; }
};

class HostWindowShapeTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(x.start());
    RunLoop::setMainThread();
    Clock::useVirtual(700000000.0);
    Device::current().resetForTesting();
    Application::shared().setStatusBarHidden(true);
    window = make<Window>();
    window->initWithFrame(rectMake(0, 0, 320, 480));
    screen = make<Turning>();
    screen->init();
    nav = make<NavigationController>();
    nav->initWithRootViewController(screen);
    nav->setNavigationBarHidden(true);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ASSERT_TRUE(x.openWindow());
  }
  void TearDown() override {
    x.stop();
    Device::current().resetForTesting();
    Application::shared().resetForTesting();
  }
  static int xdo(std::vector<std::string> args) { return xvfb_test::Display::xdo(std::move(args)); }
  // Runs the command on the program's window once the server shows it (a window just opened may
  // not be mapped yet); the command's status, after at most 5 s of trying.
  int onWindow(std::vector<std::string> args) {
    args.insert(args.begin(), {"search", "--onlyvisible", "--name", "Larkwave"});
    int status = 1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((status = xdo(args)) != 0 && std::chrono::steady_clock::now() < end) {
      x.host.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
  }
  // The colour the window shows at a point of its own (0xRRGGBB).
  unsigned pixelAt(Point p) {
    std::string file =
        (std::filesystem::temp_directory_path() / ("larkwave-window-" + std::to_string(getpid()) + ".png"))
            .string();
    // The window draws at most 30 times a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    x.host.setNeedsRedraw();
    x.host.pump();
    if (!x.host.writePNG(file))
      return 0xFFFFFFFFu;
    cairo_surface_t *png = cairo_image_surface_create_from_png(file.c_str());
    std::filesystem::remove(file);
    unsigned c = 0xFFFFFFFFu;
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
      auto *data = cairo_image_surface_get_data(png);
      int stride = cairo_image_surface_get_stride(png);
      c = *reinterpret_cast<uint32_t *>(data + int(p.y) * stride + int(p.x) * 4) & 0xFFFFFFu;
    }
    cairo_surface_destroy(png);
    return c;
  }
  xvfb_test::Display x;
  Ref<Window> window;
  Ref<Turning> screen;
  Ref<NavigationController> nav;
};

TEST_F(HostWindowShapeTest, TheWindowFitsTheDisplayAndItsShapeTurnsTheDeviceWithThePictureUpright) {
  // 90 % of the 800 x 1000 display holds the 320 x 480 screen at 600 x 900, centred.
  EXPECT_EQ(x.host.size().width, 600);
  EXPECT_EQ(x.host.size().height, 900);
  EXPECT_EQ(pixelAt({4, 4}), 0xFF0000u);
  // The screen's points land where the window shows them.
  Point corner = x.host.windowPointForScreenPoint({320, 480});
  EXPECT_EQ(corner.x, 600);
  EXPECT_EQ(corner.y, 900);
  // A wide window is the device held sideways: the interface turns and stands upright.
  ASSERT_EQ(onWindow({"windowsize", "%1", "720", "480"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return window->interfaceOrientation() != InterfaceOrientation::Portrait; }));
  EXPECT_EQ(Device::current().orientation(), DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(pixelAt({4, 4}), 0xFF0000u);             // the red corner at the top left
  EXPECT_EQ(pixelAt({720 - 4, 480 - 4}), 0xFFFFFFu); // and no other
  EXPECT_EQ(pixelAt({720 - 4, 4}), 0xFFFFFFu);
  EXPECT_EQ(pixelAt({4, 480 - 4}), 0xFFFFFFu);
  // Ctrl+R swaps the sides: upright again.
  ASSERT_EQ(onWindow({"windowfocus", "--sync", "%1"}), 0);
  ASSERT_EQ(xdo({"key", "ctrl+r"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return window->interfaceOrientation() == InterfaceOrientation::Portrait; }));
  EXPECT_EQ(x.host.size().width, 480);
  EXPECT_EQ(x.host.size().height, 720);
  EXPECT_EQ(Device::current().orientation(), DeviceOrientation::Portrait);
  // A window of another shape shows the whole screen, the rest filled.
  ASSERT_EQ(onWindow({"windowsize", "%1", "400", "400"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.size().width == 400 && x.host.size().height == 400; }));
  EXPECT_EQ(pixelAt({2, 200}), 0x000000u);
  Point top = x.host.windowPointForScreenPoint({0, 0});
  EXPECT_NEAR(top.x, (400 - 400 * 320.0 / 480) / 2, 0.5);
  EXPECT_EQ(pixelAt({top.x + 3, 3}), 0xFF0000u);
}

TEST_F(HostWindowShapeTest, EscapeIsTheScreensCancelOrBackAndMediaKeysAreRemoteControlEvents) {
  std::vector<RemoteControlSubtype> events;
  Application::shared().beginReceivingRemoteControlEvents();
  Application::shared().setRemoteControlEventHandler([&](const RemoteControlEvent &e) {
    events.push_back(e.subtype);
    return true;
  });
  for (const char *key : {"XF86AudioPlay", "XF86AudioStop", "XF86AudioNext", "XF86AudioPrev"})
    ASSERT_EQ(xdo({"key", key}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return events.size() == 4; })) << events.size();
  EXPECT_EQ(events, (std::vector<RemoteControlSubtype>{
                        RemoteControlSubtype::TogglePlayPause, RemoteControlSubtype::Stop,
                        RemoteControlSubtype::NextTrack, RemoteControlSubtype::PreviousTrack}));
  // Escape on a pushed screen goes back; on a screen with a cancel button presses it.
  nav->setNavigationBarHidden(false);
  auto second = make<ViewController>();
  second->init();
  nav->pushViewController_animated(second, false);
  ASSERT_EQ(xdo({"key", "Escape"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return nav->topViewController() == screen; }));
  int cancels = 0;
  auto cancel = make<BarButtonItem>();
  cancel->initWithBarButtonSystemItem_target_action(BarButtonSystemItem::Cancel, nullptr,
                                                    "cancel:", [&](const Ref<Object> &) { ++cancels; });
  screen->navigationItem()->setLeftBarButtonItem(cancel);
  ASSERT_EQ(xdo({"key", "Escape"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return cancels == 1; }));
  // Over everything, an alert: Escape is its cancel button.
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("Stop?", "", nullptr, "Cancel",
                                                                            {"Stop"});
  alert->show();
  ASSERT_EQ(xdo({"key", "Escape"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return !alert->isVisible(); }));
  EXPECT_EQ(cancels, 1) << "the alert took the key, not the screen";
}

TEST_F(HostWindowShapeTest, TheSizeIsRememberedBetweenLaunchesWhileItFitsTheDisplay) {
  // A file of this run's own: another run of the suite may be remembering its window meanwhile.
  std::string file =
      (std::filesystem::temp_directory_path() / ("larkwave-window-size-" + std::to_string(getpid())))
          .string();
  std::filesystem::remove(file);
  x.host.close();
  ASSERT_TRUE(x.host.open(file));
  EXPECT_EQ(x.host.size().height, 900); // nothing remembered yet
  ASSERT_EQ(onWindow({"windowsize", "%1", "500", "640"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.size().width == 500; }));
  x.host.close();
  ASSERT_TRUE(x.host.open(file));
  EXPECT_EQ(x.host.size().width, 500);
  EXPECT_EQ(x.host.size().height, 640);
  x.host.close();
  // A size from a larger display does not fit this one: the window fits the display again.
  std::ofstream(file) << "1600 1400\n";
  ASSERT_TRUE(x.host.open(file));
  EXPECT_EQ(x.host.size().width, 600);
  EXPECT_EQ(x.host.size().height, 900);
  x.host.close();
  std::filesystem::remove(file);
}

} // namespace
