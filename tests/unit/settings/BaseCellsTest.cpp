// The base cells of the settings tables in a grouped table in the window, driven by taps and
// drags as a person uses them.
#include "SettingsTestKit.h"

#include "Classes/settings/AlarmBaseViewController.h"
#include "Classes/settings/AlarmSetListCell.h"
#include "Classes/settings/AlarmSetSuffleCell.h"
#include "Classes/settings/ImageBaseCell.h"
#include "Classes/settings/OnOffBaseCell.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Classes/settings/SliderBaseCell.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/SearchBar.h"
#include "Platform/ui/Slider.h"

#include <utility>

namespace {

// Puts the settings cells into a table in a window and checks what taps and drags do to them, how
// they lay themselves out and whom they tell. Events stands in as the delegate and keeps each kind
// of call in its own list, so a test can show that a user's action was reported once and that a
// value set from data was not reported at all. Cells get their texts, states and delegates first,
// then go into the table, and are touched last. The final tests cover the search bar's default
// picture and the base class of the sub-screens.
struct Events : Object, OnOffBaseCellDelegate, AlarmSetSuffleCellDelegate, SliderBaseCellDataDelegate {
  std::vector<std::pair<IndexPath, bool>> switches;
  std::vector<bool> shuffles;
  std::vector<float> values;
  void onOffBaseCellButtonClickWithIndexPath_withState(const IndexPath &ip, bool state) override {
    switches.push_back({ip, state});
  }
  // Keeps the button's state at the moment of the call, so the recorded values also show that the
  // flip comes before the delegate is told.
  void alarmSetShuffleCellButtonEvent(const Ref<Button> &b) override { shuffles.push_back(b->isSelected()); }
  void sliderBaseCellChangedData(float v) override { values.push_back(v); }
};

// The cell reports the index path given here, not one looked up in the table, so row has to match
// the place the cell gets in tableWith().
Ref<OnOffBaseCell> onOffCell(const std::string &title, long row) {
  auto c = make<OnOffBaseCell>();
  c->initAlarmSetWithStyle_reuseIdentifier(TableViewCellStyle::Default, "onOffCellIdentifier");
  c->makeUpTitleLabel_withIndexPath(title, IndexPath::indexPathForRow_inSection(row, 0));
  return c;
}

class BaseCellsTest : public SettingsViewFixture {};

TEST_F(BaseCellsTest, SwitchTapFlipsAndTellsTheDelegateWhileStatesFromDataTellNobody) {
  auto events = make<Events>();
  auto told = onOffCell("Vibration", 1), alone = onOffCell("Volume fix", 2);
  told->setEventDelegate(events);
  tableWith({onOffCell("Name", 0), told, alone});

  told->makeUpOnOffButtonState(true);
  // Setting the same state twice must leave the switch on: the call sets a state and does not
  // toggle it.
  told->makeUpOnOffButtonState(true);
  EXPECT_TRUE(events->switches.empty()) << "a state set from the data reached the delegate";

  ui_test::tap(told->onOffButton());
  ui_test::tap(told->onOffButton());
  ASSERT_EQ(events->switches.size(), 2u);
  EXPECT_EQ(events->switches[0].first, IndexPath::indexPathForRow_inSection(1, 0));
  // The switch started on, so the first tap reports false and the second true.
  EXPECT_FALSE(events->switches[0].second);
  EXPECT_TRUE(events->switches[1].second);
  EXPECT_TRUE(told->onOffButton()->isSelected());

  // Without a delegate the switch just flips.
  ui_test::tap(alone->onOffButton());
  EXPECT_TRUE(alone->onOffButton()->isSelected());
  EXPECT_EQ(events->switches.size(), 2u);
}

TEST_F(BaseCellsTest, ShuffleSwitchTellsOnlyItsShuffleDelegate) {
  auto events = make<Events>();
  auto cell = make<AlarmSetSuffleCell>();
  cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "iPodShuffleCellIdentifier");
  cell->makeUpTitleLabel("Shuffle");
  cell->setEventDelegate(events);
  // The same object is set as both delegates, so an empty switches list proves that the shuffle
  // cell does not use the general one.
  cell->setShuffleDelegate(events);
  tableWith({cell});

