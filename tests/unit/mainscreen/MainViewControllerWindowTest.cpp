// The main screen in the real desktop window on a virtual X server, used with real X events:
// a click on the alarm button switches the alarms and its picture, a drag on the volume slider
// sets the system volume, a click on the power button opens its alert. Pictures of the window
// before and after differ where the screen changed and nowhere else.
#include "MainScreenUseKit.h"
#include "XvfbKit.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Renderer.h"
#include "Platform/ui/Slider.h"

#include <cairo.h>

#include <cstdlib>
#include <memory>

namespace {

// A picture of the key window, as the window shows it.
using Picture = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

class MainWindowTest : public MainScreenUseTest {
protected:
  void TearDown() override {
    x.stop();
    MainScreenUseTest::TearDown();
  }
  static Picture picture() {
    auto w = Window::keyWindow();
    w->layoutTree();
    return Picture(Renderer::renderWindow(*w, 1), cairo_surface_destroy);
  }
  // Whether any pixel of the region (window points) differs between two pictures.
  static bool differs(const Picture &a, const Picture &b, Rect region) {
    cairo_surface_flush(a.get());
    cairo_surface_flush(b.get());
    int stride = cairo_image_surface_get_stride(a.get());
    const unsigned char *pa = cairo_image_surface_get_data(a.get());
    const unsigned char *pb = cairo_image_surface_get_data(b.get());
    int w = cairo_image_surface_get_width(a.get()), h = cairo_image_surface_get_height(a.get());
    for (int y = std::max(0, int(region.y())); y < std::min(h, int(region.y() + region.height())); ++y)
      for (int x = std::max(0, int(region.x())); x < std::min(w, int(region.x() + region.width())); ++x)
        for (int c = 0; c < 4; ++c)
          if (std::abs(int(pa[y * stride + x * 4 + c]) - int(pb[y * stride + x * 4 + c])) > 8)
            return true;
    return false;
  }
  static Point centre(const Ref<View> &v) { return v->convertPoint_toView(v->bounds().center(), nullptr); }
  int clickAt(Point p) {
    int moved = x.pointerTo(p.x, p.y);
    return moved != 0 ? moved : xvfb_test::Display::click();
  }
  xvfb_test::Display x;
};

TEST_F(MainWindowTest, ClicksAndADragInTheRealWindowWorkTheMainScreen) {
  ASSERT_TRUE(x.start());
  startScreen();
  std::string uid = addAlarm(7, 30);
  AlarmManager::saveToGlobalAlarmState(false);
  DataManager::updateAllAlarmState(false);
  mc->reloadViewWillAppearMethods();
  ASSERT_TRUE(x.openWindow());
  ASSERT_TRUE(x.pumpUntil([] { return true; }));

  // The alarm button: every alarm on, the button lit.
  Picture before = picture();
  ASSERT_EQ(clickAt(centre(mc->alarmBtn())), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return mc->alarmBtn()->isSelected(); }));
  EXPECT_TRUE(alarmOn(uid));
  EXPECT_EQ(notificationsOf(uid), 1u);
  Picture lit = picture();
  EXPECT_TRUE(differs(before, lit, mc->alarmBtn()->frame()));
  EXPECT_TRUE(differs(before, lit, mc->alarmOnImgView()->frame()));
  EXPECT_FALSE(differs(before, lit, mc->powerBtn()->frame()));
  EXPECT_FALSE(differs(before, lit, mc->settingBtn()->frame()));

  // The upright volume slider: dragging its thumb down turns the system volume down.
  auto slider = mc->th01_VolumeControl();
  ASSERT_TRUE(slider);
  SystemVolume::setVolume(0.9f);
  ASSERT_TRUE(x.pumpUntil([&] { return std::abs(slider->value() - 0.9) < 1e-6; }));
  Rect bounds = slider->bounds();
  Rect thumb =
      slider->thumbRectForBounds_trackRect_value(bounds, slider->trackRectForBounds(bounds), slider->value());
  Point grab = slider->convertPoint_toView(thumb.center(), nullptr);
  Picture loud = picture();
  ASSERT_EQ(x.pointerTo(grab.x, grab.y), 0);
  ASSERT_EQ(xvfb_test::Display::xdo({"mousedown", "1"}), 0);
  for (int step = 1; step <= 6; ++step)
    ASSERT_EQ(x.pointerTo(grab.x, grab.y + step * 10), 0);
  ASSERT_EQ(xvfb_test::Display::xdo({"mouseup", "1"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return !slider->isTracking() && SystemVolume::volume() < 0.6f; }))
      << SystemVolume::volume();
  EXPECT_NEAR(slider->value(), SystemVolume::volume(), 1e-6);
  Picture quiet = picture();
  EXPECT_TRUE(differs(loud, quiet, slider->frame()));
  EXPECT_FALSE(differs(loud, quiet, mc->th01_BrightControl()->frame()));
  EXPECT_EQ(processEnd.ends.size(), 0u);

  // The power button: its alert over the screen.
  ASSERT_EQ(clickAt(centre(mc->powerBtn())), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return alertTag() == MainViewController::kPowerAlertTag; }));
  Picture asking = picture();
  EXPECT_TRUE(differs(quiet, asking, AlertView::topAlert()->frame()));
  EXPECT_TRUE(differs(quiet, asking, mc->powerBtn()->frame()));
  EXPECT_TRUE(processEnd.ends.empty()) << "nothing ends before the confirmation";
}

} // namespace
