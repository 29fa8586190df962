// Text measurement and wrapping, labels, and table views: cells in view and their reuse,
// selection, editing, swipe-to-delete, moving rows, checked updates, sections and scrolling.
#include "Platform/ui/TableView.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Slider.h"
#include "Platform/ui/Window.h"
#include "UiTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

TEST(UiFontTest, FamiliesMapToTheBundledFacesAndMeasureConsistently) {
  auto bold = Font::fontWithName("Helvetica-Bold", 17);
  EXPECT_EQ(bold->faceName(), "Liberation Sans");
  EXPECT_TRUE(bold->isBold());
  EXPECT_EQ(Font::fontWithName("HelveticaNeue-Italic", 12)->faceName(), "Liberation Sans");
  EXPECT_TRUE(Font::fontWithName("HelveticaNeue-Italic", 12)->isItalic());
  EXPECT_EQ(Font::fontWithName("Georgia", 12)->faceName(), "DejaVu Sans");
  // An empty name gives null, while a family that has no face of its own, such as Georgia above,
  // still gets a usable font.
  EXPECT_EQ(Font::fontWithName("", 12), nullptr);

  auto f = Font::systemFontOfSize(20);
  double w1 = f->widthOfText("Alarm"), w2 = f->widthOfText("Alarm clock");
  EXPECT_GT(w1, 20);
  EXPECT_GT(w2, w1);
  // Width grows in step with point size: 40 is twice 20, so the text must be exactly twice as
  // wide. Rounding widths to whole units at each size would break this.
  EXPECT_DOUBLE_EQ(Font::systemFontOfSize(40)->widthOfText("Alarm"), 2 * w1);
  EXPECT_GT(Font::boldSystemFontOfSize(20)->widthOfText("Alarm"), w1);
}

TEST(UiFontTest, WrappingBreaksAtWordsAndTruncatesTheLastLine) {
  auto f = Font::systemFontOfSize(17);
  double w = f->widthOfText("wake up with");
  // Both wrapping modes break between words; a word is broken only when it alone is wider
  // than the line.
  for (LineBreakMode mode : {LineBreakMode::WordWrap, LineBreakMode::CharacterWrap}) {
    SCOPED_TRACE(int(mode));
    auto lines = f->wrapLines("wake up with the radio", w + 1, mode, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"wake up with", "the radio"}));
    // This width has room for "fl" of "flip", so a wrap by characters would put those two letters
    // on the first line. The expected break before "flip" shows that CharacterWrap keeps the word
    // whole too.
    double partWord = f->widthOfText("Analog clock with a fl") + 0.5;
    EXPECT_EQ(f->wrapLines("Analog clock with a flip calendar", partWord, mode, 0),
              (std::vector<std::string>{"Analog clock with a", "flip calendar"}));
    // Room for five letters and half a unit more, so the single long word has to be broken. The
    // loop below checks that each piece fits, and the joined pieces show that no letter is lost or
    // repeated at a break.
    double narrow = f->widthOfText("abcde") + 0.5;
    auto longWord = f->wrapLines("abcdefghijklmnop", narrow, mode, 0);
    EXPECT_EQ(longWord.front(), "abcde");
    std::string joined;
    for (auto &l : longWord) {
      EXPECT_LE(f->widthOfText(l), narrow);
      joined += l;
    }
    EXPECT_EQ(joined, "abcdefghijklmnop");
  }
  // The last argument limits the number of lines. With 0, as above, the same text at the same
  // width takes two lines; with 1 the rest is cut off, and the shortened line including its mark
  // must still fit the width.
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
  // The text is too wide for 60 points at size 17, as the cut line above shows. With shrinking on,
  // the layout picks a smaller font but does not go below the minimum of 8. The layout carries its
  // own font, so read the size from there.
  l->setAdjustsFontSizeToFitWidth(true);
  l->setMinimumFontSize(8);
  lay = l->textLayout();
  EXPECT_LT(lay.font->pointSize(), 17);
  EXPECT_GE(lay.font->pointSize(), 8);
  l->setNumberOfLines(0);
  l->setFrame(rectMake(0, 0, 80, 200));
  EXPECT_GT(l->textLayout().lines.size(), 1u);
}

