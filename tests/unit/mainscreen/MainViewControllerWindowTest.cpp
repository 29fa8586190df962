// The main screen in the real desktop window on a virtual X server, used with real X events:
// a click on the alarm button switches the alarms and its picture, a drag on the volume slider
// sets the system volume, a click on the power button opens its alert. Pictures of the window
// before and after differ where the screen changed and nowhere else.
#include "MainScreenUseKit.h"
#include "SettingsTestKit.h"
#include "X11ReadBack.h"
#include "XvfbKit.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/mainscreen/MainLandscapeViewController.h"
#include "Classes/more/themes/ThemeViewController.h"
#include "Classes/settings/AlarmSetNameViewController.h"
#include "Classes/settings/AlarmSettingViewController.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/device/Device.h"
#include "Platform/host/WindowFit.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Renderer.h"
#include "Platform/ui/Slider.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/TextField.h"

#include <SDL.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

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
  // A click on the text the screen shows under root (a row's title, a button's); -1 when none shows it.
  int clickText(const Ref<View> &root, const std::string &text) {
    auto v = viewWithText(root, text);
    return v ? clickAt(centre(v)) : -1;
  }
  // A click at the pointer, back once the window has taken its press and its release (SDL's
  // button state follows what the window took); the clock stands still meanwhile.
  bool clickHandled() {
    auto held = [] { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0; };
    return xvfb_test::Display::xdo({"mousedown", "1"}) == 0 && x.pumpUntil(held) &&
           xvfb_test::Display::xdo({"mouseup", "1"}) == 0 && x.pumpUntil([&] { return !held(); });
  }
  static int key(const std::string &name) { return xvfb_test::Display::xdo({"key", name}); }
  // The window's events and the program's turns, the clock moving on (transitions end) until
  // the condition holds.
  bool settleUntil(const std::function<bool()> &done) {
    return x.pumpUntil([&] {
      advance(0.1);
      return done();
    });
  }
  // The settings tabs, opened with a click on the settings button (null when they do not open).
  Ref<TabBarController> openSettings() {
    if (clickAt(centre(mc->settingBtn())) != 0 || !settleUntil([&] { return tabs() != nullptr; }))
      return nullptr;
    advance(1);
    return tabs();
  }
  // The main screen in the window, its settings opened with a click: their outer navigation.
  Ref<NavigationController> settingsInTheWindow() {
    if (!x.start())
      return nullptr;
    startScreen();
    if (!x.openWindow() || !openSettings())
      return nullptr;
    return std::dynamic_pointer_cast<NavigationController>(mc->modalViewController());
  }
  Ref<TabBarController> tabs() const {
    auto outer = std::dynamic_pointer_cast<NavigationController>(mc->modalViewController());
    return outer ? std::dynamic_pointer_cast<TabBarController>(outer->viewControllers().front()) : nullptr;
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

// Escape on each tab of the settings is its Done: the tabs close.
TEST_F(MainWindowTest, EscapeClosesTheSettingsFromEachTab) {
  ASSERT_TRUE(x.start());
  startScreen();
  ASSERT_TRUE(x.openWindow());
  for (size_t tab = 0; tab < 3; ++tab) {
    SCOPED_TRACE(tab);
    auto shown = openSettings();
    ASSERT_TRUE(shown);
    ASSERT_EQ(clickAt(centre(shown->tabBar()->buttons().at(tab))), 0);
    ASSERT_TRUE(settleUntil([&] { return shown->selectedIndex() == long(tab); }));
    ASSERT_EQ(key("Escape"), 0);
    ASSERT_TRUE(settleUntil([&] { return !mc->modalViewController(); })) << "the tabs stay";
    advance(1);
  }
}

// The settings closed in a wide window: the landscape clock stands in the window's shape, and the
// server shows what a whole drawing of it is.
TEST_F(MainWindowTest, SettingsClosedInAWideWindowShowTheWholeLandscapeClock) {
  ASSERT_TRUE(x.start());
  startScreen();
  ASSERT_TRUE(x.openWindow());
  ASSERT_TRUE(openSettings());
  // Wide, and whole on the display (the server reads back only what the display shows).
  ASSERT_EQ(xvfb_test::Display::xdo({"search", "--onlyvisible", "--name", "Larkwave", "windowmove", "%1", "0",
                                     "0", "windowsize", "%1", "720", "480"}),
            0);
  ASSERT_TRUE(
      settleUntil([&] { return Device::current().orientation() == DeviceOrientation::LandscapeLeft; }));
  ASSERT_EQ(key("Escape"), 0);
  auto w = Window::keyWindow();
  ASSERT_TRUE(settleUntil([&] {
    return std::dynamic_pointer_cast<MainLandscapeViewController>(
               app->rootNavController()->modalViewController()) &&
           isLandscape(w->interfaceOrientation());
  })) << "the window stands "
      << int(w->interfaceOrientation());
  auto landscape = app->rootNavController()->modalViewController();
  EXPECT_EQ(landscape->view()->bounds().size.width, 480);
  EXPECT_EQ(landscape->view()->bounds().size.height, 320);
  unsigned long id = x11_readback::windowNamed("Larkwave");
  ASSERT_NE(id, 0u);
  std::string difference;
  advance(1);
  // The clock stands still meanwhile: a frame drawn (at most 30 a second, each pump until its
  // time) is the tree as it is.
  uint64_t drawn = x.host.frames();
  x.host.setNeedsRedraw();
  bool same = x.pumpUntil([&] {
    if (x.host.frames() == drawn)
      return false;
    drawn = x.host.frames();
    x.host.setNeedsRedraw(); // and another one when this one differs
    Size pixels = x.host.size();
    cairo_surface_t *whole =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(pixels.width), int(pixels.height));
    w->layoutTree();
    AffineTransform t = WindowFit::screenToWindow({320, 480}, w->interfaceOrientation(), pixels);
    Renderer::drawWindow(*w, whole, t, std::sqrt(std::fabs(t.a * t.d - t.b * t.c)));
    difference = x11_readback::differenceFrom(id, whole);
    cairo_surface_destroy(whole);
    return difference.empty();
  });
  EXPECT_TRUE(same) << difference;
}

