// The desktop window driven as a person drives it, on a virtual X server: mouse clicks and
// drags become touches, the wheel scrolls a table, and the keyboard types into the focused text
// field. Xvfb is the display and xdotool the person (both from scripts/install-deps).
#include "BusStandIn.h"
#include "SecretServiceFixture.h"
#include "WriterStallKit.h"
#include "X11ReadBack.h"
#include "XvfbKit.h"

#include "Platform/base/Bundle.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/host/DesktopSession.h"
#include "Platform/host/HostWindow.h"
#include "Platform/ui/ActionSheet.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/DatePicker.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/Window.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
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
  // The caret keys, Delete and select-all as in any desktop field.
  struct Step {
    std::vector<std::string> keys;
    std::string typed, text;
  } steps[] = {
      {{"Home"}, "A", "AJazz"},
      {{"Left", "Right", "Right"}, "-", "AJ-azz"},
      {{"End", "BackSpace"}, "", "AJ-az"},
      {{"Home", "Right", "Delete"}, "", "A-az"},
      {{"ctrl+a"}, "Bop", "Bop"},
  };
  for (const auto &step : steps) {
    for (const auto &k : step.keys)
      ASSERT_EQ(xdo({"key", k}), 0);
    if (!step.typed.empty()) {
      ASSERT_EQ(xdo({"type", step.typed}), 0);
    }
    ASSERT_TRUE(pumpUntil([&] { return field->text() == step.text; })) << step.text << ": " << field->text();
  }
  // Tab moves to the screen's next field, round to the first; Shift+Tab back.
  auto second = make<TextField>();
  second->initWithFrame(rectMake(10, 440, 300, 31));
  window->addSubview(second);
  ASSERT_EQ(xdo({"key", "Tab"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return Keyboard::focusedField() == second; }));
  ASSERT_EQ(xdo({"type", "x"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return second->text() == "x"; }));
  ASSERT_EQ(xdo({"key", "Tab"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return Keyboard::focusedField() == field; }));
  ASSERT_EQ(xdo({"key", "shift+Tab"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return Keyboard::focusedField() == second; }));
  ASSERT_EQ(xdo({"key", "shift+Tab"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return Keyboard::focusedField() == field; }));
  EXPECT_EQ(field->text(), "Bop");
  ASSERT_EQ(xdo({"key", "Return"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return returns == 1; }));
  EXPECT_EQ(Keyboard::focusedField(), nullptr); // "did end on exit" put the keyboard away
}