// A data source and delegate over sections of texts. What it answers is set per test: whether
// rows may be deleted by a swipe (it implements the commit), moved (it implements the move), and
// which rows are fixed (cannot be edited).
class Rows : public Object, public TableViewDataSource, public TableViewDelegate {
public:
  // Starts with one empty section because items() refers to sections[0]; a test that replaces the
  // sections must leave at least one. Adding a section can move the vectors in memory, so call
  // items() again afterwards instead of keeping its reference.
  std::vector<std::vector<std::string>> sections{{}};
  std::vector<IndexPath> selected;
  std::vector<std::pair<IndexPath, IndexPath>> moves;
  std::vector<IndexPath> fixedRows;
  bool answersCommit = true, answersMove = false;
  bool deleteOnlyWhileEditing = false;
  // Counts only the cells built new, not those taken from the reuse queue, so an unchanged count
  // after scrolling proves reuse.
  int made = 0;
  std::vector<std::string> &items() { return sections[0]; }

  // Only the commit and move selectors are ever reported, each behind its own switch. The other
  // methods overridden here are not reported, yet the table still has to ask them: the swipe test
  // relies on the answer about fixed rows.
  bool respondsToSelector(const std::string &sel) const override {
    return (answersCommit && sel == "tableView:commitEditingStyle:forRowAtIndexPath:") ||
           (answersMove && sel == "tableView:moveRowAtIndexPath:toIndexPath:");
  }
  long numberOfSectionsInTableView(const Ref<TableView> &) override { return long(sections.size()); }
  long tableView_numberOfRowsInSection(const Ref<TableView> &, long s) override {
    return long(sections[size_t(s)].size());
  }
  // A queued cell is used first, and a new one is made only when the queue gives null. The text is
  // set in both cases, because a reused cell still holds the text of the row it showed before.
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &t, const IndexPath &ip) override {
    auto cell = t->dequeueReusableCellWithIdentifier("row");
    if (!cell) {
      ++made;
      cell = make<TableViewCell>();
      cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "row");
    }
    cell->textLabel()->setText(sections[size_t(ip.section)][size_t(ip.row)]);
    return cell;
  }
  bool tableView_canEditRowAtIndexPath(const Ref<TableView> &, const IndexPath &ip) override {
    return std::find(fixedRows.begin(), fixedRows.end(), ip) == fixedRows.end();
  }
  // With deleteOnlyWhileEditing set, the answer depends on the table's state at the moment it
  // asks: None in normal use, Delete once editing is on. This is how a test rules out the swipe
  // while the commit is still answered.
  TableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(const Ref<TableView> &t,
                                                                    const IndexPath &) override {
    return deleteOnlyWhileEditing && !t->isEditing() ? TableViewCellEditingStyle::None
                                                     : TableViewCellEditingStyle::Delete;
  }
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &, const IndexPath &ip) override {
    selected.push_back(ip);
  }
  // The data must shrink before the table is told, because the table compares its old count and
  // the reported change with what the data source says now. From 30 rows, the erase leaves 29,
  // which matches 30 - 1; in the other order the check would find 30 and throw.
  void tableView_commitEditingStyle_forRowAtIndexPath(const Ref<TableView> &t, TableViewCellEditingStyle,
                                                      const IndexPath &ip) override {
    auto &rows = sections[size_t(ip.section)];
    rows.erase(rows.begin() + ip.row);
    t->deleteRowsAtIndexPaths_withRowAnimation({ip}, TableViewRowAnimation::Fade);
  }
  void tableView_moveRowAtIndexPath_toIndexPath(const Ref<TableView> &, const IndexPath &from,
                                                const IndexPath &to) override {
    moves.emplace_back(from, to);
    // The text is copied before the erase destroys it, and the target row counts places after the
    // removal. Moving {0, 1} to {0, 3} in five rows first leaves 0, 2, 3, 4, and inserting at 3
    // then gives 0, 2, 3, 1, 4.
    std::string item = sections[size_t(from.section)][size_t(from.row)];
    auto &src = sections[size_t(from.section)];
    src.erase(src.begin() + from.row);
    auto &dst = sections[size_t(to.section)];
    dst.insert(dst.begin() + to.row, item);
  }
};

