/*
 * Checks how the application answers questions about the network and when it tells the user that
 * there is none. Each test forces a network state through Reachability::setOverride, then asks
 * Connection or ReachabilityManager and looks at the open alerts. Alerts pile up until dismissed,
 * so they are cleared before a state in which they are counted. The last test goes through the
 * notifier instead, where a change reaches the application only when the run loop is run.
 */
#include "AudioTestKit.h"

#include "Platform/base/RunLoop.h"
#include "Platform/net/Reachability.h"

#include "Classes/core/Connection.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/device/Application.h"
#include "XRProjectSetting/Components/ReachabilityManager.h"

namespace {

class ConnectionTest : public SoundTest {};

TEST_F(ConnectionTest, AnswersForWifiCellularAndNoConnection) {
  const struct {
    NetworkStatus status;
    bool wifi, cellularOnly, internet;
    const char *state;
  } cases[] = {{ReachableViaWiFi, true, false, true, "ReachableViaWiFi"},
               {ReachableViaWWAN, false, true, true, "ReachableViaWWAN"},
               {NotReachable, false, false, false, "NotReachable"}};
  auto manager = ReachabilityManager::defaultReachabilityManager();
  for (auto &c : cases) {
    SCOPED_TRACE(c.state);
    // The counts below assume an empty start; an alert from the round before would be taken for
    // one of this round.
    AlertView::dismissAllForTesting();
    Reachability::setOverride(c.status);
    EXPECT_EQ(Connection::canConnectViaWifi(), c.wifi);
    EXPECT_EQ(Connection::canConnectViaWWanOnly(), c.cellularOnly);
    // The two questions above are silent even without a connection; only checkConnectInternet
    // brings up an alert.
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_EQ(Connection::checkConnectInternet(), c.internet);
    EXPECT_EQ(manager->currentInternetState(), c.state);
    if (c.internet) {
      EXPECT_TRUE(AlertView::visibleAlerts().empty());
    } else {
      ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
      auto alert = AlertView::topAlert();
      EXPECT_EQ(alert->title(),
                Localization::localizedString("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_TITLE"));
      EXPECT_EQ(alert->message(),
                Localization::localizedString("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_MESSAGE"));
      EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{Localization::localizedString(
                                           "ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_BUTTON_OK")});
      EXPECT_FALSE(Connection::checkConnectInternet());
      // The second question adds its own alert to the one still open, which makes two.
      EXPECT_EQ(AlertView::visibleAlerts().size(), 2u) << "one alert per question";
    }
  }
}

TEST_F(ConnectionTest, NoConnectionAlertCallsTheRegisteredTargetBackWhenDismissed) {
  auto manager = ReachabilityManager::defaultReachabilityManager();
  Reachability::setOverride(NotReachable);
  auto target = make<Object>();
  int calls = 0;
  // The work is done by the closure, so a plain Object with no such method is enough as the
  // target.
  manager->setCallBackTarget_selector(target, "reloadThemes", [&] { ++calls; });
  EXPECT_FALSE(manager->currentInternetReachabilityState());
  auto alert = AlertView::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), Localization::localizedString("RADIOCONNECTION_ALERTVIEW_ERROR_TITLE"));
  // The callback runs on dismissal, not when the alert appears.
  alert->pressButtonAtIndex(0);
  EXPECT_EQ(calls, 1);

  manager->deleteCallBackValue();
  // The alert still comes without a target; only the follow-up is gone, so the count stays at 1.
  EXPECT_FALSE(manager->currentInternetReachabilityState());
  AlertView::topAlert()->pressButtonAtIndex(0);
  EXPECT_EQ(calls, 1) << "no follow-up once the target is gone";

  Reachability::setOverride(ReachableViaWWAN);
  // A cellular connection is enough here; Wi-Fi is not required.
  EXPECT_TRUE(manager->currentInternetReachabilityState());
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(ConnectionTest, LostConnectionAlertsOnlyWhileTheApplicationIsInFront) {
  launch();
  advance(0.1);
  auto manager = ReachabilityManager::defaultReachabilityManager();
  // The monitor has to start from a connected state, so that the later switch to NotReachable is a
  // change it can report.
  Reachability::setOverride(ReachableViaWiFi);
  auto monitor = Reachability::reachabilityForInternetConnection();
  ASSERT_TRUE(monitor->startNotifier());
  AlertView::dismissAllForTesting();

  Reachability::setOverride(NotReachable);
  // The change is delivered through the run loop; before this call no alert could be expected.
  RunLoop::main().runPending();
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(AlertView::topAlert()->title(),
            Localization::localizedString("RADIOCONNECTION_ALERTVIEW_ERROR_TITLE"));
  AlertView::dismissAllForTesting();

  // A notice from something that is no monitor is ignored.
  NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification, make<Object>());
  EXPECT_TRUE(AlertView::visibleAlerts().empty());

  // Restores the connection while still in front, so that the next loss is a change again and the
  // empty result below is not due to an unchanged state.
  Reachability::setOverride(ReachableViaWiFi);
  RunLoop::main().runPending();
  Application::shared().enterBackground();
  RunLoop::main().runPending();
  // Clears whatever the steps up to here have shown, so that an alert found below could only come
  // from the loss in the background.
  AlertView::dismissAllForTesting();
  Reachability::setOverride(NotReachable);
  RunLoop::main().runPending();
  EXPECT_TRUE(AlertView::visibleAlerts().empty()) << "in the background nothing is shown";
  // Stopped at the end so that the monitor does not report the state changes of later tests.
  monitor->stopNotifier();
}

} // namespace
