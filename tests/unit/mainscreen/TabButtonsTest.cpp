// The picture tab bar: its layout from pictures of known sizes (with and without a margin and
// background strips), the selection that moves on a tap while the delegate still sees the old
// tab, and the labels.
#include "UiTestKit.h"

#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/mainscreen/TabButtons.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Settings.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"

#include <cairo.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Records both the tab handed to the delegate and the tab the bar still calls current at that
// moment, so a test can tell whether the callback ran before or after the selection moved.
class TabRecorder : public TabButtonsDelegate {
public:
  void touchesTabButtons_withTabedBtn(long index, const Ref<TabButtons> &tabs) override {
    calls.push_back({index, tabs->currentIndex()});
  }
  std::vector<std::pair<long, long>> calls; // (chosen, current during the call)
};

// Each test gets its own picture folder, made in SetUp and removed in TearDown. The image root,
// the settings and the effect player are shared by the whole process, so they have to be set up
// and let go around every test.
class TabButtonsTest : public ui_test::WindowFixture {
protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // The process id keeps test processes that run side by side out of each other's pictures.
    root = fs::temp_directory_path() / ("larkwave-tabs-" + std::to_string(::getpid()));
    fs::create_directories(root / "images/tab");
    // Four tabs 80, 70, 80 and 90 wide, the third one 44 high, the others 40; strips.
    const struct {
      const char *name;
      int w, h;
    } pictures[] = {{"tab/t1", 80, 40}, {"tab/t2", 70, 40},   {"tab/t3", 80, 44},
                    {"tab/t4", 90, 40}, {"tab/mid", 330, 60}, {"tab/top", 330, 21}};
    for (const auto &p : pictures) {
      png(p.name, p.w, p.h);
      // The bar shows the "_on" picture for the selected tab. It has the same size as the plain
      // one, so the layout does not depend on which tab is selected.
      png(std::string(p.name) + "_on", p.w, p.h);
    }
    Image::setResourceRoot(root.string());
    Image::clearCache();
    Bundle::setMainBundlePath(LARKWAVE_BUNDLE_DIR);
    AudioOutput::shared().useCaptureDevice();
    Settings::standard().reset();
    // Set after the reset, so that the value is still in place when a test taps a tab and listens
    // for the click.
    Settings::standard().set("clickSoundLock", true);
  }
  void TearDown() override {
    // The effect player is a shared object that outlives the test; a click left in it would be
    // read by the next test's clicked().
    EffectSoundPlayer::sharedEffectSoundPlayer()->stopEffectPlayer();
    Image::setResourceRoot("");
    Image::clearCache();
    fs::remove_all(root);
    WindowFixture::TearDown();
  }
  void png(const std::string &name, int w, int h) {
    // A new cairo image surface is fully transparent. That is enough here, since the tests look at
    // picture names and sizes and not at pixels.
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_write_to_png(s, (root / "images" / (name + ".png")).c_str());
    cairo_surface_destroy(s);
  }
  Ref<TabButtons> fourTabs() {
    auto tabs = make<TabButtons>();
    tabs->initWithPoint_withImages({10, 100}, images);
    window->addSubview(tabs);
    return tabs;
  }
  // Selection is not a button state here: the bar swaps the picture for the normal state, so that
  // picture's name tells whether the tab is selected.
  static std::string shownPicture(const Ref<TabButtons> &tabs, long i) {
    auto image = tabs->buttonAtIndex(i)->imageForState(ControlStateNormal);
    return image ? image->name() : "(none)";
  }
  // Reading it also clears it: the player is stopped, so a second call without a tap in between
  // gives false. Each call therefore answers only for what happened since the last one.
  static bool clicked() {
    auto effects = EffectSoundPlayer::sharedEffectSoundPlayer();
    bool was = effects->avPlayer() != nullptr;
    effects->stopEffectPlayer();
    return was;
  }
  fs::path root;
  const std::vector<std::string> images{"tab/t1", "tab/t2", "tab/t3", "tab/t4"};
};