// Gives each test a plain table of 30 rows in one section, already laid out in the window. The
// data is filled before the table is made, so the first layout sees all the rows.
class UiTableTest : public ui_test::WindowFixture {
protected:
  void SetUp() override {
    WindowFixture::SetUp();
    rows = make<Rows>();
    for (int i = 0; i < 30; ++i)
      rows->items().push_back("Station " + std::to_string(i));
    table = makeTable(TableViewStyle::Plain);
  }
  // Takes the old table out of the window so that it cannot lie under the new one and receive
  // touches. It uses whatever rows holds at the time, so a test with its own data source must
  // assign rows first, and must store the result in table itself. The layout at the end creates
  // the cells, so cell() works right away.
  Ref<TableView> makeTable(TableViewStyle style) {
    if (table)
      table->removeFromSuperview();
    auto t = make<TableView>();
    t->initWithFrame_style(rectMake(0, 0, 320, 440), style);
    t->setDataSource(rows);
    t->setDelegate(rows);
    window->addSubview(t);
    window->layoutTree();
    return t;
  }
  // Takes the row first and the section second, the reverse of IndexPath. The result is null for a
  // row that is out of view, so check it before use where the table may have scrolled.
  Ref<TableViewCell> cell(long row, long section = 0) { return table->cellForRowAtIndexPath({section, row}); }
  Ref<Rows> rows;
  Ref<TableView> table;
};

TEST_F(UiTableTest, CellsAreMadeForRowsInViewAndReusedAsItScrolls) {
  EXPECT_EQ(table->visibleCells().size(), 10u); // 440 / 44
  EXPECT_EQ(table->contentSize().height, 30 * 44);
  EXPECT_EQ(cell(3)->textLabel()->text(), "Station 3");
  EXPECT_EQ(cell(20), nullptr);
  int before = rows->made;
  // Moving the offset (as a drag or the wheel does) brings the rows in view at once.
  table->setContentOffset({0, 44 * 20});
  ASSERT_NE(cell(20), nullptr);
  EXPECT_EQ(cell(20)->textLabel()->text(), "Station 20");
  EXPECT_EQ(cell(3), nullptr);
  EXPECT_EQ(rows->made, before); // the scrolled-out cells came back
  // The wheel scrolls the table under the pointer, within its content.
  EXPECT_TRUE(window->sendScrollWheel({160, 200}, 0, 44 * 5));
  // A positive wheel amount moves back towards the top: 20 rows less 5 is 15. The next one asks
  // for 100 rows down but stops at 1320 - 440 = 880, and once there a further push returns false
  // because nothing moves.
  EXPECT_EQ(table->contentOffset().y, 44 * 15);
  EXPECT_EQ(ui_test::visibleRowTexts(table).front(), "Station 15");
  EXPECT_TRUE(window->sendScrollWheel({160, 200}, 0, -44 * 100));
  EXPECT_EQ(table->contentOffset().y, 30 * 44 - 440);
  EXPECT_FALSE(window->sendScrollWheel({160, 200}, 0, -10)); // at the end already
  EXPECT_FALSE(window->sendScrollWheel({160, 460}, 0, 10));  // outside the table
}

TEST_F(UiTableTest, TapSelectsAndEditingDeletesThroughTheDataSource) {
  window->tap({160, 44 * 2 + 20});
  ASSERT_EQ(rows->selected.size(), 1u);
  EXPECT_EQ(rows->selected[0], (IndexPath{0, 2}));
  EXPECT_TRUE(cell(2)->isSelected());
  table->deselectRowAtIndexPath_animated({0, 2}, true);
  EXPECT_TRUE(table->indexPathForSelectedRow().isNone());

  table->setEditing_animated(true, true);
  // Deleting takes two steps. The delete control changes no data and only brings up the
  // confirmation button; tapping that button calls the commit in Rows, which erases the item and
  // tells the table. Row 1 then shows "Station 2", the old row 2.
  ASSERT_NE(cell(1)->deleteControl(), nullptr);
  EXPECT_EQ(cell(1)->reorderControl(), nullptr); // the data source does not move rows
  ui_test::tap(cell(1)->deleteControl());
  auto del = cell(1)->deleteConfirmationButton();
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->currentTitle(), "Delete");
  ui_test::tap(del);
  EXPECT_EQ(rows->items().size(), 29u);
  EXPECT_EQ(table->numberOfRowsInSection(0), 29);
  EXPECT_EQ(cell(1)->textLabel()->text(), "Station 2");
}

