// The channel classes in a fresh sandbox, without the application: a store with the
// application's model behind CoreDataManager, the bundle the build made, the virtual clock, the
// directory and the channel server on the fixture server (ChannelPeers), a reachable network
// and a view for the activity overlays.
#pragma once

#include "ChannelPeers.h"
#include "SandboxFixture.h"

#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveModel.h"
#include "Classes/radio/ChannelDataManager.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/device/Application.h"
#include "Platform/net/Reachability.h"
#include "Platform/store/ManagedObjectContext.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/AlertView.h"

#include <string>
#include <vector>

class ChannelFixture : public SandboxFixture {
protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    Clock::useVirtual(800000000.0); // 2026-05-08 04:53:20 UTC
    Bundle::setMainBundlePath(LARKWAVE_BUNDLE_DIR);
    context = useApplicationStore(home);
    ASSERT_TRUE(context);
    Reachability::setOverride(ReachableViaWiFi);
    ASSERT_TRUE(peers.start());
    view = make<View>();
    view->initWithFrame(rectMake(0, 0, 320, 480));
    ChannelDataManager::defaultChannelDataManager()->resetForTesting();
  }
  void TearDown() override {
    ChannelDataManager::defaultChannelDataManager()->resetForTesting();
    AlertView::dismissAllForTesting();
    RunLoop::main().resetForTesting();
    Reachability::setOverride(std::nullopt);
    Application::shared().resetForTesting();
    context.reset();
    Clock::useSystem();
    SandboxFixture::TearDown();
  }

  // Turns the main run loop (real time, the virtual clock moving along) until pred holds.
  bool runUntil(const std::function<bool()> &pred, double seconds = 30) {
    return RunLoop::main().runUntilCondition(pred, seconds);
  }
  // Turns the run loop a little, for replies that must not come.
  void settle(double seconds = 0.3) { RunLoop::main().run(seconds); }

  std::vector<Ref<ManagedObject>> rows(const std::string &entity) {
    FetchRequest r = FetchRequest::fetchRequestWithEntityName(entity);
    auto all = context->executeFetchRequest(r);
    return all ? *all : std::vector<Ref<ManagedObject>>{};
  }
  static std::vector<std::string> strings(const Value &list, const std::string &key) {
    std::vector<std::string> out;
    for (const Value &v : list.arrayRef())
      out.push_back(key.empty() ? v.stringValue() : v.get(key).description());
    return out;
  }
  static std::vector<std::string> strings(const std::vector<Ref<ManagedObject>> &list,
                                          const std::string &key) {
    std::vector<std::string> out;
    for (const auto &r : list)
      out.push_back(r->valueForKey(key).stringValue());
    return out;
  }
  std::string catalogueFile() const { return caches() + "/channelData/channelListData"; }
  // The catalogue file as the server's rows would make it: id, name, url, status, country, region.
  void writeCatalogue(const Value &list) { writeFile(catalogueFile(), bytes(keyedArchive(list))); }
  Value readCatalogue() const {
    auto data = FileManager::readData(catalogueFile(), ChannelDataManager::kMaxFileBytes);
    auto v = data ? keyedUnarchive(*data) : std::nullopt;
    return v ? *v : Value();
  }
  static std::string bytes(const Data &d) { return std::string(d.begin(), d.end()); }
  static Value channel(long id, const std::string &name, const std::string &country = "Korea",
                       const std::string &region = "", long status = 0, long rate = 0) {
    return Value::dictionary({{"id", Value(id)},
                              {"name", name},
                              {"url", "http://127.0.0.1:8000/" + std::to_string(id) + ".mp3"},
                              {"status", Value(status)},
                              {"countryName", country},
                              {"regionName", region},
                              {"SuccessRate", Value(rate)}});
  }
  bool overlayShown() const { return ActivityOverlay::isShown(view); }

  ChannelPeers peers;
  Ref<ManagedObjectContext> context;
  Ref<View> view;
};
