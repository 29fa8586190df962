/*
 * Checks LayerView, a dimming overlay with a centred box, of which one at a time is current.
 * Creating an overlay attaches it to the given view and takes the place of the one before; removal
 * works through static calls on the current overlay, either at once or after a fade.
 */
#include "SandboxFixture.h"

#include "Classes/mainscreen/LayerView.h"

namespace {

class LayerViewTest : public ScreenFixture {
protected:
  void TearDown() override {
    // The current overlay is static state, so it is cleared here to keep it out of the next test.
    LayerView::removeView();
    ScreenFixture::TearDown();
  }
};

TEST_F(LayerViewTest, OverlayCoversTheViewWithTheBoxAboveTheMiddle) {
  auto v = make<View>();
  v->initWithFrame({{0, 0}, {320, 480}});
  auto overlay = make<LayerView>()->newLayerViewWithView_withWidth_withHeight(v, 200, 100);
  EXPECT_EQ(LayerView::currentLayerView(), overlay);
  EXPECT_EQ(overlay->superview(), v);
  v->layoutIfNeeded();
  EXPECT_EQ(overlay->frame(), (Rect{{0, 0}, {320, 480}}));
  // The box is centred across, (320 - 200) / 2 = 60, and sits 10 points above the middle, (480 -
  // 100) / 2 - 10 = 180.
  EXPECT_EQ(overlay->borderView()->frame(), (Rect{{60, 180}, {200, 100}}));
  EXPECT_EQ(overlay->backgroundColor(), Color::black().withAlpha(0.5));
  EXPECT_EQ(overlay->borderView()->layer()->cornerRadius(), 10);

  // A new overlay replaces the one on show at once.
  auto second = make<LayerView>()->newLayerViewWithView_withWidth_withHeight(v, 100, 40);
  EXPECT_FALSE(overlay->superview());
  EXPECT_EQ(LayerView::currentLayerView(), second);

  second->animateShow();
  advance(0.5);
  EXPECT_EQ(second->alpha(), 1);
  LayerView::removeViewAnimated(true);
  // An animated removal leaves the overlay attached until its fade has ended.
  EXPECT_EQ(second->superview(), v);
  advance(0.6);
  EXPECT_FALSE(second->superview());
  EXPECT_FALSE(LayerView::currentLayerView());
  LayerView::removeViewAnimated(false); // nothing on show: nothing happens
}

} // namespace