TEST_F(UiTableTest, SelectionStyleNoneStillSelectsWithoutTheSelectedLook) {
  auto c = cell(4);
  c->setSelectionStyle(TableViewCellSelectionStyle::None);
  // Taken before any tap, and also used as the resting colour of cell 5 further down, so the test
  // relies on both cells starting with the same background.
  Color before = c->backgroundColor();
  ui_test::tap(c);
  ASSERT_EQ(rows->selected.size(), 1u);
  EXPECT_EQ(rows->selected[0], (IndexPath{0, 4}));
  EXPECT_EQ(c->backgroundColor(), before);
  EXPECT_FALSE(c->textLabel()->isHighlighted());
  // The gray style lights the row while it is selected, and gives its colour back after.
  auto g = cell(5);
  g->setSelectionStyle(TableViewCellSelectionStyle::Gray);
  ui_test::tap(g);
  EXPECT_NE(g->backgroundColor(), before);
  table->deselectRowAtIndexPath_animated({0, 5}, false);
  EXPECT_EQ(g->backgroundColor(), before);
}

// Each case changes the data source, then tells the table; the table checks the two agree.
TEST_F(UiTableTest, UpdatesAreCheckedAgainstTheDataSourcesCounts) {
  // The fault is a part of the message to look for, not the whole text of the exception. An empty
  // one means that no TableViewUpdateError may be thrown.
  struct Case {
    const char *name;
    std::function<void(Rows &, TableView &)> change;
    const char *fault; // "" when the update adds up
  } cases[] = {
      {"insert a row",
       [](Rows &r, TableView &t) {
         r.items().insert(r.items().begin() + 2, "New");
         t.insertRowsAtIndexPaths_withRowAnimation({{0, 2}}, TableViewRowAnimation::Fade);
       },
       ""},
      {"delete two rows",
       [](Rows &r, TableView &t) {
         r.items().erase(r.items().begin(), r.items().begin() + 2);
         t.deleteRowsAtIndexPaths_withRowAnimation({{0, 0}, {0, 1}}, TableViewRowAnimation::Fade);
       },
       ""},
      {"delete told, row added",
       [](Rows &r, TableView &t) {
         // The table expects 30 - 1 = 29 rows but the data source now has 31, so the counts
         // disagree even though row 0 is a valid row to delete.
         r.items().push_back("Extra");
         t.deleteRowsAtIndexPaths_withRowAnimation({{0, 0}}, TableViewRowAnimation::Fade);
       },
       "invalid number of rows in section 0"},
      {"data changed, nothing told",
       [](Rows &r, TableView &t) {
         r.items().pop_back();
         // An empty block still ends with the check: the table knows 30 rows, was told of no
         // change, and finds 29.
         t.beginUpdates();
         t.endUpdates();
       },
       "invalid number of rows in section 0"},
      {"delete a row that was not there",
       [](Rows &r, TableView &t) {
         // The count is made to agree, 30 - 1 = 29, so that only the index is wrong: the last row
         // before the update is 29.
         r.items().pop_back();
         t.deleteRowsAtIndexPaths_withRowAnimation({{0, 30}}, TableViewRowAnimation::Fade);
       },
       "attempt to delete row 30 from section 0"},
      {"insert past the end",
       [](Rows &r, TableView &t) {
         // Again the count agrees, 30 + 1 = 31, but the highest row after the insert is 30, so 32
         // lies outside.
         r.items().push_back("Extra");
         t.insertRowsAtIndexPaths_withRowAnimation({{0, 32}}, TableViewRowAnimation::Fade);
       },
       "attempt to insert row 32 into section 0"},
      {"insert a section",
       [](Rows &r, TableView &t) {
         // The new section goes in front, so the 30 stations move to section 1 and items() now
         // means the new one. Its two rows need no inserts of their own; the section insert covers
         // them.
         r.sections.insert(r.sections.begin(), std::vector<std::string>{"a", "b"});
         t.insertSections_withRowAnimation({0}, TableViewRowAnimation::Fade);
       },
       ""},
      {"section added, not told",
       [](Rows &r, TableView &t) {
         r.sections.push_back({"a"});
         t.insertRowsAtIndexPaths_withRowAnimation({}, TableViewRowAnimation::Fade);
       },
       "invalid number of sections"},
      {"move a row into a new section in one block",
       [](Rows &r, TableView &t) {
         // The first text is copied into the new section before it is erased from the old one. The
         // two calls to the table need the block around them: checked alone, the section insert
         // would find 29 rows in section 0 where 30 were known. Only at endUpdates do both changes
         // add up.
         r.sections.push_back({r.items().front()});
         r.items().erase(r.items().begin());
         t.beginUpdates();
         t.insertSections_withRowAnimation({1}, TableViewRowAnimation::Fade);
         t.deleteRowsAtIndexPaths_withRowAnimation({{0, 0}}, TableViewRowAnimation::Fade);
         t.endUpdates();
       },
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same 30 rows, and the reload makes the table drop the counts left
    // by the case before, including one that threw.
    rows->sections = {{}};
    for (int i = 0; i < 30; ++i)
      rows->items().push_back("Station " + std::to_string(i));
    table->reloadData();
    std::string fault;
    try {
      c.change(*rows, *table);
    } catch (const TableViewUpdateError &e) {
      fault = e.what();
    }
    if (*c.fault)
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    else
      EXPECT_EQ(fault, "");
    // Either way the table shows what the data source holds.
    ASSERT_EQ(table->numberOfSections(), long(rows->sections.size()));
    for (size_t s = 0; s < rows->sections.size(); ++s)
      EXPECT_EQ(table->numberOfRowsInSection(long(s)), long(rows->sections[s].size()));
    EXPECT_EQ(cell(0)->textLabel()->text(), rows->sections[0][0]);
  }
}

TEST_F(UiTableTest, TheSelectedRowFollowsRowsDeletedAboveIt) {
  table->selectRowAtIndexPath_animated_scrollPosition({0, 5}, false, TableViewScrollPosition::None);
  rows->items().erase(rows->items().begin() + 1);
  table->deleteRowsAtIndexPaths_withRowAnimation({{0, 1}}, TableViewRowAnimation::Fade);
  // The selection belongs to the row, not to its number: with row 1 gone, the selected row 5
  // becomes row 4. When that row itself is deleted below, the selection is cleared and does not
  // pass to the row that takes its place.
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 4}));
  EXPECT_TRUE(cell(4)->isSelected());
  rows->items().erase(rows->items().begin() + 4);
  table->deleteRowsAtIndexPaths_withRowAnimation({{0, 4}}, TableViewRowAnimation::Fade);
  EXPECT_TRUE(table->indexPathForSelectedRow().isNone());
}

