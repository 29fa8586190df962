// Text measurement and wrapping, labels, and table views.
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/Window.h"

#include <gtest/gtest.h>

namespace {

TEST(UiFontTest, FamiliesMapToTheBundledFacesAndMeasureConsistently) {
  auto bold = Font::fontWithName("Helvetica-Bold", 17);
  EXPECT_EQ(bold->faceName(), "Liberation Sans");
  EXPECT_TRUE(bold->isBold());
  EXPECT_EQ(Font::fontWithName("HelveticaNeue-Italic", 12)->faceName(), "Liberation Sans");
  EXPECT_TRUE(Font::fontWithName("HelveticaNeue-Italic", 12)->isItalic());
  EXPECT_EQ(Font::fontWithName("Georgia", 12)->faceName(), "DejaVu Sans");
  EXPECT_EQ(Font::fontWithName("", 12), nullptr);

  auto f = Font::systemFontOfSize(20);
  double w1 = f->widthOfText("Alarm"), w2 = f->widthOfText("Alarm clock");
  EXPECT_GT(w1, 20);
  EXPECT_GT(w2, w1);
  EXPECT_DOUBLE_EQ(Font::systemFontOfSize(40)->widthOfText("Alarm"), 2 * w1);
  EXPECT_GT(Font::boldSystemFontOfSize(20)->widthOfText("Alarm"), w1);
}

TEST(UiFontTest, WrappingBreaksAtWordsAndTruncatesTheLastLine) {
  auto f = Font::systemFontOfSize(17);
  double w = f->widthOfText("wake up with");
  auto lines = f->wrapLines("wake up with the radio", w + 1, LineBreakMode::WordWrap, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"wake up with", "the radio"}));
  // A word wider than the line is broken inside.
  double narrow = f->widthOfText("abcde") + 0.5;
  auto longWord = f->wrapLines("abcdefghijklmnop", narrow, LineBreakMode::WordWrap, 0);
  EXPECT_EQ(longWord.front(), "abcde");
  std::string joined;
  for (auto &l : longWord) {
    EXPECT_LE(f->widthOfText(l), narrow);
    joined += l;
  }
  EXPECT_EQ(joined, "abcdefghijklmnop");
  auto cut = f->wrapLines("wake up with the radio", w + 1, LineBreakMode::TailTruncation, 1);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_NE(cut[0].find("\xE2\x80\xA6"), std::string::npos);
  EXPECT_LE(f->widthOfText(cut[0]), w + 1);

  Size s = f->sizeWithFont_constrainedToSize_lineBreakMode("wake up with the radio", {w + 1, 1000},
                                                           LineBreakMode::WordWrap);
  EXPECT_EQ(s.height, 2 * f->lineHeight());
  EXPECT_LE(s.width, w + 1);
}

TEST(UiFontTest, LabelShrinksToFitAndTruncates) {
  auto l = make<Label>();
  l->initWithFrame(rectMake(0, 0, 60, 20));
  l->setFont(Font::systemFontOfSize(17));
  l->setText("A very long station name");
  auto lay = l->textLayout();
  ASSERT_EQ(lay.lines.size(), 1u);
  EXPECT_NE(lay.lines[0].find("\xE2\x80\xA6"), std::string::npos);
  l->setAdjustsFontSizeToFitWidth(true);
  l->setMinimumFontSize(8);
  lay = l->textLayout();
  EXPECT_LT(lay.font->pointSize(), 17);
  EXPECT_GE(lay.font->pointSize(), 8);
  l->setNumberOfLines(0);
  l->setFrame(rectMake(0, 0, 80, 200));
  EXPECT_GT(l->textLayout().lines.size(), 1u);
}

class Rows : public Object, public TableViewDataSource, public TableViewDelegate {
public:
  std::vector<std::string> items;
  std::vector<IndexPath> selected;
  int made = 0;
  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override { return long(items.size()); }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &t, const IndexPath &ip) override {
    auto cell = t->dequeueReusableCellWithIdentifier("row");
    if (!cell) {
      ++made;
      cell = make<TableViewCell>();
      cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "row");
    }
    cell->textLabel()->setText(items[size_t(ip.row)]);
    return cell;
  }
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &, const IndexPath &ip) override {
    selected.push_back(ip);
  }
  void tableView_commitEditingStyle_forRowAtIndexPath(const Ref<TableView> &t, TableViewCellEditingStyle,
                                                      const IndexPath &ip) override {
    items.erase(items.begin() + ip.row);
    t->deleteRowsAtIndexPaths_withRowAnimation({ip}, TableViewRowAnimation::Fade);
  }
};

class UiTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::setMainThread();
    Clock::useVirtual(700000000.0);
    window = make<Window>();
    window->initWithFrame(rectMake(0, 0, 320, 480));
    window->makeKeyAndVisible();
    rows = make<Rows>();
    for (int i = 0; i < 30; ++i)
      rows->items.push_back("Station " + std::to_string(i));
    table = make<TableView>();
    table->initWithFrame_style(rectMake(0, 0, 320, 440), TableViewStyle::Plain);
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    window->layoutTree();
  }
  void TearDown() override { RunLoop::main().advance(60); }
  Ref<Window> window;
  Ref<Rows> rows;
  Ref<TableView> table;
};

TEST_F(UiTableTest, CellsAreMadeForRowsInViewAndReused) {
  EXPECT_EQ(table->visibleCells().size(), 10u); // 440 / 44
  EXPECT_EQ(table->contentSize().height, 30 * 44);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 3})->textLabel()->text(), "Station 3");
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 20}), nullptr);
  int before = rows->made;
  table->setContentOffset({0, 44 * 20});
  table->layoutIfNeeded();
  table->layoutSubviews();
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 20})->textLabel()->text(), "Station 20");
  EXPECT_EQ(rows->made, before); // the scrolled-out cells came back
}

TEST_F(UiTableTest, TapSelectsAndEditingDeletesThroughTheDataSource) {
  window->tap({160, 44 * 2 + 20});
  ASSERT_EQ(rows->selected.size(), 1u);
  EXPECT_EQ(rows->selected[0], (IndexPath{0, 2}));
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
  table->deselectRowAtIndexPath_animated({0, 2}, true);
  EXPECT_TRUE(table->indexPathForSelectedRow().isNone());

  table->setEditing_animated(true, true);
  auto cell = table->cellForRowAtIndexPath({0, 1});
  ASSERT_NE(cell->deleteControl(), nullptr);
  window->layoutTree();
  auto ctl = cell->deleteControl();
  window->tap(ctl->convertRect_toView(ctl->bounds(), nullptr).center());
  ASSERT_NE(cell->deleteConfirmationButton(), nullptr);
  auto del = cell->deleteConfirmationButton();
  EXPECT_EQ(del->currentTitle(), "Delete");
  window->tap(del->convertRect_toView(del->bounds(), nullptr).center());
  EXPECT_EQ(rows->items.size(), 29u);
  EXPECT_EQ(table->numberOfRowsInSection(0), 29);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "Station 2");
  EXPECT_EQ(table->inconsistentUpdateCount(), 0);
}

TEST_F(UiTableTest, AnInconsistentUpdateReloadsInsteadOfFailing) {
  rows->items.push_back("Extra");
  // Claims a deletion while the data source grew.
  table->deleteRowsAtIndexPaths_withRowAnimation({{0, 0}}, TableViewRowAnimation::Fade);
  EXPECT_EQ(table->inconsistentUpdateCount(), 1);
  EXPECT_EQ(table->numberOfRowsInSection(0), 31);
}

} // namespace
