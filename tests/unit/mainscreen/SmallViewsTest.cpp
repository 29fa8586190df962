/*
 * Exercises three small views of the main screen: the slider, the dimming overlay with its box,
 * and the toast. The slider is an ordinary object that reports drags to a weakly held delegate.
 * The overlay and the toast each keep their one current view in the class, so a new one pushes out
 * the old and the tear-down has to clear both. Frames are read after a layout pass, and fades end
 * only when the test moves its clock on.
 */
#include "SandboxFixture.h"

#include "Platform/base/FileManager.h"
#include "Platform/ui/ImageView.h"

#include "Classes/mainscreen/LayerView.h"
#include "Classes/mainscreen/MessageView.h"
#include "Classes/mainscreen/SliderControl.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Window.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Stands in for the slider's owner: values and names grow together, one entry in each per report.
class Recorder : public Object, public SliderControlDelegate {
public:
  void sliderControlWithUpdateValue_withSeperator(float value, const std::string &seperator) override {
    values.push_back(value);
    names.push_back(seperator);
  }
  std::vector<float> values;
  std::vector<std::string> names;
};

class SmallViewsTest : public ScreenFixture {
protected:
  void TearDown() override {
    // Both views are held by their classes and would outlive a test that fails halfway, so they go
    // before the base fixture is taken down.
    LayerView::removeView();
    MessageView::removeView();
    ScreenFixture::TearDown();
  }
  // A bare view to put overlays and toasts on. The frames expected below are worked out from its
  // default size of 320 by 480.
  Ref<View> host(Rect frame = {{0, 0}, {320, 480}}) {
    auto v = make<View>();
    v->initWithFrame(frame);
    return v;
  }
};

TEST_F(SmallViewsTest, SliderPlacesItsThumbForAValue) {
  auto recorder = make<Recorder>();
  auto slider = make<SliderControl>();
  slider->initWithFrame_withDelegate(Rect{{10, 20}, {40, 133}}, Weak<SliderControlDelegate>(recorder));
  std::string thumb = home + "/thumb.png";
  ASSERT_TRUE(FileManager::writeDataAtomically(thumb, Image::imageWithColor(1, 1, 1, 1, {25, 12})->pngData()));
  // The slider loads its thumb from a path, which is why the 25 by 12 picture is first written to
  // the test's home folder.
  slider->makeUpSliderControlWithImg(thumb);
  EXPECT_EQ(slider->frame(), (Rect{{10, 20}, {25, 133}}));
  EXPECT_EQ(slider->sliderLocX(), 12);
  struct Case {
    float value;
    float y;
  } cases[] = {{0, 5}, {1, 133}, {0.5f, 66}, {0.02f, 5}, {1.5f, 133}, {std::numeric_limits<float>::quiet_NaN(), 5}};
  for (const Case &k : cases) {
    slider->makeUpSliderControl(k.value);
    EXPECT_EQ(slider->sliderLocY(), k.y) << k.value;
    // Half of the width 25 is 12.5: sliderLocX gives 12, while the thumb's centre lies at 13.
    EXPECT_EQ(slider->getSliderImageView()->center(), (Point{13, double(k.y)}));
  }
}

TEST_F(SmallViewsTest, DraggingReportsOneMinusTheShareOfTheHeightWithTheSlidersName) {
  auto window = make<Window>();
  window->initWithFrame(Rect{{0, 0}, {320, 480}});
  auto recorder = make<Recorder>();
  auto slider = make<SliderControl>();
  slider->initWithFrame_withDelegate(Rect{{0, 0}, {30, 100}}, Weak<SliderControlDelegate>(recorder));
  slider->setViewSeperator("bright");
  // Touches are sent to the window, so the slider has to be in its tree to receive them.
  window->addSubview(slider);
  window->sendTouch({15, 50}, TouchPhase::Began);
  EXPECT_TRUE(slider->isTouchOn());
  for (double y : {3.0, 100.0, 50.0, 80.0})
    window->sendTouch({15, y}, TouchPhase::Moved);
  window->sendTouch({15, 80}, TouchPhase::Ended);
  EXPECT_FALSE(slider->isTouchOn());
  ASSERT_EQ(recorder->values.size(), 2u); // y 3 and y = height are ignored
  // Dragging to the top raises the value: y 50 of 100 reports 0.5 and y 80 reports 0.2. Passed to
  // makeUpSliderControl as it is, 0.2 would put the thumb near the top, at 20.
  EXPECT_FLOAT_EQ(recorder->values[0], 0.5f);
  EXPECT_NEAR(recorder->values[1], 0.2f, 1e-6);
  EXPECT_EQ(recorder->names, (std::vector<std::string>{"bright", "bright"}));
}

TEST_F(SmallViewsTest, OverlayCoversTheViewWithTheBoxAboveTheMiddle) {
  auto v = host();
  auto overlay = make<LayerView>()->newLayerViewWithView_withWidth_withHeight(v, 200, 100);
  EXPECT_EQ(LayerView::currentLayerView(), overlay);
  EXPECT_EQ(overlay->superview(), v);
  v->layoutIfNeeded();
  EXPECT_EQ(overlay->frame(), (Rect{{0, 0}, {320, 480}}));
  // Across, the box is centred: (320 - 200) / 2 = 60. Down, the middle would be (480 - 100) / 2 =
  // 190, and the box stands 10 above it.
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
  // An animated removal leaves the overlay in its parent until the fade is over; code that needs
  // it gone at once has to remove it without animation.
  EXPECT_EQ(second->superview(), v);
  advance(0.6);
  EXPECT_FALSE(second->superview());
  EXPECT_FALSE(LayerView::currentLayerView());
  LayerView::removeViewAnimated(false); // nothing on show: nothing happens
}

TEST_F(SmallViewsTest, ToastShowsCentredTextAndASecondOneReplacesItAtOnce) {
  auto v = host();
  auto toast = MessageView::newMessageViewForView_withText(v, "Alarm set");
  EXPECT_EQ(MessageView::currentMessageView(), toast);
  EXPECT_EQ(toast->alpha(), 1); // fading in from 0
  v->layoutIfNeeded();
  // Unlike the overlay's box, the toast's stands exactly in the middle: (480 - 80) / 2 = 200 from
  // the top.
  EXPECT_EQ(toast->borderView()->frame(), (Rect{{70, 200}, {180, 80}}));
  EXPECT_EQ(toast->messageLabel()->frame(), (Rect{{0, 2}, {180, 80}}));
  EXPECT_EQ(toast->messageLabel()->text(), "Alarm set");
  EXPECT_EQ(toast->messageLabel()->numberOfLines(), 3);
  // Changes the text of the toast on show, without a reference to it and without making a new one.
  MessageView::makeUpMessageText("Alarm off");
  EXPECT_EQ(toast->messageLabel()->text(), "Alarm off");

  auto second = MessageView::newMessageViewForView_withText(v, "Timer set");
  // The first toast leaves its parent without any step of the clock, so two are never on the view
  // together.
  EXPECT_FALSE(toast->superview());
  EXPECT_EQ(MessageView::currentMessageView(), second);
  advance(60);
  EXPECT_EQ(second->superview(), v); // no timeout of its own
  MessageView::removeViewAnimated(true);
  advance(0.6);
  EXPECT_FALSE(second->superview());
  EXPECT_FALSE(MessageView::currentMessageView());
}

} // namespace