TEST_F(UiTableTest, SwipeAcrossARowOffersDeleteWhereTheDataSourceAllowsIt) {
  rows->fixedRows = {{0, 0}, {0, 1}}; // like the fixed rows above a list of songs
  // A fixed row: the swipe does nothing.
  ui_test::drag(cell(1), -120, 0);
  EXPECT_EQ(cell(1)->deleteConfirmationButton(), nullptr);
  // A song row: "Delete" appears; a tap on it deletes exactly that row.
  ui_test::drag(cell(3), -120, 0);
  auto del = cell(3)->deleteConfirmationButton();
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(table->contentOffset().y, 0); // the swipe did not scroll
  // The content has to make room for the button, so it ends up narrower than the 320 of the table
  // less the button's width.
  EXPECT_LT(cell(3)->contentView()->frame().width(), 320 - del->frame().width());
  ui_test::tap(del);
  EXPECT_EQ(rows->items().size(), 29u);
  EXPECT_EQ(cell(3)->textLabel()->text(), "Station 4");
  EXPECT_TRUE(rows->selected.empty());
  // A tap elsewhere only puts a shown "Delete" away.
  ui_test::drag(cell(5), 120, 0);
  // A swipe to the right brings up the button just as the one to the left did.
  ASSERT_NE(cell(5)->deleteConfirmationButton(), nullptr);
  ui_test::tap(cell(8));
  EXPECT_EQ(cell(5)->deleteConfirmationButton(), nullptr);
  EXPECT_TRUE(rows->selected.empty());
  // A vertical drag scrolls.
  ui_test::drag(cell(5), 0, -100);
  EXPECT_EQ(table->contentOffset().y, 100);
  // No swipe where the data source does not commit deletes, or deletes only while editing.
  for (auto setup :
       {+[](Rows &r) { r.answersCommit = false; }, +[](Rows &r) { r.deleteOnlyWhileEditing = true; }}) {
    rows->answersCommit = true;
    rows->deleteOnlyWhileEditing = false;
    // The unary plus on the two lambdas turns them into plain function pointers. Without it each
    // would have its own type and the list in the loop could not be formed. Both switches are
    // reset first so that each turn tests one reason alone.
    setup(*rows);
    table->reloadData();
    // Picked by its place in view because the table has been scrolled. The third visible cell lies
    // beyond fixed rows 0 and 1, which would refuse the swipe for another reason.
    auto c = table->visibleCells()[2];
    ui_test::drag(c, -120, 0);
    EXPECT_EQ(c->deleteConfirmationButton(), nullptr);
  }
}

