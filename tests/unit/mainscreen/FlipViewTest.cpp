/*
 * Drives a FlipView through set-up at a position, a flip in two halves, a jump to a distant
 * picture, a second set-up during a flip, and release during one. The tests build a card with
 * card(), start a flip, move time on with advance() and read the half views by tag between steps.
 * At rest, tags 2222 and 3333 carry the upper and lower halves on show, while 1111 and 4444 serve
 * the incoming picture. The card's index grows past the end of the list and picks a picture modulo
 * the list's size.
 */
#include "SandboxFixture.h"

#include "Platform/base/FileManager.h"
#include "Platform/ui/ImageView.h"

#include "Classes/mainscreen/FlipClockView.h"
#include "Classes/mainscreen/FlipView.h"
#include "Platform/ui/Animation.h"

#include <numbers>
#include <vector>

namespace {

class FlipCardTest : public ScreenFixture {
protected:
  Ref<FlipView> card(const std::vector<std::string> &list, unsigned position, const std::string &folder = "images/flipclock",
                     Size size = {60, 44}) {
    auto c = make<FlipView>();
    c->initWithFrame_withImgPath(Rect{{0, 0}, size}, folder);
    // The position must be set before makeUpFlipView, which reads it to choose the first picture
    // and leaves the index one higher.
    c->setCurrentImgIndex(position);
    c->makeUpFlipView(list);
    return c;
  }
  // Cutting the list to eleven entries, y_2010 to y_2020, fixes the wrap point for the tests. The
  // full list must hold at least eleven, or the end iterator would run past it.
  static std::vector<std::string> years11() {
    auto all = FlipClockView::yearImages();
    return {all.begin(), all.begin() + 11};
  }
  static std::string upperShown(const Ref<FlipView> &c) { return imageName(c->halfView(2222)); }
  static std::string lowerShown(const Ref<FlipView> &c) { return imageName(c->halfView(3333)); }
  // The presentation transform gives the angle on screen in mid-animation, in radians; a negative
  // value is the upper leaf folding, a positive one the lower leaf unfolding.
  static double rotationX(const Ref<ImageView> &v) {
    return std::get<double>(transformComponent(v->layer()->presentationTransform(), "rotation.x"));
  }
};

TEST_F(FlipCardTest, SetUpRestsOnThePositionModuloTheList) {
  // With eleven pictures, position 11 wraps to 0 and shows 2010, and 25 leaves 25 - 2 * 11 = 3,
  // which shows 2013.
  struct Case {
    unsigned position;
    std::string shows;
  } cases[] = {{0, "y_2010@2x.png"}, {4, "y_2014@2x.png"}, {11, "y_2010@2x.png"}, {25, "y_2013@2x.png"}};
  for (const Case &k : cases) {
    auto c = card(years11(), k.position);
    EXPECT_EQ(shown(c), k.shows) << k.position;
    // The stored index names the next picture, not the one on show, and it is not reduced:
    // position 25 gives 26.
    EXPECT_EQ(c->currentImgIndex(), k.position + 1);
    // The upper and lower halves on show are those of the picture; the next one waits behind.
    EXPECT_EQ(upperShown(c), k.shows + " (upper)");
    EXPECT_EQ(lowerShown(c), k.shows + " (lower)");
    EXPECT_EQ(c->halfView(4444)->alpha(), 0);
    EXPECT_FALSE(c->isFlipping());
  }
}

TEST_F(FlipCardTest, HalvesAreTheUpperAndLowerHalfOfThePicture) {
  auto c = card(FlipClockView::dayImages(), 14);
  auto picture = c->loadImageAtPosition(14);
  ASSERT_TRUE(picture);
  auto up = c->imageDicValue("upFront"), down = c->imageDicValue("bottomFront");
  ASSERT_TRUE(up && down);
  EXPECT_EQ(up->size().width, picture->size().width);
  EXPECT_EQ(up->size().height, picture->size().height / 2);
  EXPECT_EQ(down->size().height, picture->size().height / 2);
  // Pixels of the lower half are the picture's pixels below the middle.
  uint8_t a[4], b[4];
  // Row 3 of the lower half must equal row height / 2 + 3 of the whole picture; the middle column
  // is used for both.
  int x = picture->pixelWidth() / 2, y = picture->pixelHeight() / 2 + 3;
  down->pixelAt(x, 3, a);
  picture->pixelAt(x, y, b);
  EXPECT_EQ(std::vector<uint8_t>(a, a + 4), std::vector<uint8_t>(b, b + 4));
  // The half views lie in the card's halves.
  EXPECT_EQ(c->halfView(2222)->frame(), (Rect{{0, 0}, {60, 22}}));
  EXPECT_EQ(c->halfView(3333)->frame(), (Rect{{0, 22}, {60, 22}}));
}

TEST_F(FlipCardTest, FlipFoldsTheUpperLeafThenTheLowerAndRestsOnTheNextPicture) {
  auto c = card(FlipClockView::monthImages(), 11); // December
  c->flip();
  EXPECT_TRUE(c->isFlipping());
  // At 0.24 s the card already counts as flipping, yet the upper leaf has not begun to turn.
  advance(0.24);
  EXPECT_EQ(upperShown(c), "m_12@2x.png (upper)");
  EXPECT_NEAR(rotationX(c->halfView(2222)), 0, 1e-9);
  advance(0.13); // 0.37 s: the old upper half is folding down, the new one lies behind it
  double angle = rotationX(c->halfView(2222));
  EXPECT_LT(angle, -0.1);
  EXPECT_GT(angle, -std::numbers::pi / 2);
  EXPECT_EQ(imageName(c->halfView(1111)), "m_01@2x.png (upper)");
  // The anchor at the bottom edge makes the upper leaf turn about the card's middle line instead
  // of its own centre.
  EXPECT_EQ(c->halfView(2222)->layer()->anchorPoint(), (Point{0.5, 1.0}));
  EXPECT_NEAR(c->layer()->sublayerTransform().m34, -0.001, 1e-12);
  advance(0.25); // 0.62 s: the new lower half unfolds over the old one
  EXPECT_EQ(c->halfView(4444)->alpha(), 1);
  EXPECT_EQ(imageName(c->halfView(4444)), "m_01@2x.png (lower)");
  angle = rotationX(c->halfView(4444));
  EXPECT_GT(angle, 0.01);
  EXPECT_LT(angle, std::numbers::pi / 2);
  advance(0.13); // 0.75 s
  EXPECT_FALSE(c->isFlipping());
  EXPECT_EQ(shown(c), "m_01@2x.png"); // the list wraps from December to January
  EXPECT_EQ(upperShown(c), "m_01@2x.png (upper)");
  EXPECT_EQ(lowerShown(c), "m_01@2x.png (lower)");
  EXPECT_EQ(imageName(c->halfView(1111)), "m_02@2x.png (upper)");
  EXPECT_EQ(c->halfView(4444)->alpha(), 0);
  // Set-up at 11 leaves the index at 12 and the flip makes it 13. The picture on show is 12 % 12 =
  // 0, January, and the one waiting is 13 % 12 = 1, February.
  EXPECT_EQ(c->currentImgIndex(), 13u);
  // Each half must end without a leftover rotation, or the next flip would start from a tilted
  // leaf.
  for (long tag : {1111, 2222, 3333, 4444})
    EXPECT_TRUE(c->halfView(tag)->layer()->transform().isIdentity()) << tag;
}

TEST_F(FlipCardTest, EachFlipAdvancesOnePictureAndTheIndexKeepsGrowing) {
  // Position 9 gives index 10, and three flips give 11, 12 and 13. The last picture on show is 12
  // % 11 = 1, which is 2011.
  auto c = card(years11(), 9);
  for (int n = 1; n <= 3; ++n) {
    c->flip();
    advance(0.75);
    EXPECT_EQ(c->currentImgIndex(), 10u + unsigned(n));
  }
  // 2019, then 2020, and past the end of the list the first pictures again.
  EXPECT_EQ(shown(c), "y_2011@2x.png");
}

TEST_F(FlipCardTest, AOnePictureListShowsTheSamePictureWithTheFullAnimation) {
  auto c = card({"d_07@2x.png"}, 0);
  c->flip();
  advance(0.4);
  EXPECT_LT(rotationX(c->halfView(2222)), -0.1);
  advance(0.35);
  EXPECT_EQ(shown(c), "d_07@2x.png");
  EXPECT_EQ(c->currentImgIndex(), 2u);
}

TEST_F(FlipCardTest, SetUpAgainMovesAtOnceWithoutAnimationAndDropsAFlipUnderWay) {
  auto c = card(FlipClockView::dayImages(), 3);
  c->flip();
  advance(0.3);
  // The new position arrives 0.3 s into a flip. The later wait of one second proves that no stage
  // of the dropped flip still moves the card or its index.
  c->setCurrentImgIndex(20);
  c->makeUpFlipView(FlipClockView::dayImages());
  EXPECT_FALSE(c->isFlipping());
  EXPECT_EQ(shown(c), "d_21@2x.png");
  EXPECT_FALSE(c->halfView(2222)->layer()->hasAnimations());
  advance(1);
  EXPECT_EQ(shown(c), "d_21@2x.png");
  EXPECT_EQ(c->currentImgIndex(), 21u);
}

TEST_F(FlipCardTest, TurnsToAFarValueAndRestsOnIt) {
  struct Case {
    std::vector<std::string> list;
    unsigned from, to;
    std::string rests;
  } cases[] = {
      {FlipClockView::dayImages(), 27, 0, "d_01@2x.png"},   // 28 February -> 1 March
      {FlipClockView::dayImages(), 29, 0, "d_01@2x.png"},   // 30 April -> 1 May
      {FlipClockView::monthImages(), 3, 4, "m_05@2x.png"},  // one step, as a plain flip
      {FlipClockView::dayImages(), 4, 9, "d_10@2x.png"},    // days missed while hidden
  };
  for (const Case &k : cases) {
    auto c = card(k.list, k.from);
    unsigned before = c->currentImgIndex();
    c->flipToImgIndex(k.to);
    EXPECT_TRUE(c->isFlipping());
    advance(0.4);
    // The picture uncovered by the folding leaf is already the one the card moves to.
    EXPECT_EQ(imageName(c->halfView(1111)), k.rests + " (upper)");
    advance(0.35);
    EXPECT_EQ(shown(c), k.rests) << k.from << " -> " << k.to;
    // A move to a smaller value goes forward through the wrap, so the index must rise even from 28
    // February to the 1st.
    EXPECT_GT(c->currentImgIndex(), before);
  }
  // A card already on the value does not move.
  auto c = card(FlipClockView::dayImages(), 4);
  // 35 % 31 = 4 is the picture already on show, so the call starts no flip and leaves the index at
  // 5.
  c->flipToImgIndex(4 + 31);
  EXPECT_FALSE(c->isFlipping());
  EXPECT_EQ(c->currentImgIndex(), 5u);
}

TEST_F(FlipCardTest, AFolderGivenAsAFullPathIsReadDirectly) {
  std::string folder = home + "/cards";
  ASSERT_TRUE(FileManager::createDirectory(folder, true));
  for (const char *name : {"one.png", "two.png"})
    ASSERT_TRUE(FileManager::writeDataAtomically(folder + "/" + name,
                                                 Image::imageWithColor(1, 0, 0, 1, {40, 20})->pngData()));
  auto c = card({"one.png", "two.png"}, 1, folder, {40, 20});
  EXPECT_EQ(upperShown(c), "two.png (upper)");
  ASSERT_TRUE(c->halfView(2222)->image());
  // The 40 by 20 picture is cut across the middle, which leaves 40 by 10 for each half.
  EXPECT_EQ(c->halfView(2222)->image()->size(), (Size{40, 10}));
}

TEST_F(FlipCardTest, AMissingPictureLeavesTheCardBlank) {
  auto c = card({"none_00.png", "none_01.png"}, 0);
  EXPECT_FALSE(c->halfView(2222)->image());
  c->flip();
  advance(1);
  // The index still goes from 1 to 2, so a missing picture does not stop the count.
  EXPECT_EQ(c->currentImgIndex(), 2u);
}

TEST_F(FlipCardTest, ACardLetGoWhileItFlipsGoesAwayAndItsStagesNeverRun) {
  // The weak reference shows whether a pending stage keeps the card alive: once the block ends,
  // the test holds no strong one.
  Weak<FlipView> weak;
  {
    auto c = card(FlipClockView::monthImages(), 0);
    c->flip();
    advance(0.3);
    weak = c;
  }
  EXPECT_TRUE(weak.expired());
  advance(1); // the remaining stages were cancelled with the card
}

} // namespace
