// The desktop window driven as a person drives it, on a virtual X server: mouse clicks and
// drags become touches, the wheel scrolls a table, and the keyboard types into the focused text
// field. Xvfb is the display and xdotool the person (both from scripts/install-deps).
#include "Platform/host/HostWindow.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Runs a program to its end; its exit status (-1 when it cannot run).
int runProgram(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool onPath(const std::string &tool) {
  return runProgram({"sh", "-c", "command -v " + tool + " >/dev/null 2>&1"}) == 0;
}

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
    if (!onPath("Xvfb") || !onPath("xdotool"))
      GTEST_FAIL() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    // Xvfb picks a free display and writes its number to the pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args{"Xvfb", "-displayfd",  fd,          "-screen",
                                  "0",    "800x1000x24", "-nolisten", "tcp"};
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&xvfb_, "Xvfb", nullptr, nullptr, argv.data(), environ), 0);
    close(fds[1]);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n')
      number += ch;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    savedDisplay_ = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", (":" + number).c_str(), 1);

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
    ASSERT_TRUE(host.open());
    host.pump();
    ASSERT_EQ(xdo({"search", "--sync", "--onlyvisible", "--name", "Larkwave", "windowfocus", "--sync"}), 0);
  }
  void TearDown() override {
    if (auto fr = Responder::currentFirstResponder())
      fr->resignFirstResponder();
    host.close();
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    if (savedDisplay_.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", savedDisplay_.c_str(), 1);
  }
  // xdotool with the window's coordinates; the window shows points at twice their size.
  int xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return runProgram(args);
  }
  std::string px(double points) { return std::to_string(int(points * HostWindow::kZoom)); }
  int pointerTo(double x, double y) {
    return xdo(
        {"search", "--onlyvisible", "--name", "Larkwave", "mousemove", "--window", "%1", px(x), px(y)});
  }
  // Handles the window's events until the condition holds (at most 5 s).
  bool pumpUntil(const std::function<bool()> &done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      host.pump();
      RunLoop::main().runPending();
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  pid_t xvfb_ = 0;
  std::string savedDisplay_;
  HostWindow host;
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

} // namespace