TEST_F(UiTableTest, TheReorderControlMovesARowWhereItIsLetGo) {
  rows->answersMove = true;
  rows->sections.push_back({"Other 0", "Other 1"});
  // Five rows here and two in the next section take 7 * 44 = 308 of the 440 points, so all the
  // drags below stay in view without scrolling.
  rows->items().resize(5);
  table->setEditing_animated(true, false);
  auto grip = cell(1)->reorderControl();
  ASSERT_NE(grip, nullptr);
  // Down two rows within the section.
  ui_test::drag(grip, 0, 88);
  ASSERT_EQ(rows->moves.size(), 1u);
  EXPECT_EQ(rows->moves[0], std::make_pair(IndexPath{0, 1}, IndexPath{0, 3}));
  EXPECT_EQ(ui_test::visibleRowTexts(table),
            (std::vector<std::string>{"Station 0", "Station 2", "Station 3", "Station 1", "Station 4",
                                      "Other 0", "Other 1"}));
  // Let go where it was: no move.
  ui_test::drag(cell(2)->reorderControl(), 0, 10);
  EXPECT_EQ(rows->moves.size(), 1u);
  // The cell followed the finger by 10 points, so it must be put back exactly on its row's rect
  // even though no move was reported.
  EXPECT_EQ(cell(2)->frame(), table->rectForRowAtIndexPath({0, 2}));
  // Into the next section, below its last row.
  ui_test::drag(cell(0)->reorderControl(), 0, 44 * 8);
  ASSERT_EQ(rows->moves.size(), 2u);
  // Row 2 is one past the last row of a section that held two, which means the row is added at its
  // end. The counts go from 5 and 2 to 4 and 3.
  EXPECT_EQ(rows->moves[1], std::make_pair(IndexPath{0, 0}, IndexPath{1, 2}));
  EXPECT_EQ(table->numberOfRowsInSection(0), 4);
  EXPECT_EQ(table->numberOfRowsInSection(1), 3);
  // The grip is a control: dragging it does not scroll the table.
  EXPECT_EQ(table->contentOffset().y, 0);
  // Leaving editing takes the grips away.
  table->setEditing_animated(false, false);
  EXPECT_EQ(cell(0)->reorderControl(), nullptr);
}

