// The merge of a large favourites document another program wrote into the cloud folder: how long
// the main thread stands still while it is merged (the longest gap between two turns of a 10 ms
// timer on the main run loop), and how long the whole merge takes, from the document's change to
// the favourites list being told.
//
//   bench_cloud_merge [ROWS] [RUNS]   (default 55000 rows, 3 runs; medians)
//
// Target: the main thread never stands still for more than 1 s (what is left on it is the store's
// one transaction). The program says whether it is met and exits 1 when it is not.
#include "BenchTiming.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/radio/iCloudControlTower.h"
#include "Classes/radio/iCloudNSDataDocument.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/cloud/Document.h"
#include "Platform/cloud/UbiquityContainer.h"
#include "Platform/device/Application.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bench::median;
using bench::since;
using bench::Steady;

class Told : public iCloudControlTowerDelegate {
public:
  void didFinishRefreshiCloudData() override { ++times; }
  int times = 0;
};

// A document of that many favourites (about 270 bytes each in the archive, as channels of the
// catalogue are), saved at the given moment.
Data favouritesDocument(size_t rows, double date) {
  Value list = Value::array(), order = Value::array();
  for (size_t i = 0; i < rows; ++i) {
    std::string uid = "Radio_" + std::to_string(100000000 + i) + "0123456789ABCDEF0123456";
    list.append(Value::dictionary(
        {{"uid", uid},
         {"radioID", "Country_" + std::to_string(i)},
         {"url", "http://s" + std::to_string(i % 977) + ".example/" + std::to_string(i) + ".mp3"},
         {"type", "none"},
         {"name", "Channel " + std::to_string(i)},
         {"genre", "RadioCountry"}}));
    order.append(uid);
  }
  return keyedArchive(Value::dictionary(
      {{"icloudFavoList", list}, {"icloudFavoOrder", order}, {"icloudUpdateDate", Value::date(date)}}));
}

} // namespace

int main(int argc, char **argv) {
  size_t rows = argc > 1 ? size_t(std::atol(argv[1])) : 55000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  char tmpl[] = "/tmp/larkwave-cloud-merge-XXXXXX";
  std::string home = mkdtemp(tmpl);
  Sandbox::setHome(home);
  Settings::standard().setStorePath(Sandbox::preferencesDirectory() + "/settings.plist");
  auto app = make<LarkwaveAppDelegate>();
  Application::shared().setDelegate(app);
  if (!app->managedObjectContext()) {
    std::fprintf(stderr, "bench_cloud_merge: no store\n");
    return 2;
  }
  std::string container = home + "/cloud";
  UbiquityContainer::setContainerPath(container);
  for (const char *key : {"iCloudState", "iCloudFavoriteState", "iCloudManualChannelState"})
    Settings::standard().set(key, true);
  auto told = std::make_shared<Told>();
  auto tower = iCloudControlTower::defaultiCloudControlTower();
  tower->setICloudDelegate(told);

  std::string path =
      container + "/" + UbiquityContainer::kDocumentsFolder + "/" + iCloudControlTower::kFavoriteDocumentName;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  Data first = favouritesDocument(rows, 1000.0);
  std::printf("document of %zu favourites: %.1f MB\n", rows, double(first.size()) / 1e6);
  FileManager::writeDataAtomically(path, first);
  tower->initiailzeiCloudControlTower();
  auto &loop = RunLoop::main();
  if (!loop.runUntilCondition(
          [&] { return tower->favoDocData().count(iCloudControlTower::kFavoriteDocumentName); }, 60)) {
    std::fprintf(stderr, "bench_cloud_merge: the document was not opened\n");
    return 2;
  }

  // The main thread's turns: a 10 ms timer, and the longest time between two of its firings.
  auto last = Steady::now();
  double longest = 0;
  auto ticker = make<Object>();
  auto tick = Timer::scheduledTimer(
      0.01, ticker, "tick",
      [&] {
        longest = std::max(longest, since(last));
        last = Steady::now();
      },
      true);

  std::vector<double> stalls, totals;
  for (int run = 0; run < runs; ++run) {
    // Each run merges a document of a new date, as another program's save would be.
    auto document = tower->favoDocData().at(iCloudControlTower::kFavoriteDocumentName);
    document->setiCloudData(favouritesDocument(rows, 2000.0 + run));
    int before = told->times;
    longest = 0;
    last = Steady::now();
    auto t0 = Steady::now();
    NotificationCenter::defaultCenter().post(Document::kStateChangedNotification);
    loop.runUntilCondition([&] { return told->times > before; }, 600);
    double total = since(t0) - iCloudControlTower::kMergeDelay;
    loop.run(0.05);
    stalls.push_back(longest);
    totals.push_back(total);
    std::printf("run %d: merged in %.2f s after the quiet time, main thread still for at most %.3f s\n",
                run + 1, total, longest);
  }
  tick->invalidate();
  double stall = median(stalls);
  std::printf(
      "\n| rows | merge (s) | longest main-thread stall (s) |\n|---|---|---|\n| %zu | %.2f | %.3f |\n", rows,
      median(totals), stall);
  bool met = stall <= 1.0;
  std::printf("target: main thread still for at most 1 s: %s\n", met ? "met" : "MISSED");
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return met ? 0 : 1;
}
