// Shared helpers of the more-menu tests: the built bundle and its texts, a fresh sandbox with
// its settings file and keychain file, a key window with a root screen to present from, the
// mail composer with an account, and web views that load pages over the network.
#pragma once

#include "SandboxFixture.h"
#include "SocialFixtures.h"

#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/device/Device.h"
#include "Platform/device/Keychain.h"
#include "Platform/ui/ActionSheet.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/MailComposeViewController.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/WebView.h"
#include "Platform/ui/Window.h"

#include <fstream>
#include <functional>
#include <string>

class MoreFixture : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    Application::shared().resetForTesting();
    Sandbox::setHome(home);
    Settings::standard().reset();
    Settings::standard().setStorePath(Sandbox::preferencesDirectory() + "/settings.plist");
    Device::current().resetForTesting();
    Device::current().apply();
    Keychain::setPath(home + "/Library/Keychain.plist");
    MailComposeViewController::setCanSendMail(true);
    MailComposeViewController::clearOutbox();
    window = make<Window>();
    window->initWithFrame(rectMake(0, 0, 320, 480));
    root = make<ViewController>();
    root->init();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    AlertView::dismissAllForTesting();
    ActionSheet::dismissAllForTesting();
    if (root->modalViewController())
      root->dismissModalViewControllerAnimated(false);
    RunLoop::main().advance(5);
    Keychain::setPath("");
    MailComposeViewController::setCanSendMail(true);
    window.reset();
    root.reset();
    AppFixture::TearDown();
  }

  static size_t alertCount() { return AlertView::visibleAlerts().size(); }
  static std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  Ref<Window> window;
  Ref<ViewController> root;
};
