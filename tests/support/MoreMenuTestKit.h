// Shared helpers of the more-menu and theme tests: the whole application launched in a fresh
// sandbox up to its main screen, the more tab opened over it as the console's `more` does,
// finding and tapping what the screens show, and the bundle's cloud objects.
#pragma once

#include "SandboxFixture.h"
#include "UiTestKit.h"

#include "App/LarkwaveConsole.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/more/MoreViewController.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/host/Console.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/ActionSheet.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/MailComposeViewController.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/Window.h"

#include <fstream>
#include <functional>
#include <string>

// An object of the bundle's cloud-object folder ("theme/theme_02.zip"), as the resource
// generator made it.
inline std::string bundleObject(const std::string &key) {
  std::ifstream in(std::string(LARKWAVE_BUNDLE_DIR) + "/objects/larkwave/" + key, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MoreMenuFixture : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    Reachability::setOverride(ReachableViaWiFi);
    MailComposeViewController::setCanSendMail(true);
    MailComposeViewController::clearOutbox();
  }
  void TearDown() override {
    AlertView::dismissAllForTesting();
    ActionSheet::dismissAllForTesting();
    Reachability::setOverride(std::nullopt);
    main.reset();
    AppFixture::TearDown();
  }

  // Launches the application and waits for its main screen (the first-run data comes from the
  // bundle's objects folder).
  void launchToMainScreen() {
    launch();
    ASSERT_TRUE(RunLoop::main().runUntilCondition([this] { return app->mainController() != nullptr; }, 30));
    main = app->mainController();
    advance(1);
  }
  // The settings tabs' more tab over the main screen, as the console's `more` opens it.
  Ref<MoreViewController> openMore() {
    LarkwaveConsole::install();
    Console console;
    auto reply = console.execute("more");
    EXPECT_EQ(reply.text(), "ok\n");
    advance(1);
    return more();
  }
  // The presented container (outer navigation controller), the tab's navigation controller and
  // the more screen; null when the tabs are not shown.
  Ref<NavigationController> outerNav() const {
    return main ? cast<NavigationController>(main->modalViewController()) : nullptr;
  }
  Ref<NavigationController> tabNav() const {
    auto outer = outerNav();
    auto tabs = outer ? cast<TabBarController>(outer->viewControllers().front()) : nullptr;
    return tabs ? cast<NavigationController>(tabs->selectedViewController()) : nullptr;
  }
  Ref<MoreViewController> more() const {
    auto nav = tabNav();
    return nav ? cast<MoreViewController>(nav->viewControllers().front()) : nullptr;
  }
  // The screen on top of the outer navigation controller (the tab-bar controller while no page
  // is pushed).
  template <class T> Ref<T> outerTop() const {
    auto outer = outerNav();
    return outer ? cast<T>(outer->topViewController()) : nullptr;
  }

  static Ref<Window> keyWindow() { return Window::keyWindow(); }
  // The visible view under root (the key window when none) whose console text is exactly text.
  static Ref<View> shownWithText(const std::string &text, Ref<View> root = nullptr) {
    if (!root)
      root = keyWindow();
    std::function<Ref<View>(const Ref<View> &)> find = [&](const Ref<View> &v) -> Ref<View> {
      if (!v || v->isHidden())
        return nullptr;
      if (v->isVisibleOnScreen() && v->consoleText() == text)
        return v;
      for (const auto &sub : v->subviews())
        if (auto found = find(sub))
          return found;
      return nullptr;
    };
    return find(root);
  }
  // Taps the view showing the text, as a person would; fails the test when none shows it.
  void tapText(const std::string &text) {
    auto v = shownWithText(text);
    ASSERT_TRUE(v) << "nothing shows " << text;
    ui_test::tap(v);
    RunLoop::main().runPending();
  }

  Ref<MainViewController> main;
};