// Text fields and the desktop's clipboard, with xclip as another program on the desktop: what
// the field copies or cuts another program pastes, and what another program copies the field
// pastes (on one line); the primary selection is what Ctrl+A, a drag or a double click selected,
// and the middle button pastes another program's into the field under the pointer, where the
// pointer is.
TEST_F(HostWindowTest, TextFieldsCopyCutAndPasteWithTheDesktopsClipboard) {
  ASSERT_TRUE(xvfb_test::onPath("xclip")) << "xclip is needed (scripts/install-deps installs it)";
  ASSERT_EQ(pointerTo(100, 25), 0);
  ASSERT_EQ(xdo({"click", "1"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return Keyboard::focusedField() == field; }));
  ASSERT_EQ(xdo({"type", "Wake up"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return field->text() == "Wake up"; })) << field->text();
  struct Step {
    const char *key;
    const char *given; // what another program put on the clipboard first (nullptr: nothing)
    const char *text;  // the field after the key
    const char *clipboard;
  } steps[] = {
      {"ctrl+c", "before", "Wake up", "before"}, // nothing selected: nothing copied
      {"ctrl+a", nullptr, "Wake up", "before"},
      {"ctrl+c", "other", "Wake up", "Wake up"},
      {"ctrl+x", "other", "", "Wake up"},
      {"ctrl+v", "Morning\nJazz", "Morning Jazz", "Morning\nJazz"},
      {"shift+Insert", "!", "Morning Jazz!", "!"},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.key);
    if (step.given) {
      ASSERT_TRUE(x.copyElsewhere("clipboard", step.given));
    }
    ASSERT_EQ(xdo({"key", step.key}), 0);
    ASSERT_TRUE(pumpUntil([&] { return field->text() == step.text; })) << field->text();
    std::string expected = step.clipboard;
    for (size_t at; (at = expected.find("\\n")) != std::string::npos;)
      expected.replace(at, 2, "\n");
    EXPECT_EQ(x.xclip("-selection clipboard -o"), expected);
  }
  // What Ctrl+A selected is the primary selection.
  EXPECT_EQ(x.xclip("-selection primary -o"), "Wake up");
  // The middle button on the other field: it takes the keyboard and another program's primary
  // selection goes in.
  auto second = make<TextField>();
  second->initWithFrame(rectMake(10, 440, 300, 31));
  window->addSubview(second);
  ASSERT_TRUE(x.copyElsewhere("primary", "Radio"));
  ASSERT_EQ(pointerTo(100, 455), 0);
  ASSERT_EQ(xdo({"click", "2"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return second->text() == "Radio"; })) << second->text();
  EXPECT_EQ(Keyboard::focusedField(), second);
  EXPECT_EQ(field->text(), "Morning Jazz!");
  // In the first field, where its text lies (inside the rounded border): a drag selects from
  // where it began to where it ended, a double click selects a word, and either is the primary
  // selection; the middle button pastes where the pointer is, not at the caret.
  Ref<Font> font = Font::systemFontOfSize(12);
  auto xAfter = [&](const std::string &prefix) { return 10 + 7 + font->widthOfText(prefix); };
  ASSERT_EQ(pointerTo(100, 25), 0);
  ASSERT_EQ(xdo({"click", "1"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return Keyboard::focusedField() == field; }));
  ASSERT_EQ(pointerTo(xAfter("") + 1, 25), 0);
  ASSERT_EQ(xdo({"mousedown", "1"}), 0);
  for (const char *to : {"Mor", "Morni", "Morning"})
    ASSERT_EQ(pointerTo(xAfter(to) + 0.5, 25), 0);
  ASSERT_EQ(xdo({"mouseup", "1"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return field->selectedText() == "Morning"; })) << field->selectedText();
  EXPECT_EQ(x.xclip("-selection primary -o"), "Morning");
  ASSERT_EQ(pointerTo(xAfter("Morning Ja"), 25), 0);
  ASSERT_EQ(xdo({"click", "--repeat", "2", "--delay", "80", "1"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return field->selectedText() == "Jazz"; })) << field->selectedText();
  EXPECT_EQ(x.xclip("-selection primary -o"), "Jazz");
  // Another program's primary selection, pasted between the two words.
  ASSERT_TRUE(x.copyElsewhere("primary", "Radio "));
  ASSERT_EQ(pointerTo(xAfter("Morning ") + 0.5, 25), 0);
  ASSERT_EQ(xdo({"click", "2"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return field->text() == "Morning Radio Jazz!"; })) << field->text();
  second->becomeFirstResponder();
  // A secure field gives nothing to copy.
  second->setSecureTextEntry(true);
  ASSERT_TRUE(x.copyElsewhere("clipboard", "kept"));
  ASSERT_EQ(xdo({"key", "ctrl+a"}), 0);
  ASSERT_EQ(xdo({"key", "ctrl+c"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return second->isAllSelected(); }));
  EXPECT_EQ(x.xclip("-selection clipboard -o"), "kept");
}

