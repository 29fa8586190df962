// The channel screens without the application: the channel classes' sandbox and peers
// (ChannelFixture) with the bundle's pictures and texts, a key window 320 x 480 on the virtual
// clock, a navigation controller in it to push the screens on, and what the screens leave
// behind (favourites, the order file, the settings of the last channel, alerts).
#pragma once

#include "ChannelTestKit.h"
#include "UiTestKit.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/radio/FavoriteOrder.h"
#include "Classes/radio/RadioDataManager.h"
#include "Classes/radio/XMLDataDownloader.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Settings.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/Window.h"

#include <functional>
#include <string>
#include <vector>

class ChannelScreenFixture : public ChannelFixture {
protected:
  void SetUp() override {
    ChannelFixture::SetUp();
    Localization::load(LARKWAVE_BUNDLE_DIR);
    window = make<Window>();
    window->initWithFrame(rectMake(0, 0, 320, 480));
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    if (auto fr = Responder::currentFirstResponder())
      fr->resignFirstResponder();
    if (nav)
      nav->view()->removeFromSuperview();
    nav.reset();
    window.reset();
    ChannelFixture::TearDown();
  }

  // The favourites are not seeded from the directory behind the test's back: the first use is
  // over, for the device's language.
  static void noSeeding() {
    Settings::standard().set("radioFavoriteInitState", true);
    Settings::standard().set("currentLanguage",
                             BaseCommon::loadedUserDefault("AppleLanguages").at(0).stringValue());
  }
  // A navigation controller in the window with the screen as its root.
  Ref<NavigationController> showInNavigation(const Ref<ViewController> &root) {
    nav = make<NavigationController>();
    nav->initWithRootViewController(root);
    nav->view()->setFrame(window->bounds());
    window->addSubview(nav->view());
    nav->beginAppearance_(true, false);
    nav->endAppearance_(true, false);
    settleAnimations();
    return nav;
  }
  void push(const Ref<ViewController> &vc) {
    nav->pushViewController_animated(vc, false);
    settleAnimations();
  }
  // Lets the virtual clock run the screens' delayed steps and animations.
  void settleAnimations(double seconds = 1.5) {
    RunLoop::main().advance(seconds);
    window->layoutTree();
  }
  // Turns the run loop in real time until pred holds, the screens' delayed steps included.
  bool waitFor(const std::function<bool()> &pred, double seconds = 10) {
    return RunLoop::main().runUntilCondition(
        [&] {
          RunLoop::main().advance(0.05);
          return pred();
        },
        seconds);
  }

  // ---- what the screens leave behind ----
  static Value orderFile() { return FavoriteOrder::read(); }
  static std::vector<std::string> orderUids() {
    std::vector<std::string> out;
    Value order = orderFile();
    if (order.isArray())
      for (const Value &v : order.arrayRef())
        out.push_back(v.stringValue());
    return out;
  }
  Ref<ManagedObject> favourite(const std::string &uid) {
    for (const auto &r : rows("Radio"))
      if (r->valueForKey("uid").stringValue() == uid)
        return r;
    return nullptr;
  }
  // A favourite made as the channel lists make one; its uid is in the order file.
  std::string addFavourite(const std::string &id, const std::string &name, const std::string &url,
                           const std::string &genre = "RadioCountry", const std::string &mt = "") {
    Value d = Value::dictionary({{"id", id}, {"name", name}, {"url", url}, {"genre", genre}});
    if (!mt.empty())
      d.set("mt", mt);
    std::string uid = RadioDataManager::getUIDAddFavoriteRadio(d);
    RadioDataManager::addFavoriteRadioOnSortList(uid);
    return uid;
  }
  static Value setting(const std::string &key) { return BaseCommon::loadedUserDefault(key); }
  static bool pressAlert(long index) {
    auto a = AlertView::topAlert();
    return a && a->pressButtonAtIndex(index);
  }
  // A directory station dictionary as the directory lists have it.
  static Value station(const std::string &id, const std::string &name, const std::string &mt = "audio/mpeg",
                       const std::string &genre = "Baroque") {
    return Value::dictionary({{"name", name},
                              {"id", id},
                              {"genre", genre},
                              {"mt", mt},
                              {"url", XMLDataDownloader::tuneInAddress()}});
  }
  // The text a row shows: its first label with a text, depth first.
  static std::string cellText(const Ref<View> &cell);
  // The texts of a table's cells in view, top to bottom.
  static std::vector<std::string> rowTexts(const Ref<TableView> &table);

  Ref<Window> window;
  Ref<NavigationController> nav;
};

inline std::string ChannelScreenFixture::cellText(const Ref<View> &cell) {
  if (!cell || cell->isHidden())
    return "";
  if (auto label = std::dynamic_pointer_cast<Label>(cell); label && !label->text().empty())
    return label->text();
  for (const auto &sub : cell->subviews())
    if (std::string t = cellText(sub); !t.empty())
      return t;
  return "";
}

inline std::vector<std::string> ChannelScreenFixture::rowTexts(const Ref<TableView> &table) {
  std::vector<std::string> out;
  if (auto w = table->window())
    w->layoutTree();
  for (const auto &ip : table->indexPathsForVisibleRows())
    if (auto c = table->cellForRowAtIndexPath(ip))
      out.push_back(cellText(c));
  return out;
}
