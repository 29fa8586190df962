/*
 * Checks when the program keeps the screen from going dark, which depends on two settings and the
 * battery state. A launch call hands the settings to the tower; after that, each change of the
 * battery state makes it read the stored settings and set the application's idle timer again. The
 * tower, the device and the application are shared objects, so state left by one case would leak
 * into the next without the resets.
 */
#include "SandboxFixture.h"

#include "Classes/alarm/ScreenControlTower.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"

#include <vector>

namespace {

class ScreenControlTowerTest : public SandboxFixture {
protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    Application::shared().resetForTesting();
    ScreenControlTower::resetForTesting();
  }
  void TearDown() override {
    ScreenControlTower::resetForTesting();
    Application::shared().resetForTesting();
    SandboxFixture::TearDown();
  }
  // Looks at the effect on the application, not at the tower's own state: a disabled idle timer
  // means the screen stays on.
  static bool screenStaysOn() { return Application::shared().isIdleTimerDisabled(); }
};

// The launch applies the stored settings; each battery event applies them again.
TEST_F(ScreenControlTowerTest, TheIdleTimerFollowsTheSettingsAndTheBattery) {
  using B = BatteryState;
  // Despite its name, alwaysUse narrows the rule: with screenLock on, false keeps the screen on in
  // every battery state listed, true only while Charging or Full. With screenLock off the screen
  // is never kept on.
  struct Case {
    const char *what;
    bool screenLock, alwaysUse;
    B atLaunch;
    bool onAtLaunch;
    std::vector<std::pair<B, bool>> events; // battery event, screen kept on afterwards
  } cases[] = {
      {"screen lock off", false, false, B::Unplugged, false, {{B::Charging, false}, {B::Unplugged, false}}},
      {"screen lock off, only while charging", false, true, B::Charging, false, {{B::Full, false}}},
      {"always on", true, false, B::Unplugged, true, {{B::Charging, true}, {B::Unplugged, true}}},
      {"only while charging",
       true,
       true,
       B::Unplugged,
       false,
       {{B::Charging, true}, {B::Unplugged, false}, {B::Full, true}, {B::Unplugged, false}}},
      {"only while charging, on the charger at launch",
       true,
       true,
       B::Charging,
       true,
       {{B::Unplugged, false}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScreenControlTower::resetForTesting();
    Device::current().resetForTesting();
    // Set before the launch call, so that the call itself has to take the battery state into
    // account, without waiting for an event.
    Device::current().setBatteryState(c.atLaunch);
    // The values are both stored and passed: the launch call works from its arguments, the battery
    // events from the stored settings.
    Settings::standard().set("screenLock", c.screenLock);
    Settings::standard().set("screenLockAlwaysUse", c.alwaysUse);
    ScreenControlTower::defaultScreenControlTower()->screenLockUseState_withAlwayUseState(c.screenLock,
                                                                                          c.alwaysUse);
    EXPECT_TRUE(Device::current().isBatteryMonitoringEnabled());
    EXPECT_EQ(screenStaysOn(), c.onAtLaunch);
    // The events run in sequence on the same tower, each starting from the state the one before
    // left.
    for (auto [battery, on] : c.events) {
      Device::current().setBatteryState(battery);
      EXPECT_EQ(screenStaysOn(), on) << batteryStateName(battery);
    }
  }
}

TEST_F(ScreenControlTowerTest, ABatteryEventReadsTheSettingsAsTheyAreNow) {
  auto tower = ScreenControlTower::defaultScreenControlTower();
  tower->screenLockUseState_withAlwayUseState(true, false);
  EXPECT_TRUE(screenStaysOn());
  // The preference screen stored new values; the next battery event applies them.
  Settings::standard().set("screenLock", true);
  Settings::standard().set("screenLockAlwaysUse", true);
  Device::current().setBatteryState(BatteryState::Unplugged); // no change: no event
  // The new settings would turn the screen off while unplugged, so its staying on shows that
  // storing them applies nothing by itself.
  EXPECT_TRUE(screenStaysOn());
  Device::current().setBatteryState(BatteryState::Full);
  EXPECT_TRUE(tower->isChekingChargeState());
  Settings::standard().set("screenLock", false);
  Device::current().setBatteryState(BatteryState::Charging);
  EXPECT_FALSE(screenStaysOn());
  // Turning screenLock off releases the screen, but the charge check stays on, as
  // screenLockAlwaysUse is still true.
  EXPECT_TRUE(tower->isChekingChargeState());
}

} // namespace