// What the server shows of the window is what the window drew: whole at first, then where a
// typed key changed it.
TEST_F(HostWindowTest, TheServerShowsWhatTheWindowDrew) {
  unsigned long id = x11_readback::windowNamed("Larkwave");
  ASSERT_NE(id, 0u);
  std::string png = ::testing::TempDir() + "/host-window-drawn.png";
  auto shownAsDrawn = [&] {
    std::string difference = "not drawn";
    bool same = pumpUntil([&] {
      if (!x.host.writePNG(png))
        return false;
      cairo_surface_t *drawn = cairo_image_surface_create_from_png(png.c_str());
      difference = x11_readback::differenceFrom(id, drawn);
      cairo_surface_destroy(drawn);
      return difference.empty();
    });
    EXPECT_TRUE(same) << difference;
  };
  shownAsDrawn();
  ASSERT_EQ(pointerTo(100, 25), 0);
  ASSERT_EQ(xdo({"click", "1"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return Keyboard::focusedField() == field; }));
  ASSERT_EQ(xdo({"type", "Wake"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return field->text() == "Wake"; })) << field->text();
  shownAsDrawn();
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

// A frame of a still tree is the last wake: the turn after it lasts until the next timer or
// event; a frame of a moving tree comes back for the next one.
TEST_F(HostWindowTest, AFrameLetsTheHostSleepUnlessTheTreeMoves) {
  ASSERT_TRUE(pumpUntil([&] { return x.host.turnSeconds() >= 60; })) << x.host.turnSeconds();
  auto fade = BasicAnimation::animationWithKeyPath("opacity");
  fade->fromValue = 1.0;
  fade->toValue = 0.5;
  fade->duration = 600;
  for (bool moving : {false, true, false}) {
    SCOPED_TRACE(moving ? "moving" : "still");
    if (moving)
      field->layer()->addAnimation(fade, "fade");
    else
      field->layer()->removeAllAnimations();
    // Pumped until the frame is drawn (at most 30 a second: it waits for its time).
    uint64_t drawn = x.host.frames();
    x.host.setNeedsRedraw();
    ASSERT_TRUE(pumpUntil([&] { return x.host.frames() > drawn; }));
    if (moving)
      EXPECT_LT(x.host.turnSeconds(), 1);
    else
      EXPECT_GE(x.host.turnSeconds(), 60);
  }
}

// The time picker on the desktop: the wheel turns the column under the pointer, Up and Down the
// column that has the keyboard, Left and Right move the keyboard to the next column.
TEST_F(HostWindowTest, TheWheelAndTheArrowKeysTurnTheTimePicker) {
  auto picker = make<DatePicker>();
  picker->initWithFrame(rectMake(0, 200, 320, DatePicker::kHeight));
  picker->setDatePickerMode(DatePickerMode::Time);
  picker->setDate(700000000.0);
  window->addSubview(picker);
  int changes = 0;
  picker->addTarget(
      nullptr, "changed:", [&](const Ref<Object> &) { ++changes; }, ControlEventValueChanged);
  // The minutes' wheel (60 rows) and the hours' before it.
  size_t minutes = 0;
  for (size_t i = 0; i < picker->wheels().size(); ++i)
    if (picker->wheels()[i]->rows().size() == 60)
      minutes = i;
  ASSERT_GT(minutes, 0u);
  auto row = [&](size_t wheel) { return picker->wheels()[wheel]->selectedRow(); };
  long minute = row(minutes), hour = row(minutes - 1);
  Rect wheel =
      picker->wheels()[minutes]->convertRect_toView(picker->wheels()[minutes]->bounds(), window.get());
  ASSERT_EQ(pointerTo(wheel.midX(), wheel.midY()), 0);
  ASSERT_EQ(xdo({"click", "4"}), 0); // the wheel turned away: the next minute
  ASSERT_TRUE(pumpUntil([&] { return row(minutes) == (minute + 1) % 60; })) << row(minutes);
  ASSERT_EQ(xdo({"click", "5"}), 0);
  ASSERT_EQ(xdo({"click", "5"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return row(minutes) == (minute + 59) % 60; })) << row(minutes);
  // The wheel turned last has the keyboard.
  ASSERT_EQ(xdo({"key", "Up"}), 0);
  ASSERT_TRUE(pumpUntil([&] { return row(minutes) == minute; })) << row(minutes);
  ASSERT_EQ(xdo({"key", "Left"}), 0);
  ASSERT_EQ(xdo({"key", "Down"}), 0);
  long hours = long(picker->wheels()[minutes - 1]->rows().size());
  ASSERT_TRUE(pumpUntil([&] { return row(minutes - 1) == (hour + hours - 1) % hours; })) << row(minutes - 1);
  EXPECT_EQ(row(minutes), minute);
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(DatePicker::keyboardPicker(), picker);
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
  // The display the window opens on.
  virtual bool startDisplay() { return x.start(); }
  void SetUp() override {
    ASSERT_TRUE(startDisplay());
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
    // The window draws at most 30 times a second: pumped until the frame asked for is drawn.
    uint64_t drawn = x.host.frames();
    x.host.setNeedsRedraw();
    if (!x.pumpUntil([&] { return x.host.frames() > drawn; }) || !x.host.writePNG(file))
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

TEST_F(HostWindowShapeTest, EscapeIsTheCancelBackOrDoneOfWhatIsInFrontAndMediaKeysAreRemoteControlEvents) {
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
  // An action sheet: its cancel button, also one that reads "Cancel" without being the sheet's
  // cancel button (a sheet made of plain buttons).
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain buttons" : "a cancel button");
    auto sheet = make<ActionSheet>();
    sheet->initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
        "", nullptr, plain ? "" : "Cancel", "", {"Mail", "Message"});
    if (plain) {
      sheet->addButtonWithTitle("Cancel");
      sheet->setDestructiveButtonIndex(2);
    }
    sheet->showInView(window);
    ASSERT_EQ(xdo({"key", "Escape"}), 0);
    ASSERT_TRUE(x.pumpUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(cancels, 1);
  }
  // A screen with nothing to go back to (the settings, presented over the others): its Done.
  int dones = 0;
  auto done = make<BarButtonItem>();
  done->initWithTitle_style_target_action("Done", BarButtonItemStyle::Bordered, nullptr,
                                          "done:", [&](const Ref<Object> &) { ++dones; });
  screen->navigationItem()->setLeftBarButtonItem(nullptr);
  screen->navigationItem()->setRightBarButtonItem(done);
  ASSERT_EQ(xdo({"key", "Escape"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return dones == 1; }));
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
  {
    // The size goes to the disk on the writer's thread; an open meanwhile takes the size handed.
    WriterStall stall;
    stall.hold(file + ".held");
    x.host.close();
    EXPECT_FALSE(std::filesystem::exists(file)) << "written on the closing thread";
    ASSERT_TRUE(x.host.open(file));
  }
  EXPECT_EQ(x.host.size().width, 500);
  EXPECT_EQ(x.host.size().height, 640);
  x.host.close();
  ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30)); // the size is written on the writer's thread
  // A size from a larger display does not fit this one: the window fits the display again.
  std::ofstream(file) << "1600 1400\n";
  ASSERT_TRUE(x.host.open(file));
  EXPECT_EQ(x.host.size().width, 600);
  EXPECT_EQ(x.host.size().height, 900);
  x.host.close();
  ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30));
  std::filesystem::remove(file);
  std::filesystem::remove(file + ".held");
}