  ui_test::tap(cell->onOffButton());
  ui_test::tap(cell->onOffButton());
  // The switch starts off, hence on first and off second.
  EXPECT_EQ(events->shuffles, (std::vector<bool>{true, false}));
  EXPECT_TRUE(events->switches.empty());
}

TEST_F(BaseCellsTest, LayoutKeepsTheControlsAtTheRightOfWhatTheContentLeaves) {
  std::string longTitle = "Shake the phone many times to switch the alarm off";
  auto onOff = onOffCell(longTitle, 0);
  auto slider = make<SliderBaseCell>();
  slider->initAlarmSlider_reuseIdentifier(TableViewCellStyle::Default, "SliderCellIdentifier");
  slider->makeUpTitleLabel("Volume");
  auto song = make<AlarmSetListCell>();
  song->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "iPodCellIdentifier");
  song->makeUpBaseTextLabel_isEditOn("A song with a long title", false);
  auto add = make<ImageBaseCell>();
  add->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "addTextCellIdentifier");
  add->makeUpBaseImageView("images/common/icon_4.png");
  add->makeUpBaseTextLabel("Add alarm");
  tableWith({onOff, slider, song, add});

  double content = onOff->contentView()->bounds().width();
  // Guards the sums below: in a cell that was not laid out the offsets would say nothing.
  ASSERT_GT(content, 250);
  Rect sw = onOff->onOffButton()->frame();
  // With a content 300 wide and a switch 80 wide, the switch starts at 300 - 80 - 10 = 210 and the
  // title gets 300 - 80 - 20 = 200.
  EXPECT_DOUBLE_EQ(sw.x(), content - sw.width() - 10);
  EXPECT_DOUBLE_EQ(onOff->titleLabel()->frame().width(), content - sw.width() - 20);
  // The size is read from the laid-out text, where shrinking to fit has already happened. The long
  // title must have shrunk below 16, but not under 13.
  double used = onOff->titleLabel()->textLayout().font->pointSize();
  EXPECT_LT(used, 16) << "a long title keeps its full size";
  EXPECT_GE(used, 13);

  Rect sl = slider->slider()->frame();
  EXPECT_DOUBLE_EQ(sl.x(), slider->contentView()->bounds().width() - sl.width() - 10);
  EXPECT_DOUBLE_EQ(song->baseTextLabel()->frame().width(), song->contentView()->bounds().width() - 20);
  // The picture ends at 5 + 30 = 35, so the text starts 5 points after it.
  EXPECT_EQ(add->baseTextLabel()->frame().x(), 40);
  EXPECT_EQ(add->baseImgView()->frame(), rectMake(5, 7, 30, 30));
  EXPECT_TRUE(add->accessoryView()) << "the add row has no arrow";
}

TEST_F(BaseCellsTest, SongRowNarrowsForTheReorderGripWhileTheListEdits) {
  // A table offers the reorder grip when its data source answers for the move selector. Answering
  // is enough here, as no row is actually moved; other selectors go on to GivenCells.
  struct Movable : GivenCells {
    bool respondsToSelector(const std::string &s) const override {
      return s == "tableView:moveRowAtIndexPath:toIndexPath:" || GivenCells::respondsToSelector(s);
    }
  };
  auto song = make<AlarmSetListCell>();
  song->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "iPodEditCellIdentifier");
  song->makeUpBaseTextLabel_isEditOn("A song", true);
  // Outside a table there is no content width to go by yet, and the editing label has a fixed
  // width of 220. Layout inside the table replaces it below.
  EXPECT_DOUBLE_EQ(song->baseTextLabel()->frame().width(), 220);
  auto movable = make<Movable>();
  movable->cells = {song};
  auto table = make<TableView>();
  table->initWithFrame_style(rectMake(0, 0, 320, 416), TableViewStyle::Grouped);
  table->setDataSource(movable);
  window->addSubview(table);
  table->reloadData();
  // Editing is switched on without animation and followed by a layout pass, so the frames checked
  // next are the final ones.
  table->setEditing_animated(true, false);
  window->layoutTree();

  ASSERT_TRUE(song->reorderControl()) << "the song row shows no grip while editing";
  EXPECT_FALSE(song->shouldIndentWhileEditing());
  // While editing, the label gives up 30 points, against the 20 of the same cell when the list is
  // not being edited.
  EXPECT_DOUBLE_EQ(song->baseTextLabel()->frame().width(), song->contentView()->bounds().width() - 30);
}

