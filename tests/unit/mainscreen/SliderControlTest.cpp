/*
 * Drives a slider control both ways: a value set from code places the thumb, and touches sent
 * through a window come back to a delegate as values with the slider's name. The two directions
 * run opposite: a set value counts from the top, a dragged one from the bottom.
 */
#include "SandboxFixture.h"

#include "Classes/mainscreen/SliderControl.h"
#include "Platform/base/FileManager.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Window.h"

#include <limits>
#include <vector>

namespace {

// Keeps each report in order; the same index in both lists belongs to one report. The slider gets
// only a weak reference, so the test has to hold the recorder while it drags.
class Recorder : public Object, public SliderControlDelegate {
public:
  void sliderControlWithUpdateValue_withSeperator(float value, const std::string &seperator) override {
    values.push_back(value);
    names.push_back(seperator);
  }
  std::vector<float> values;
  std::vector<std::string> names;
};

class SliderControlTest : public ScreenFixture {};

TEST_F(SliderControlTest, SliderPlacesItsThumbForAValue) {
  auto recorder = make<Recorder>();
  auto slider = make<SliderControl>();
  slider->initWithFrame_withDelegate(Rect{{10, 20}, {40, 133}}, Weak<SliderControlDelegate>(recorder));
  std::string thumb = home + "/thumb.png";
  ASSERT_TRUE(
      FileManager::writeDataAtomically(thumb, Image::imageWithColor(1, 1, 1, 1, {25, 12})->pngData()));
  slider->makeUpSliderControlWithImg(thumb);
  // The slider takes the width of its thumb picture, 25 in place of 40, and keeps its origin and
  // height.
  EXPECT_EQ(slider->frame(), (Rect{{10, 20}, {25, 133}}));
  EXPECT_EQ(slider->sliderLocX(), 12);
  struct Case {
    float value;
    float y;
  } cases[] = {{0, 5},     {1, 133},    {0.5f, 66},
               {0.02f, 5}, {1.5f, 133}, {std::numeric_limits<float>::quiet_NaN(), 5}};
  for (const Case &k : cases) {
    slider->makeUpSliderControl(k.value);
    EXPECT_EQ(slider->sliderLocY(), k.y) << k.value;
    EXPECT_EQ(slider->getSliderImageView()->center(), (Point{13, double(k.y)}));
  }
}

TEST_F(SliderControlTest, DraggingReportsOneMinusTheShareOfTheHeightWithTheSlidersName) {
  auto window = make<Window>();
  window->initWithFrame(Rect{{0, 0}, {320, 480}});
  auto recorder = make<Recorder>();
  auto slider = make<SliderControl>();
  slider->initWithFrame_withDelegate(Rect{{0, 0}, {30, 100}}, Weak<SliderControlDelegate>(recorder));
  slider->setViewSeperator("bright");
  window->addSubview(slider);
  window->sendTouch({15, 50}, TouchPhase::Began);
  EXPECT_TRUE(slider->isTouchOn());
  for (double y : {3.0, 100.0, 50.0, 80.0})
    window->sendTouch({15, y}, TouchPhase::Moved);
  window->sendTouch({15, 80}, TouchPhase::Ended);
  EXPECT_FALSE(slider->isTouchOn());
  ASSERT_EQ(recorder->values.size(), 2u); // y 3 and y = height are ignored
  // 1 - 50 / 100 = 0.5, then 1 - 80 / 100 = 0.2; the touch going down and the touch ending add no
  // report.
  EXPECT_FLOAT_EQ(recorder->values[0], 0.5f);
  EXPECT_NEAR(recorder->values[1], 0.2f, 1e-6);
  EXPECT_EQ(recorder->names, (std::vector<std::string>{"bright", "bright"}));
}

} // namespace