// The size file is a file of the home as any other: a named pipe there is no size and never
// waited on (the window opens at once), and a link there is replaced at the close by the
// program's own file, leaving what it named as it was.
TEST_F(HostWindowShapeTest, TheSizeFileIsReadWithoutWaitingAndNeverWrittenThroughALink) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("larkwave-window-files-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "theirs") << "614 921\n";
  struct Case {
    const char *name;
    std::function<void(const fs::path &)> make;
  } cases[] = {
      {"a named pipe", [](const fs::path &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link", [&](const fs::path &p) { fs::create_symlink(dir / "theirs", p); }},
  };
  x.host.close();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir / "larkwave.window";
    fs::remove(file);
    c.make(file);
    ASSERT_TRUE(x.host.open(file.string()));
    EXPECT_EQ(x.host.size().height, 900) << "nothing remembered";
    x.host.close();
    ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30));
    EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
    std::ifstream written(file);
    int w = 0, h = 0;
    EXPECT_TRUE(written >> w >> h);
    EXPECT_EQ(h, 900);
    std::ifstream kept(dir / "theirs");
    std::string theirs;
    std::getline(kept, theirs);
    EXPECT_EQ(theirs, "614 921");
  }
  ASSERT_TRUE(x.host.open());
  fs::remove_all(dir);
}

} // namespace