// The width a subclass's own views have: what the accessory and the editing controls leave.
TEST_F(UiTableTest, AccessoryAndEditingControlsNarrowTheContentView) {
  table = makeTable(TableViewStyle::Grouped);
  rows->answersMove = true;
  // The table was laid out while answersMove was still false, so it is reloaded to ask the data
  // source again.
  table->reloadData();
  auto arrow = make<View>();
  arrow->initWithFrame(rectMake(0, 0, 9, 13));
  auto c = cell(0);
  double full = c->bounds().width();
  EXPECT_EQ(full, 300); // grouped rows are inset 10 on each side
  EXPECT_EQ(c->contentView()->frame().width(), full);
  c->setAccessoryView(arrow);
  c->layoutIfNeeded();
  double withArrow = c->contentView()->frame().width();
  // The content gives up more than the arrow's own 9 points, as there is a margin too, but no more
  // than 40: of 300 points, between 260 and 291 remain.
  EXPECT_LT(withArrow, full - 9);
  EXPECT_GE(withArrow, full - 40);
  EXPECT_LE(c->contentView()->frame().maxX(), arrow->frame().minX());
  table->setEditing_animated(true, false);
  // Fetched again after the change to editing, so the test does not depend on the table keeping
  // the same cell object for the row.
  c = cell(0);
  c->layoutIfNeeded();
  ASSERT_NE(c->deleteControl(), nullptr);
  ASSERT_NE(c->reorderControl(), nullptr);
  EXPECT_GE(c->contentView()->frame().minX(), c->deleteControl()->frame().maxX());
  EXPECT_LE(c->contentView()->frame().maxX(), c->reorderControl()->frame().minX());
  // Without indentation the content starts at the left edge again.
  c->setShouldIndentWhileEditing(false);
  c->layoutIfNeeded();
  EXPECT_EQ(c->contentView()->frame().minX(), 0);
}

TEST_F(UiTableTest, SectionsLayOutHeadersFootersAndRowsFromTheirHeights) {
  class Heights : public Rows {
  public:
    double tableView_heightForHeaderInSection(const Ref<TableView> &, long s) override {
      return s == 0 ? 40 : 0;
    }
    double tableView_heightForFooterInSection(const Ref<TableView> &, long) override { return 20; }
    double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &ip) override {
      return ip.row == 0 ? 60 : 44;
    }
    Ref<View> tableView_viewForHeaderInSection(const Ref<TableView> &, long s) override {
      auto v = make<View>();
      v->initWithFrame(Rect{});
      v->setTag(100 + s);
      return v;
    }
  };
  auto h = make<Heights>();
  h->sections = {{"a", "b"}, {"c"}};
  rows = h;
  table = makeTable(TableViewStyle::Grouped);
  // Heights add up from the top: header 0 to 40, rows 40 to 100 and 100 to 144, footer 144 to 164.
  // Section 1 has no header, so its row starts at 164 and ends at 224, and its footer brings the
  // content to 244. Headers span the full 320, while grouped rows are inset by 10.
  EXPECT_EQ(table->rectForHeaderInSection(0), rectMake(0, 0, 320, 40));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}), rectMake(10, 40, 300, 60));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), rectMake(10, 100, 300, 44));
  EXPECT_EQ(table->rectForSection(0), rectMake(0, 0, 320, 40 + 60 + 44 + 20));
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), rectMake(10, 164, 300, 60));
  EXPECT_EQ(table->contentSize().height, 164 + 60 + 20);
  EXPECT_NE(table->viewWithTag(100), nullptr);
  EXPECT_EQ(table->viewWithTag(101), nullptr); // height 0: not shown
  EXPECT_EQ(table->indexPathForRowAtPoint({20, 170}), (IndexPath{1, 0}));
  EXPECT_TRUE(table->indexPathForRowAtPoint({20, 150}).isNone()); // a footer
}