// The power button, then Cancel (a click or Escape): the button looks as it did before.
TEST_F(MainWindowTest, PowerThenCancelLeavesThePowerButtonAsItWas) {
  ASSERT_TRUE(x.start());
  startScreen();
  ASSERT_TRUE(x.openWindow());
  ASSERT_TRUE(x.pumpUntil([] { return true; }));
  Picture before = picture();
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "a click on Cancel");
    ASSERT_EQ(clickAt(centre(mc->powerBtn())), 0);
    ASSERT_TRUE(settleUntil([&] { return alertTag() == MainViewController::kPowerAlertTag; }));
    auto alert = AlertView::topAlert();
    if (escape) {
      ASSERT_EQ(key("Escape"), 0);
    } else {
      auto cancel = std::dynamic_pointer_cast<Button>(
          viewWithText(alert, alert->buttonTitleAtIndex(alert->cancelButtonIndex())));
      ASSERT_TRUE(cancel);
      ASSERT_EQ(clickAt(centre(cancel)), 0);
    }
    ASSERT_TRUE(settleUntil([&] { return !AlertView::topAlert() || !AlertView::topAlert()->isVisible(); }));
    advance(1);
    EXPECT_FALSE(mc->powerBtn()->isHighlighted());
    EXPECT_FALSE(differs(before, picture(), mc->powerBtn()->frame()));
    EXPECT_TRUE(processEnd.ends.empty());
  }
}