namespace {

using xvfb_test::commandOutput;

// The numbers in a line of text, in order.
std::vector<long> numbersIn(const std::string &text) {
  std::vector<long> out;
  for (size_t i = 0; i < text.size();) {
    if (std::isdigit(static_cast<unsigned char>(text[i])) ||
        (text[i] == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      size_t used = 0;
      out.push_back(std::stol(text.substr(i), &used));
      i += used;
    } else {
      ++i;
    }
  }
  return out;
}

// The window under a real window manager (openbox) on a 1024 x 768 display: frames, a work area,
// maximising and minimising as a desktop has them.
class HostWindowManagerTest : public HostWindowShapeTest {
protected:
  bool startDisplay() override { return x.start("1024x768x24", true); }
  static std::string windowId() {
    std::string id = commandOutput("xdotool search --onlyvisible --name Larkwave | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
      id.pop_back();
    return id;
  }
  // Where the window's own area is on the display and how large, as the X server says.
  static Rect geometry() {
    std::string info = commandOutput("xwininfo -id " + windowId());
    auto field = [&](const std::string &name) {
      size_t at = info.find(name);
      return at == std::string::npos ? 0.0 : std::stod(info.substr(at + name.size()));
    };
    return {{field("Absolute upper-left X:"), field("Absolute upper-left Y:")},
            {field("Width:"), field("Height:")}};
  }
  // The window manager's frame: left, right, top, bottom.
  static std::vector<long> frameExtents() {
    std::vector<long> n = numbersIn(commandOutput("xprop -id " + windowId() + " _NET_FRAME_EXTENTS"));
    return n.size() >= 4 ? std::vector<long>(n.end() - 4, n.end()) : std::vector<long>{};
  }
  static Rect workArea() {
    std::vector<long> n = numbersIn(xvfb_test::Display::rootProperty("_NET_WORKAREA"));
    return n.size() >= 4 ? Rect{{double(n[0]), double(n[1])}, {double(n[2]), double(n[3])}} : Rect{};
  }
  bool pressCtrlR() { return onWindow({"windowfocus", "--sync", "%1"}) == 0 && xdo({"key", "ctrl+r"}) == 0; }
  // The screen changes with each turn of the run loop (a timer's or a perform's), red at the end,
  // while nothing of the window is seen (`state`): no frame is drawn, and with nothing to draw the
  // host sleeps until the desktop sends something or a timer is due.
  void changeUnseen(const std::string &state) {
    uint64_t frames = x.host.frames();
    int turns = 0;
    for (const Color &c : {Color::blue(), Color::green(), Color::black(), Color::red()}) {
      RunLoop::main().post([&, c] {
        screen->view()->setBackgroundColor(c);
        ++turns;
      });
      int now = turns + 1;
      ASSERT_TRUE(x.pumpUntil([&] { return turns == now; }));
    }
    x.host.pump();
    EXPECT_EQ(x.host.frames(), frames) << "frames drawn while " << state;
    EXPECT_GT(x.host.turnSeconds(), 60);
  }
};

// A ring while the window is minimised: the window comes back in front, and the desktop's
// notification service (a stand-in on a private bus) shows the ring's line with the program's
// icon until the ring ends.
TEST_F(HostWindowManagerTest, ARingWhileMinimisedRaisesTheWindowWithADesktopNotification) {
  SecretServiceFixture bus;
  ASSERT_TRUE(bus.startBus()) << bus.error();
  std::mutex mutex;
  std::string body, icon;
  guint32 closed = 0;
  NotificationsStandIn notifications(bus.address(),
                                     [&](const std::string &method, GVariant *params) -> GVariant * {
                                       std::lock_guard<std::mutex> lock(mutex);
                                       if (method == "CloseNotification") {
                                         g_variant_get(params, "(u)", &closed);
                                         return nullptr;
                                       }
                                       const gchar *b = nullptr, *i = nullptr;
                                       g_variant_get_child(params, 2, "&s", &i);
                                       g_variant_get_child(params, 4, "&s", &b);
                                       body = b, icon = i;
                                       return g_variant_new("(u)", 41u);
                                     });
  ASSERT_TRUE(notifications.start());
  BusEnvironment buses(bus.address(), "unix:path=/nonexistent/system-bus");
  Application::shared().resetForTesting();
  DesktopSession desktop(x.host);
  desktop.start("/nonexistent/power_supply");
  auto until = [&](const std::function<bool()> &done) {
    return x.pumpUntil([&] {
      desktop.pump();
      return done();
    });
  };
  ASSERT_TRUE(until([&] { return x.host.isInFront(); }));
  std::string id = windowId();
  ASSERT_EQ(onWindow({"windowminimize", "%1"}), 0);
  // xdotool's --sync does not wait for a minimise. The window manager says it is minimised
  // (the property the window reads) before it takes the window off the display, and a ring in
  // between would find it still mapped: the minimise is over once the server has it unmapped.
  ASSERT_TRUE(until([&] {
    return !x.host.isInFront() && commandOutput("xwininfo -id " + id).find("IsUnMapped") != std::string::npos;
  }));

  Application::shared().requestUserAttention("Wake up 07:00");
  EXPECT_TRUE(until([&] { return x.host.isInFront(); })) << "un-minimised and in front";
  ASSERT_TRUE(until([&] { return !notifications.calls().empty(); }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(body, "Wake up 07:00");
    EXPECT_NE(icon.find("larkwave"), std::string::npos) << icon;
  }
  EXPECT_EQ(std::string(commandOutput("xprop -id " + windowId() + " _NET_WM_STATE")).find("HIDDEN"),
            std::string::npos);
  Application::shared().endUserAttention();
  ASSERT_TRUE(until([&] { return notifications.calls().size() == 2; }));
  EXPECT_EQ(notifications.calls(), (std::vector<std::string>{"Notify", "CloseNotification"}));
  EXPECT_EQ(closed, 41u);

  // A ring while the window is in front needs no desktop notification.
  ASSERT_EQ(onWindow({"windowactivate", "--sync", "%1"}), 0);
  ASSERT_TRUE(until([&] { return x.host.isInFront(); }));
  Application::shared().requestUserAttention("Wake up 07:05");
  desktop.pump();
  Application::shared().endUserAttention();
  desktop.pump();
  desktop.stop();
  EXPECT_EQ(notifications.calls().size(), 2u);
}

// Minimised, the window draws no frame however its screen changes, and the program is told that
// no one sees it; shown again, it is told so before it draws, and its first frame shows the screen
// as it is then.
TEST_F(HostWindowManagerTest, AMinimisedWindowDrawsNothingUntilItShowsAgain) {
  std::vector<bool> told;
  x.host.setSeenHandler([&](bool seen) { told.push_back(seen); });
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.isInFront(); }));
  std::string id = windowId();
  ASSERT_EQ(onWindow({"windowminimize", "%1"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] {
    return !x.host.isSeen() && commandOutput("xwininfo -id " + id).find("IsUnMapped") != std::string::npos;
  }));
  EXPECT_EQ(told, std::vector<bool>{false});
  uint64_t frames = x.host.frames();
  ASSERT_NO_FATAL_FAILURE(changeUnseen("minimised"));

  ASSERT_EQ(xdo({"windowactivate", "--sync", id}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.isSeen() && x.host.frames() > frames; }));
  EXPECT_EQ(told, (std::vector<bool>{false, true}));
  EXPECT_EQ(pixelAt({x.host.size().width / 2, x.host.size().height / 2}), 0xFF0000u);
}

