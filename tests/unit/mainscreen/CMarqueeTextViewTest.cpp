/*
 * Drives a scrolling station and song title bar on a virtual clock and checks what its label shows
 * and when it moves. Text enters through the player report methods; the bar keeps station and song
 * title apart, shows the one its mode asks for, and starts a scroll 0.6 seconds later if the text
 * is at least as wide as the bar. Two probe functions answer whether something plays and whether
 * an alarm rings, so a test sets those flags before it sends a report. Because time moves only
 * through advance(), assertions can sit on either side of a delay.
 */
#include "SandboxFixture.h"

#include "Classes/more/themes/ThemeMethods.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/Settings.h"

#include "Classes/alarm/AvMP3Player.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/MPMusiciPodPlayer.h"
#include "Classes/mainscreen/CMarqueeTextView.h"
#include "Classes/mainscreen/MarqueeLabel.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/base/Localization.h"
#include "Platform/device/Application.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Font.h"

#include <initializer_list>

namespace {

// A theme whose station bar is 200 points wide.
void writeNarrowBarTheme(const std::string &id) {
  // The fatal assertions here leave only this helper, so after a failed write SetUp still goes on
  // and selects the theme.
  std::string root = ThemeMethods::themeRootDirectory() + "/" + id + "/portrait";
  ASSERT_TRUE(FileManager::createDirectory(root, true));
  std::string list;
  for (const char *uid : {"text_background", "text_channel", "text_title"}) {
    std::string file = std::string(uid) + ".png";
    ASSERT_TRUE(FileManager::writeDataAtomically(root + "/" + file,
                                                 Image::imageWithColor(0.2, 0.2, 0.2, 1, {200, 30})->pngData()));
    // One entry per picture, with tabs between the id, the frame and the file path. The newline
    // goes in front of each entry but the first, so the list does not end in an empty line.
    list += (list.empty() ? "" : "\n") + std::string(uid) + "\t0 360 200 30\t" + id + "/portrait/" + file;
  }
  ASSERT_TRUE(FileManager::writeDataAtomically(root + "/datalist.txt", list));
}

// Builds a fresh bar, 200 points wide, for each test. The width is fixed by the theme written
// here, so the widths and durations in the tests can be worked out by hand.
class MarqueeTest : public ScreenFixture {
protected:
  // The theme is written and selected before the bar is built, since the bar's background pictures
  // come from it. The probes are also in place by then.
  void SetUp() override {
    ScreenFixture::SetUp();
    writeNarrowBarTheme("theme_09");
    useTheme("theme_09");
    CMarqueeTextView::setPlaybackProbe_([this] { return playing; });
    CMarqueeTextView::setAlarmRingingProbe_([this] { return ringing; });
    bar = make<CMarqueeTextView>();
    bar->initWithFrame_viewStyle(Rect{{60, 360}, {200, 30}}, 1);
    bar->layoutIfNeeded();
  }
  // The probes are static while their lambdas hold this fixture's address, so they must be cleared
  // before the fixture is destroyed; a bar in a later test would otherwise call into a dead
  // object. The bar is released first, while the base fixture is still set up.
  void TearDown() override {
    bar.reset();
    CMarqueeTextView::setPlaybackProbe_(nullptr);
    CMarqueeTextView::setAlarmRingingProbe_(nullptr);
    ScreenFixture::TearDown();
  }

  // A text exactly w points wide in the bar's font.
  std::string textOfWidth(double w) const {
    const std::string letters = "oatri";
    // Tries mixes of up to 39 o, 7 a and 5 each of t, r and i, and returns the first whose
    // measured width equals w. The comparison is exact, so w must be a width these letters can add
    // up to in the bar's font.
    for (int o = 0; o < 40; ++o)
      for (int a = 0; a < 8; ++a)
        for (int t = 0; t < 6; ++t)
          for (int r = 0; r < 6; ++r)
            for (int i = 0; i < 6; ++i) {
              std::string s = std::string(size_t(o), 'o') + std::string(size_t(a), 'a') + std::string(size_t(t), 't') +
                              std::string(size_t(r), 'r') + std::string(size_t(i), 'i');
              if (!s.empty() && bar->textWidth(s) == w)
                return s;
            }
    // The ASSERT macros need a void function, so the failure is recorded here and the search still
    // returns a text. The empty text never scrolls.
    ADD_FAILURE() << "no text of width " << w;
    return "";
  }
  Ref<MarqueeLabel> label() const { return bar->textLabel(); }
  // Null when the label's layer has no animation under this key, or one that is not a
  // BasicAnimation.
  Ref<BasicAnimation> positionAnimation() const {
    return std::dynamic_pointer_cast<BasicAnimation>(label()->layer()->animationForKey("position"));
  }
  double labelX() const { return label()->frame().origin.x; }
  std::string none() const { return LS("MAIN_SONG_TITLE_NONE"); }