TEST_F(TabButtonsTest, TheRowIsLaidOutFromItsPictures) {
  struct Case {
    const char *name;
    std::function<void(TabButtons &)> init;
    Size size;
    std::vector<double> xs;
    double y;
  };
  // Plain: 80 + 70 + 80 + 90 = 320 wide, and as high as the tallest picture, 44. The margin of 5.7
  // counts as 5 and goes into the three gaps: 320 + 15 = 335, with the second tab at 85. A middle
  // strip 60 high sets the height and centres the row: (60 - 44) / 2 = 8. A top strip adds its 21:
  // 21 + 60 = 81 high, row at 21 + 8 = 29. The strips' width of 330 does not widen the bar.
  const Case cases[] = {
      {"plain",
       [&](TabButtons &t) {
         t.initWithPoint_withImages({10, 100}, images);
       },
       {320, 44},
       {0, 80, 150, 230},
       0},
      {"a margin of 5.7",
       [&](TabButtons &t) {
         t.initWithPoint_withWidthMargin_withImages({10, 100}, 5.7, images);
       },
       {335, 44},
       {0, 85, 160, 245},
       0},
      {"a middle strip",
       [&](TabButtons &t) {
         t.initWithPoint_withBackMiddle_withImages({10, 100}, "tab/mid", images);
       },
       {320, 60},
       {0, 80, 150, 230},
       8},
      {"a titled top strip over the middle one",
       [&](TabButtons &t) {
         t.initWithPoint_withTabButtonTitle_withBackTop_withBackMiddle_withImages(
             {10, 100}, "Sounds", "tab/top", "tab/mid", images);
       },
       {320, 81},
       {0, 80, 150, 230},
       29},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto tabs = make<TabButtons>();
    c.init(*tabs);
    EXPECT_EQ(tabs->frame(), (Rect{{10, 100}, c.size}));
    // The border view lies in the bar's own coordinates, so it starts at zero while the bar itself
    // stands at 10, 100.
    EXPECT_EQ(tabs->borderView()->frame(), (Rect{{0, 0}, c.size}));
    for (long i = 0; i < 4; ++i) {
      auto b = tabs->buttonAtIndex(i);
      ASSERT_TRUE(b);
      // Buttons and labels are numbered from separate bases, so the third tab has button 2022 and
      // label 3032 and a tag lookup cannot mix them up.
      EXPECT_EQ(b->tag(), 2020 + i);
      EXPECT_EQ(b->frame().origin, (Point{c.xs[size_t(i)], c.y})) << i;
      EXPECT_EQ(b->frame().size, tabs->labelAtIndex(i)->frame().size);
      EXPECT_EQ(tabs->labelAtIndex(i)->tag(), 3030 + i);
    }
    // The first tab is selected straight after init, without a tap or a call.
    EXPECT_EQ(shownPicture(tabs, 0), "images/tab/t1_on.png");
    EXPECT_EQ(shownPicture(tabs, 1), "images/tab/t2.png");
  }
  // The titled strip: the top picture with the title over it, the middle one below it.
  auto tabs = make<TabButtons>();
  tabs->initWithPoint_withTabButtonTitle_withBackTop_withBackMiddle_withImages({0, 0}, "Sounds", "tab/top",
                                                                               "tab/mid", images);
  auto &strip = tabs->borderView()->subviews();
  // The strip views come first among the subviews, behind the buttons; stop here if they are
  // missing, since the next lines index into them.
  ASSERT_GE(strip.size(), 3u);
  EXPECT_EQ(strip[0]->frame(), (Rect{{0, 0}, {330, 21}}));
  EXPECT_EQ(cast<Label>(strip[1])->text(), "Sounds");
  EXPECT_EQ(strip[1]->frame(), strip[0]->frame());
  EXPECT_EQ(strip[2]->frame(), (Rect{{0, 21}, {330, 60}}));

  // Without a first picture the view stays bare.
  auto bare = make<TabButtons>();
  // With no pictures there is nothing to measure, so not even the given point is taken over: the
  // frame stays all zero and no border view is made.
  bare->initWithPoint_withImages({10, 100}, {});
  EXPECT_FALSE(bare->borderView());
  EXPECT_EQ(bare->frame(), Rect{});
}

