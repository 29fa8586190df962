// The desktop window driven as a person drives it, on a virtual X server: mouse clicks and
// drags become touches, the wheel scrolls a table, and the keyboard types into the focused text
// field. Xvfb is the display and xdotool the person (both from scripts/install-deps).
#include "XvfbKit.h"

#include "Platform/base/RunLoop.h"
#include "Platform/host/HostWindow.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/Window.h"

#include <gtest/gtest.h>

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

} // namespace