// Another window over the whole display covers this one whole: it draws no frame however its
// screen changes, and the program is told no one sees it; uncovered, the program is told so before
// the window draws, at once, the screen as it is then.
TEST_F(HostWindowManagerTest, AWindowCoveredWholeDrawsNothingUntilUncovered) {
  std::vector<std::pair<bool, uint64_t>> told; // what the program was told, and the frames drawn then
  x.host.setSeenHandler([&](bool seen) { told.push_back({seen, x.host.frames()}); });
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.isInFront(); }));
  x11_readback::ScreenCover cover;
  ASSERT_TRUE(cover.show());
  ASSERT_TRUE(x.pumpUntil([&] { return !x.host.isSeen(); }));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_FALSE(told[0].first);
  uint64_t frames = x.host.frames();
  ASSERT_NO_FATAL_FAILURE(changeUnseen("covered"));

  cover.hide();
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.isSeen() && x.host.frames() > frames; }));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[1].first);
  EXPECT_EQ(told[1].second, frames) << "told after the frame";
  // The frame drawn then is the screen as it is, and the server shows it.
  const std::string png = ::testing::TempDir() + "/uncovered.png";
  ASSERT_TRUE(x.host.writePNG(png));
  cairo_surface_t *drawn = cairo_image_surface_create_from_png(png.c_str());
  std::string difference = "";
  EXPECT_TRUE(x.pumpUntil([&] {
    difference = x11_readback::differenceFrom(std::stoul(windowId()), drawn);
    return difference.empty();
  })) << difference;
  auto *row = cairo_image_surface_get_data(drawn) + cairo_image_surface_get_height(drawn) / 2 *
                                                         cairo_image_surface_get_stride(drawn);
  EXPECT_EQ(reinterpret_cast<uint32_t *>(row)[cairo_image_surface_get_width(drawn) / 2] & 0xFFFFFFu, 0xFF0000u);
  cairo_surface_destroy(drawn);
}