// Another program's copy pasted with Ctrl+V into the name of a new alarm, reached by clicks as a
// person reaches it: kept when Return leaves the name screen, and saved with the alarm.
TEST_F(MainWindowTest, TheAlarmsNameTakesWhatTheClipboardHolds) {
  auto outer = settingsInTheWindow();
  ASSERT_TRUE(outer);
  auto top = [&] { return outer->topViewController(); };
  ASSERT_EQ(clickText(top()->view(), "Add Alarm"), 0);
  ASSERT_TRUE(
      settleUntil([&] { return std::dynamic_pointer_cast<AlarmSettingViewController>(top()) != nullptr; }));
  advance(1);
  auto editing = top();
  ASSERT_EQ(clickText(editing->view(), "Name"), 0);
  Ref<AlarmSetNameViewController> name;
  ASSERT_TRUE(settleUntil([&] {
    name = std::dynamic_pointer_cast<AlarmSetNameViewController>(top());
    return name && Keyboard::focusedField() == name->textField();
  }));
  advance(1);
  ASSERT_TRUE(x.copyElsewhere("clipboard", "Morning Jazz"));
  ASSERT_EQ(key("ctrl+v"), 0);
  ASSERT_TRUE(settleUntil([&] { return name->textField()->text() == "Morning Jazz"; }))
      << name->textField()->text();
  ASSERT_EQ(key("Return"), 0);
  ASSERT_TRUE(settleUntil([&] { return top() == editing; }));
  advance(1);
  ASSERT_TRUE(settleUntil([&] { return viewWithText(editing->view(), "Morning Jazz") != nullptr; }))
      << "the editing screen does not show the name";
  EXPECT_EQ(outer->viewControllers().size(), 2u);
  ASSERT_EQ(clickText(Window::keyWindow(), "Save"), 0);
  // The new alarm is stored with the name (the store's only alarm).
  auto savedName = [] {
    auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
        "Alarm", "alarmState", Value(true));
    return rows && rows->size() == 1 ? rows->front()->valueForKey("name").stringValue() : "";
  };
  ASSERT_TRUE(settleUntil([&] { return !savedName().empty(); })) << "no alarm saved";
  EXPECT_EQ(savedName(), "Morning Jazz");
}

// A row clicked twice in a row (a double-click, the clock standing still between the clicks) opens
// one screen: the second click lands on the screen coming in, not on the list it covers.
TEST_F(MainWindowTest, ADoubleClickOnARowOpensOneScreen) {
  auto outer = settingsInTheWindow();
  ASSERT_TRUE(outer);
  struct Case {
    const char *row;
    std::function<bool(const Ref<ViewController> &)> opened;
  };
  const Case cases[] = {
      {"Add Alarm",
       [](const Ref<ViewController> &vc) {
         return std::dynamic_pointer_cast<AlarmSettingViewController>(vc) != nullptr;
       }},
      {"Name",
       [](const Ref<ViewController> &vc) {
         return std::dynamic_pointer_cast<AlarmSetNameViewController>(vc) != nullptr;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    size_t before = outer->viewControllers().size();
    auto shown = viewWithText(outer->topViewController()->view(), c.row);
    ASSERT_TRUE(shown);
    Point at = centre(shown);
    ASSERT_EQ(x.pointerTo(at.x, at.y), 0);
    ASSERT_TRUE(clickHandled());
    ASSERT_TRUE(c.opened(outer->topViewController()));
    ASSERT_TRUE(clickHandled());
    advance(1);
    ASSERT_TRUE(settleUntil([] { return true; }));
    EXPECT_EQ(outer->viewControllers().size(), before + 1);
    EXPECT_TRUE(c.opened(outer->topViewController()));
  }
  // A row of the settings' third tab, with the same double-click.
  outer->popToRootViewControllerAnimated(false);
  auto tabs = this->tabs();
  ASSERT_EQ(clickAt(centre(tabs->tabBar()->buttons().at(2))), 0);
  ASSERT_TRUE(settleUntil([&] { return tabs->selectedIndex() == 2; }));
  advance(1);
  auto themes = viewWithText(tabs->selectedViewController()->view(), "Themes");
  ASSERT_TRUE(themes);
  Point at = centre(themes);
  ASSERT_EQ(x.pointerTo(at.x, at.y), 0);
  ASSERT_TRUE(clickHandled());
  ASSERT_TRUE(clickHandled());
  advance(1);
  ASSERT_TRUE(settleUntil([] { return true; }));
  EXPECT_EQ(outer->viewControllers().size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<ThemeViewController>(outer->topViewController()));
}

} // namespace