TEST_F(TabButtonsTest, ATapMovesTheSelectionAndTheDelegateSeesThePreviousTab) {
  auto tabs = fourTabs();
  auto delegate = std::make_shared<TabRecorder>();
  tabs->setDelegate(delegate);
  tabs->changeFontSize_withHighlightFont(14, 18);
  // Throws away any click from before, so that the next reading belongs to the tap below.
  clicked();

  ui_test::tap(tabs->buttonAtIndex(2));
  EXPECT_TRUE(clicked());
  // Tab 2 was chosen while tab 0 was still current; the index moves to 2 only after the delegate
  // returns.
  EXPECT_EQ(delegate->calls, (std::vector<std::pair<long, long>>{{2, 0}}));
  EXPECT_EQ(tabs->currentIndex(), 2);
  EXPECT_EQ(shownPicture(tabs, 0), "images/tab/t1.png");
  EXPECT_EQ(shownPicture(tabs, 2), "images/tab/t3_on.png");
  EXPECT_EQ(tabs->labelAtIndex(2)->font()->pointSize(), 18);
  EXPECT_TRUE(tabs->labelAtIndex(2)->font()->isBold());
  EXPECT_EQ(tabs->labelAtIndex(0)->font()->pointSize(), 14);

  // The selected tab again: only the click.
  ui_test::tap(tabs->buttonAtIndex(2));
  EXPECT_TRUE(clicked());
  EXPECT_EQ(delegate->calls.size(), 1u);

  // Chosen by the program: the look moves, the delegate hears nothing; the current tab or one
  // past the last changes nothing.
  for (long index : {2L, 4L, 7L, -1L}) {
    // 2 is the current tab, 4 is one past the last, and 7 and -1 lie further out; each one must
    // leave the selection at 2.
    tabs->setCurrentIndex(index);
    EXPECT_EQ(tabs->currentIndex(), 2) << index;
  }
  tabs->setCurrentIndex(1);
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(shownPicture(tabs, 1), "images/tab/t2_on.png");
  EXPECT_EQ(shownPicture(tabs, 2), "images/tab/t3.png");
  EXPECT_EQ(delegate->calls.size(), 1u);
  // The last click was taken by the reading after the second tap, so this shows that choosing a
  // tab by program makes no sound.
  EXPECT_FALSE(clicked());
}

TEST_F(TabButtonsTest, LabelsTakeTheGivenTextsUpToTheNumberOfButtons) {
  auto tabs = fourTabs();
  // The result is dereferenced unchecked, which is fine for tabs 0 to 3; an index outside the row
  // gives an empty result, as the checks further down show.
  auto texts = [&] {
    std::vector<std::string> out;
    for (long i = 0; i < 4; ++i)
      out.push_back(*tabs->getTabButtonIndex(i));
    return out;
  };
  tabs->setTabButtonLabels({"Basic", "Radio"});
  EXPECT_EQ(texts(), (std::vector<std::string>{"Basic", "Radio", "", ""}));
  // Two texts for four buttons are filled up with empty ones, so the list has one name per button.
  EXPECT_EQ(tabs->labelNames().size(), 4u);
  tabs->setTabButtonLabels({"1", "2", "3", "4", "5"});
  // Five texts are kept as the names, but the labels go on showing the earlier ones: a list that
  // is too long is not cut down to fit.
  EXPECT_EQ(tabs->labelNames().size(), 5u);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Basic", "Radio", "", ""}))
      << "more texts than buttons show none";
  tabs->setTabButtonLabels({"Basic", "Radio", "Music", "Recordings"});
  tabs->changeTabButtonIndex_Text(3, "Voice");
  // Index 4 is past the last button, so the text is dropped and no label changes.
  tabs->changeTabButtonIndex_Text(4, "Nothing");
  EXPECT_EQ(texts(), (std::vector<std::string>{"Basic", "Radio", "Music", "Voice"}));
  EXPECT_FALSE(tabs->getTabButtonIndex(4));
  EXPECT_FALSE(tabs->getTabButtonIndex(-1));
  // The sound screens' form: every label in the bold system font of 18.
  tabs->changeFontSize_withHighlightFont(18, 18);
  for (long i = 0; i < 4; ++i) {
    EXPECT_EQ(tabs->labelAtIndex(i)->font()->pointSize(), 18);
    EXPECT_TRUE(tabs->labelAtIndex(i)->font()->isBold());
  }
}

} // namespace