// The window carries the program's icon, the desktop entry's, from the bundle's icon theme.
TEST_F(HostWindowManagerTest, TheWindowShowsTheProgramsIcon) {
  x.host.close();
  Bundle::setMainBundlePath(LARKWAVE_BUNDLE_DIR);
  ASSERT_TRUE(x.openWindow());
  std::string icon = commandOutput("xprop -id " + windowId() + " _NET_WM_ICON");
  EXPECT_NE(icon.find("Icon (64 x 64)"), std::string::npos) << icon.substr(0, 200);
}

// Ctrl+R on a maximised window gives it back its own size first, then turns it; what the
// program draws is the size the window really has.
TEST_F(HostWindowManagerTest, CtrlRWhileMaximisedRestoresTheWindowAndThenTurnsIt) {
  Size before = x.host.size();
  ASSERT_EQ(xvfb_test::runProgram({"wmctrl", "-r", "Larkwave", "-b", "add,maximized_vert,maximized_horz"}),
            0);
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.size().width > 1000; })) << x.host.size().width;
  ASSERT_TRUE(pressCtrlR());
  ASSERT_TRUE(x.pumpUntil([&] {
    return x.host.size().width == before.height && x.host.size().height == before.width;
  })) << x.host.size().width
      << "x" << x.host.size().height;
  ASSERT_TRUE(x.pumpUntil([&] { return window->interfaceOrientation() != InterfaceOrientation::Portrait; }));
  Rect real;
  ASSERT_TRUE(x.pumpUntil([&] {
    real = geometry();
    return real.size.width == x.host.size().width && real.size.height == x.host.size().height;
  })) << "the X server has "
      << real.size.width << "x" << real.size.height;
  EXPECT_EQ(commandOutput("xprop -id " + windowId() + " _NET_WM_STATE").find("MAXIMIZED"), std::string::npos);
  // The picture fills the window it is in: the red corner at its top left, white at the far corner.
  EXPECT_EQ(pixelAt({4, 4}), 0xFF0000u);
  EXPECT_EQ(pixelAt({x.host.size().width - 4, x.host.size().height - 4}), 0xFFFFFFu);
}

// Ctrl+R from a very wide window: the upright window is scaled down to fit the work area with
// its title bar and borders, all of which stay on the display.
TEST_F(HostWindowManagerTest, CtrlRFromAVeryWideWindowKeepsTheWholeFrameOnTheDisplay) {
  ASSERT_EQ(onWindow({"windowsize", "%1", "1000", "300"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.size().width == 1000 && x.host.size().height == 300; }));
  ASSERT_TRUE(pressCtrlR());
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.size().height > x.host.size().width; }));
  Rect area = workArea();
  std::vector<long> frame = frameExtents();
  ASSERT_EQ(frame.size(), 4u);
  EXPECT_GT(frame[2], 0) << "openbox draws a title bar";
  Rect r;
  ASSERT_TRUE(x.pumpUntil([&] {
    r = geometry();
    return r.size.height == x.host.size().height && r.origin.y - frame[2] >= area.origin.y;
  })) << "y "
      << r.origin.y << ", title bar " << frame[2];
  EXPECT_GE(r.origin.x - frame[0], area.origin.x);
  EXPECT_LE(r.origin.x + r.size.width + frame[1], area.origin.x + area.size.width);
  EXPECT_LE(r.origin.y + r.size.height + frame[3], area.origin.y + area.size.height);
  // Its shape kept: 300 x 1000 scaled down.
  EXPECT_NEAR(r.size.width / r.size.height, 0.3, 0.01);
}

} // namespace