  // The probes read these two flags at the moment they are called, so a test switches the state by
  // plain assignment, even after the bar is built.
  bool playing = true;
  bool ringing = false;
  Ref<CMarqueeTextView> bar;
};

TEST_F(MarqueeTest, AWideTitleScrollsOutInItsWidthThenLoopsFromTheRightEdge) {
  ASSERT_EQ(bar->barWidth(), 200);
  std::string title = textOfWidth(250);
  bar->playerInfoWithChannelTitle(title);
  EXPECT_EQ(label()->text(), title);
  // The two steps bracket the start delay: nothing moves at 0.59 seconds, and the scroll runs at
  // 0.60.
  advance(0.59);
  EXPECT_FALSE(label()->isAnimating());
  advance(0.01);
  ASSERT_TRUE(label()->isAnimating());
  auto first = positionAnimation();
  ASSERT_TRUE(first);
  EXPECT_DOUBLE_EQ(first->duration, 10); // 250 points at 25 points a second
  EXPECT_EQ(first->timingFunction, TimingFunction::linear());
  EXPECT_FALSE(first->blocksInteraction);
  // The frame already holds the end of the move while the animation is still running: at x -250 a
  // label 250 points wide lies just outside the left edge.
  EXPECT_EQ(labelX(), -250);
  EXPECT_EQ(label()->frame().size.width, 250);

  advance(10);
  auto loop = positionAnimation();
  ASSERT_TRUE(loop);
  EXPECT_NE(loop, first);
  // The distance is 200 + 250 = 450 points, which takes 18 seconds at 25 points a second.
  EXPECT_DOUBLE_EQ(loop->duration, 18); // from x 200 to -250
  EXPECT_EQ(loop->repeatCount, Animation::kRepeatForever);
  // The animated position is the label's centre, so half its width is added to each x: the centre
  // runs from 325 to -125.
  EXPECT_EQ(std::get<Point>(loop->fromValue).x, 200 + 125);
  EXPECT_EQ(std::get<Point>(loop->toValue).x, -250 + 125);
  // Three full rounds and 5 seconds more. Finding the same animation object afterwards shows that
  // the loop repeats by itself and is not started anew each round.
  advance(18 * 3 + 5);
  EXPECT_TRUE(label()->isAnimating());
  EXPECT_EQ(positionAnimation(), loop);

  // Stopped, it goes back to its start at x 5.
  bar->bridgeStopLabelAnimation();
  EXPECT_FALSE(label()->isAnimating());
  advance(0.5);
  EXPECT_EQ(labelX(), 5);
  EXPECT_EQ(label()->alpha(), 1);
  advance(30);
  EXPECT_EQ(labelX(), 5);
}

// The limit is inclusive: a text of exactly 200 points in the 200 point bar scrolls, one of 199
// stays still.
TEST_F(MarqueeTest, ATextAtLeastAsWideAsTheBarScrolls) {
  struct Case {
    double width;
    bool scrolls;
  } cases[] = {{199, false}, {200, true}, {201, true}};
  for (const Case &k : cases) {
    std::string text = textOfWidth(k.width);
    EXPECT_EQ(bar->animationCheckStringLength(text), k.scrolls) << k.width;
    bar->playerInfoWithChannelTitle(text);
    advance(0.6);
    EXPECT_EQ(label()->isAnimating(), k.scrolls) << k.width;
    // Stopping and waiting half a second puts the label back at rest, so the next width does not
    // inherit a running scroll.
    bar->bridgeStopLabelAnimation();
    advance(0.5);
  }
  EXPECT_FALSE(bar->animationCheckStringLength(""));
}

TEST_F(MarqueeTest, PlayerReportsReachOnlyTheTextOfTheModeShown) {
  // Nothing reads this until the stop event at the end, which falls back to the saved name for the
  // station.
  Settings::standard().set("currentRadioPlayName", "Saved FM");
  std::string wide = textOfWidth(260);

  // Nothing plays: titles are dropped.
  playing = false;
  bar->playerInfoWithChannelTitle("Ignored FM");
  bar->playerInfoWithSongTitle("Ignored Song");
  EXPECT_EQ(bar->strStation(), "");
  EXPECT_EQ(bar->strSongTitle(), none());
  playing = true;

  // Station mode: the station shows; a song title is only kept.
  bar->playerInfoWithChannelTitle("Jazz FM");
  bar->playerInfoWithSongTitle("Blue in Green");
  EXPECT_EQ(label()->text(), "Jazz FM");
  EXPECT_EQ(bar->strSongTitle(), "Blue in Green");
  EXPECT_FALSE(bar->marqueeTextView()->changeBtn()->isSelected());
  bar->playerInfoWithChannelTitle(std::nullopt); // no name: the station stays
  EXPECT_EQ(bar->strStation(), "Jazz FM");

  // A status text shows at once and never scrolls.
  bar->playInputText("Buffering... " + wide);
  EXPECT_EQ(label()->text(), "Buffering... " + wide);
  bar->playInputText("");
  EXPECT_EQ(label()->text(), "Buffering... " + wide);
  // The text is wider than the bar, and one second is well past the 0.6 second delay, so a scroll
  // would have begun by now if status texts had one.
  advance(1);
  EXPECT_FALSE(label()->isAnimating());

  // Title mode: the kept title shows; an empty report reads as no song information.
  bar->accessControlChangeSongTitle();
  EXPECT_EQ(bar->textStyle(), 1);
  EXPECT_EQ(label()->text(), "Blue in Green");
  bar->playerInfoWithSongTitle("");
  EXPECT_EQ(label()->text(), none());
  EXPECT_TRUE(bar->marqueeTextView()->changeBtn()->isSelected());
  bar->playerInfoWithSongTitle(wide);
  EXPECT_EQ(label()->text(), wide);

  // A stop in title mode cancels the pending scroll and shows no song information.
  bar->playerInfoStopEvent();
  // The title just shown is 260 points wide and its scroll was still waiting; this goes past the
  // time it would have started.
  advance(1);
  EXPECT_FALSE(label()->isAnimating());
  EXPECT_EQ(label()->text(), none());
  EXPECT_EQ(bar->strStation(), "Saved FM");
}

// The counterpart of a stop in title mode: there the label falls back to the text for no song
// information, here the kept title survives and appears once the mode changes.
TEST_F(MarqueeTest, AStopInStationModeKeepsTheSongTitleForLater) {
  bar->playerInfoWithSongTitle("So What");
  bar->playerInfoWithChannelTitle("Radio One");
  bar->playerInfoStopEvent();
  EXPECT_EQ(label()->text(), ""); // no saved station
  bar->accessControlChangeSongTitle();
  EXPECT_EQ(label()->text(), "So What");
  EXPECT_EQ(bar->marqueeTextView()->bgView()->image()->name(), "text_title.png");
  bar->accessControlChangeStation();
  EXPECT_EQ(bar->marqueeTextView()->bgView()->image()->name(), "text_channel.png");
}

TEST_F(MarqueeTest, BackgroundStopsTheScrollAndTheForegroundRestartsItOnlyWhileSomethingPlays) {
  std::string wide = textOfWidth(300);
  bar->playerInfoWithChannelTitle(wide);
  advance(0.6);
  ASSERT_TRUE(label()->isAnimating());
  auto &nc = NotificationCenter::defaultCenter();
  nc.post(kApplicationDidEnterBackgroundNotification);
  EXPECT_FALSE(label()->isAnimating());
  nc.post(kApplicationWillEnterForegroundNotification);
  // The restart after returning to the foreground waits 0.5 seconds, a little less than the 0.6
  // after a new text.
  advance(0.49);
  EXPECT_FALSE(label()->isAnimating());
  advance(0.01);
  EXPECT_TRUE(label()->isAnimating());

  nc.post(kApplicationDidEnterBackgroundNotification);
  playing = false;
  nc.post(kApplicationWillEnterForegroundNotification);
  advance(1);
  EXPECT_FALSE(label()->isAnimating());
}

TEST_F(MarqueeTest, NoScrollStartsWhileAnAlarmRings) {
  ringing = true;
  bar->playerInfoWithChannelTitle(textOfWidth(300));
  advance(1);
  EXPECT_FALSE(label()->isAnimating());
  // Clearing the flag alone starts nothing; the bar has to be asked again, and the usual 0.6
  // second delay then applies.
  ringing = false;
  bar->accessControlChangeCenter();
  advance(0.6);
  EXPECT_TRUE(label()->isAnimating());
}

// Building a bar registers it with all four players, and each player holds one delegate, so the
// newest registration replaces the one before. Removing the delegate leaves all four without a
// receiver.
TEST_F(MarqueeTest, TheBarThatRegisteredLastGetsThePlayersReports) {
  // The delegates of the four players that report titles and stops.
  auto delegates = [] {
    return std::vector<Ref<PlayerDelegate>>{RadioPlayer::sharedRadioPlayer()->radioPlayerDelegate(),
                                            AvSoundPlayer::sharedAvSoundPlayer()->avPlayerDelegate(),
                                            AvMP3Player::defaultAvMP3Player()->playInfoDelegate(),
                                            MPMusiciPodPlayer::defaultMPMusiciPodPlayer()->playInfoDelegate()};
  };
  // Four copies of one delegate, in a vector that can be compared with delegates() as a whole.
  auto all = [](const Ref<PlayerDelegate> &d) { return std::vector<Ref<PlayerDelegate>>(4, d); };
  EXPECT_EQ(delegates(), all(bar));

  auto second = make<CMarqueeTextView>();
  second->initWithFrame_viewStyle(Rect{{0, 0}, {200, 30}}, 1);
  EXPECT_EQ(delegates(), all(second));
  bar->registPlayDelegate();
  EXPECT_EQ(delegates(), all(bar));
  bar->removePlayDelegate();
  EXPECT_EQ(delegates(), all(nullptr));
}

TEST_F(MarqueeTest, TheBarsButtonsSwitchTheMode) {
  bar->playerInfoWithSongTitle("Naima");
  auto view = bar->marqueeTextView();
  EXPECT_EQ(view->titleChangeBtn()->frame(), (Rect{{130, 0}, {120, 30}}));
  view->titleChangeBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
  EXPECT_EQ(bar->textStyle(), 1);
  EXPECT_EQ(label()->text(), "Naima");
  view->changeBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
  EXPECT_EQ(bar->textStyle(), 0);
  // The label sits in the clipped container inset by 8 points; its text is orange on clear.
  EXPECT_TRUE(view->marqueeView()->clipsToBounds());
  // The inset applies on both sides: 8 + 184 + 8 makes the bar's 200 points.
  EXPECT_EQ(view->marqueeView()->frame(), (Rect{{8, 0}, {184, 30}}));
  EXPECT_EQ(label()->textColor().hexString(), "ca7b2f");
  EXPECT_EQ(label()->font()->pointSize(), 14);
  // The text's line lies above the mode's underline, which the bar's picture draws 4 points
  // above its bottom edge.
  bar->layoutIfNeeded();
  Rect f = label()->frame();
  // The text line is centred in the label, so its bottom is half of label height plus line height
  // below the label's top. A label 30 points high at y 0 with a 16 point line would give 23, above
  // the underline at 26.
  double lineBottom = f.y() + (f.height() + label()->font()->lineHeight()) / 2;
  EXPECT_LE(lineBottom, view->marqueeView()->frame().height() - 4);
  EXPECT_GE(f.y() + (f.height() - label()->font()->lineHeight()) / 2, 0) << "inside the bar";
}

} // namespace