TEST_F(UiTableTest, TheRowsInViewAndUnderAPointAreTheOnesTheirRectsPlaceThere) {
  // Rows of many heights, empty ones among them (a height of none or below zero is empty), in
  // three sections: at each offset the cells are those of the rows whose rects cross the view,
  // and a point finds the row whose rect holds it.
  class Heights : public Rows {
  public:
    double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &ip) override {
      // The cycle starts three places further on in each section, so the first rows are 44, 1 and
      // 200 high. Row {0, 4} gets -5, which must count as height 0 and not pull the rows after it
      // upwards.
      const double cycle[] = {44, 0, 90, 1, -5, 44, 200, 0, 0, 30};
      return cycle[size_t(ip.section * 3 + ip.row) % std::size(cycle)];
    }
  };
  auto h = make<Heights>();
  h->sections.assign(3, {});
  for (auto &section : h->sections)
    for (int i = 0; i < 40; ++i)
      section.push_back("Row " + std::to_string(i));
  rows = h;
  table = makeTable(TableViewStyle::Plain);
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 4}).height(), 0);
  double end = table->contentSize().height - table->bounds().height();
  // The offsets sit on and around row edges: row 0 ends at 44, row 2 runs from 44 to 134 and the
  // one-point row 3 from 134 to 135. The last value is the furthest the table can scroll.
  for (double y : {0.0, 43.0, 44.0, 44.5, 134.0, 135.0, 300.0, 1111.0, 2000.0, end}) {
    SCOPED_TRACE(y);
    table->setContentOffset({0, y});
    Rect view = table->bounds();
    std::vector<IndexPath> expected;
    for (long s = 0; s < 3; ++s)
      for (long r = 0; r < 40; ++r) {
        Rect f = table->rectForRowAtIndexPath({s, r});
        // The comparisons are strict, so a row that only touches an edge of the view is not in it:
        // at offset 44, row 0 ends exactly at the top and is left out.
        if (f.height() > 0 && f.maxY() > view.minY() && f.minY() < view.maxY())
          expected.push_back({s, r});
      }
    EXPECT_EQ(table->indexPathsForVisibleRows(), expected);
    for (double py : {view.minY(), view.minY() + 0.5, view.midY(), view.maxY() - 0.5}) {
      IndexPath at = IndexPath::none();
      for (const IndexPath &ip : expected)
        if (Rect f = table->rectForRowAtIndexPath(ip); py >= f.minY() && py < f.maxY())
          at = ip;
      EXPECT_EQ(table->indexPathForRowAtPoint({100, py}), at) << py;
    }
  }
}

TEST_F(UiTableTest, ASliderInARowKeepsItsDragWhileButtonsAndTheRowScroll) {
  auto slider = make<Slider>();
  slider->initWithFrame(rectMake(190, 10, 100, 30));
  cell(1)->contentView()->addSubview(slider);
  int changes = 0;
  slider->addTarget(
      nullptr, "changed:", [&](const Ref<Object> &) { ++changes; }, ControlEventValueChanged);
  window->layoutTree();
  // The drag also goes 12 points down, and the table must not take that part as scrolling, so its
  // offset stays 0.
  ui_test::drag(slider, 40, 12);
  EXPECT_GT(slider->value(), 0.2);
  EXPECT_GT(changes, 0);
  EXPECT_EQ(table->contentOffset().y, 0);
  ui_test::drag(cell(1)->textLabel(), 0, -60);
  EXPECT_EQ(table->contentOffset().y, 60);
  // A button gives a drag to the table (a list of pictures that are buttons still scrolls);
  // its touch is cancelled, so it does not act.
  auto star = Button::buttonWithType(ButtonType::Custom);
  star->setFrame(rectMake(250, 6, 30, 30));
  int presses = 0;
  star->addTarget(
      nullptr, "star:", [&](const Ref<Object> &) { ++presses; }, ControlEventTouchUpInside);
  cell(3)->contentView()->addSubview(star);
  ui_test::drag(star, 0, -40);
  // The 60 points scrolled before and the 40 of this drag make 100, so the whole drag reached the
  // table although it began on the button. The tap that follows shows that the cancelled touch
  // leaves the button working.
  EXPECT_EQ(table->contentOffset().y, 100);
  EXPECT_EQ(presses, 0);
  ui_test::tap(star);
  EXPECT_EQ(presses, 1);
}

} // namespace