TEST_F(BaseCellsTest, SliderValueFromDataIsSilentAndADragReportsEachChange) {
  auto events = make<Events>();
  auto cell = make<SliderBaseCell>();
  cell->initAlarmSlider_reuseIdentifier(TableViewCellStyle::Default, "SliderCellIdentifier");
  cell->setDataDelegate(events);
  cell->makeUpTitleLabel_sliderValue("Volume", Value(0.2));
  tableWith({cell});
  // The tolerance is tight enough to notice a detour through float, which would shift 0.2 by about
  // 3e-9.
  EXPECT_NEAR(cell->slider()->value(), 0.2, 1e-9);
  EXPECT_TRUE(events->values.empty());

  auto thumb = cell->slider();
  // The knob's place is worked out from the slider's own geometry and turned into window
  // coordinates, since a touch that begins beside the knob might not start a drag.
  Rect track = thumb->trackRectForBounds(thumb->bounds());
  Rect knob = thumb->thumbRectForBounds_trackRect_value(thumb->bounds(), track, thumb->value());
  Point start = thumb->convertPoint_toView(knob.center(), nullptr);
  window->sendTouch(start, TouchPhase::Began);
  for (int i = 1; i <= 4; ++i)
    window->sendTouch({start.x + 10.0 * i, start.y}, TouchPhase::Moved);
  window->sendTouch({start.x + 40, start.y}, TouchPhase::Ended);

  // Four moves are sent and at least three must report, which leaves room for one that does not
  // change the value. Moving right, each report has to be larger than the one before.
  ASSERT_GE(events->values.size(), 3u);
  for (size_t i = 1; i < events->values.size(); ++i)
    EXPECT_GT(events->values[i], events->values[i - 1]);
  // The delegate receives a float, so the slider's value is narrowed in the same way before
  // comparing.
  EXPECT_FLOAT_EQ(events->values.back(), float(cell->slider()->value()));
}

TEST_F(BaseCellsTest, EverySearchBarShowsTheSearchPicture) {
  // The picture is a default of the SearchBar class and not of one bar, so it has to be installed
  // before it can be looked up there.
  UISearchBarCategory::install();
  auto bar = make<SearchBar>();
  bar->initWithFrame(rectMake(0, 0, 320, 44));
  ASSERT_TRUE(SearchBar::defaultBackgroundImage());
  EXPECT_EQ(SearchBar::defaultBackgroundImage()->name(), "images/list/bg_search.png");
}

TEST_F(BaseCellsTest, SubScreenShowsTitleAndBackButtonAndPopsOnBack) {
  // A screen made of nothing but the base class's own building calls, so a failure points to the
  // base class.
  struct Sub : AlarmBaseViewController {
    void loadView() override {
      loadBaseView();
      setNavTitleText("Repeat");
      setNavLeftBackButtonItem("Back");
    }
  };
  auto root = make<ViewController>();
  root->init();
  // A local stack whose name hides the nav that other tests on this fixture use; root is the
  // screen that Back must return to.
  auto nav = make<NavigationController>();
  nav->initWithRootViewController(root);
  window->setRootViewController(nav);
  Value dic = Value::dictionary({{"alarmName", "Wake"}});
  auto sub = make<Sub>();
  sub->initWithAlarmDictonary(dic);
  nav->pushViewController_animated(sub, false);
  window->layoutTree();

  // The change goes in through the screen's dictionary and is read through the caller's; a copy on
  // either side would still say "Wake".
  Value shared = sub->alarmDic();
  shared.set("alarmName", "Work");
  EXPECT_EQ(dic.get("alarmName").stringValue(), "Work") << "the sub-screen holds a copy of the dictionary";
  EXPECT_EQ(nav->navigationBar()->barStyle(), BarStyle::Black);
  auto back = viewWithText(nav->navigationBar(), "Back");
  ASSERT_TRUE(back);
  EXPECT_TRUE(viewWithText(nav->navigationBar(), "Repeat"));
  ui_test::tap(back);
  // The pop is animated, so the stack is checked after the run loop has moved on.
  RunLoop::main().advance(1);
  EXPECT_EQ(nav->topViewController(), root);
}

} // namespace
