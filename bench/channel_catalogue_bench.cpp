// The worldwide catalogue at 30,000 channels, in one run:
//   the start-up load of the keyed archive (read, unarchive, visible list, folded names) with the
//   country list, beside a bare libplist read of the same file (read and parse only: the floor);
//   the country and region lists of the largest country; the top-100 ranking (the list made from
//   the stored rates, and a rate reply applied and saved); and a search keystroke over all
//   visible channels (the slowest of a word typed letter by letter); then the same through the
//   screens, in a 320 x 480 window with the bundle's pictures and texts: the countries' screen
//   pushed until its rows are laid out, and a keystroke into its search overlay until the result
//   rows are laid out (the slowest key of the same words).
//
//   bench_channel_catalogue [CHANNELS] [RUNS]   (default 30000 channels, 7 runs; medians)
//
// Targets: load + country list within 0.3 s and within 1.1 times the floor, the countries'
// screen within 0.3 s; a keystroke within 5 ms, on the list and through the screen. The program says whether
// each is met and exits 1 when one is not.
#include "BenchCatalogue.h"
#include "BenchTiming.h"
#include "Classes/radio/ChannelDataManager.h"
#include "Classes/settings/ChannelCommonViewController.h"
#include "Classes/settings/ChannelSearchResultView.h"
#include "Classes/settings/RadioViewController.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Renderer.h"
#include "Platform/ui/SearchBar.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/Window.h"

#include <cairo.h>
#include <plist/plist.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::median;
using bench::since;
using bench::Steady;

double timed(
    int runs, const std::function<void()> &before, const std::function<void()> &work,
    const std::function<void()> &after = [] {}) {
  std::vector<double> t;
  for (int i = 0; i < runs; i++) {
    before();
    auto t0 = Steady::now();
    work();
    t.push_back(since(t0));
    after();
  }
  return median(t);
}

// A catalogue like the server's, over 200 countries.
Value makeCatalogue(size_t count, std::vector<std::string> &countries) {
  countries.clear();
  for (int c = 0; c < 200; c++)
    countries.push_back("Country " + std::to_string(c + 1));
  return benchCatalogue(count, countries);
}

const char *const kWords[] = {"c",     "ca", "caf", "cafe", "s", "so", "sou",
                              "seoul", "z",  "zu",  "zür",  "9", "99"};

class Screen : public ChannelDataManagerDelegate {
public:
  void didLoadTop100ChannelList(const Value &list) override { last = list; }
  Value last;
};

// The list turned by the wheel from its top to its bottom, a notch at a time, each notch's frame
// drawn as the window draws it (only what changed, at 1.5 pixels a point: a 480 x 720 window).
struct Wheeled {
  long frames = 0;
  double seconds = 0;
};

Wheeled wheelToBottom(Window &window, ScrollView &list) {
  const double scale = 1.5, notch = 40;
  Size size = window.bounds().size;
  cairo_surface_t *target =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width * scale), int(size.height * scale));
  FrameMemory memory;
  AffineTransform toPixels = AffineTransform::makeScale(scale, scale);
  list.setContentOffset(Point{0, 0});
  window.layoutTree();
  Renderer::drawWindowChanges(window, target, toPixels, scale, memory);
  Rect r = list.bounds();
  Point over = list.convertPoint_toView(Point{r.midX(), r.midY()}, nullptr);
  Wheeled w;
  auto t0 = Steady::now();
  for (int i = 0; i < 100000; ++i) {
    double end = list.contentSize().height - list.bounds().height();
    if (list.contentOffset().y >= end - 0.5)
      break;
    window.sendScrollWheel(over, 0, -notch);
    window.layoutTree();
    if (!Renderer::drawWindowChanges(window, target, toPixels, scale, memory).empty())
      ++w.frames;
  }
  w.seconds = since(t0);
  cairo_surface_destroy(target);
  return w;
}

} // namespace

int main(int argc, char **argv) {
  size_t channels = argc > 1 ? size_t(std::strtoul(argv[1], nullptr, 10)) : 30000;
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  RunLoop::setMainThread();
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("lw-catalogue-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "bundle/data/channel");
  Sandbox::setHome((root / "home").string());
  // The bundle's pictures and texts for the screens; its channel data is the bench's own.
  for (const auto &entry : fs::directory_iterator(LARKWAVE_BUNDLE_DIR))
    if (entry.path().filename() != "data")
      fs::create_symlink(entry.path(), root / "bundle" / entry.path().filename());
  Bundle::setMainBundlePath((root / "bundle").string());
  Settings::standard().set("oneTimeUpdateState", true);

  std::vector<std::string> countries;
  Value catalogue = makeCatalogue(channels, countries);
  std::string countryText;
  for (size_t i = 0; i < countries.size(); i++)
    countryText += (i ? "\n" : "") + countries[i];
  FileManager::writeDataAtomically((root / "bundle/data/channel/countrylist.txt").string(), countryText);
  auto manager = ChannelDataManager::defaultChannelDataManager();
  manager->doSaveToChannelList(catalogue);
  while (manager->isSavingChannelList())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string file = Sandbox::cachesDirectory() + "/channelData/channelListData";
  std::printf("catalogue: %zu channels, file %.1f MB\n", channels,
              double(*FileManager::fileSize(file)) / 1e6);

  // Taken in turns, so that both see the same machine: the floor, the file read and parsed by
  // libplist into its tree and nothing more (the tree is freed after the clock stops, as the
  // catalogue is kept after its load); then the start-up load (here on the main thread, which
  // takes the snapshot at once) and the country list of the root screen.
  std::vector<double> floors, loads;
  Value countryList;
  for (int i = 0; i < runs; i++) {
    auto t0 = Steady::now();
    // Read with the program's own limit for the catalogue, which the default limit is below.
    auto bytes = FileManager::readData(file, ChannelDataManager::kMaxFileBytes);
    plist_t tree = nullptr;
    if (bytes)
      plist_from_bin(reinterpret_cast<const char *>(bytes->data()), uint32_t(bytes->size()), &tree);
    floors.push_back(since(t0));
    if (!tree) {
      std::fprintf(stderr, "the bare read of %s failed (%s)\n", file.c_str(),
                   bytes ? "not a binary property list" : "not read");
      return 2;
    }
    plist_free(tree);
    manager->resetForTesting();
    t0 = Steady::now();
    manager->doLoadChannelList();
    countryList = manager->getCountryList();
    loads.push_back(since(t0));
  }
  double floor = median(floors), load = median(loads);
  if (manager->channelList().count() == 0 || countryList.count() != countries.size()) {
    std::fprintf(stderr, "the catalogue did not load (%zu channels, %zu countries)\n",
                 manager->channelList().count(), countryList.count());
    return 2;
  }

  // The largest country: its channels, its regions, the channels of one region.
  std::string big = countries[0];
  Value regions;
  double countryLists = timed(
      runs, [] {},
      [&] {
        Value list = manager->getCountryChannelListWithCountry(big);
        regions = manager->getCountryStateListWithCountryData(list);
        manager->getStateChannelListWithCountry_withStateName(big, regions.at(0).stringValue());
      });

  auto screen = std::make_shared<Screen>();
  manager->setManagerDelegate(screen);
  double ranking = timed(
      runs, [] {}, [&] { manager->doMakeUpTop100List_withCountry(manager->channelList(), "ALL"); });
  Value entries = Value::array();
  for (long id = 1; id <= long(channels); id += 3)
    entries.append(Value::array({Value(id), Value(id % 101)}));
  // The rate walk on the main thread, then the file written in the background.
  double rates = timed(
      runs, [] {}, [&] { manager->doCreateTop100List(entries); });
  double written = timed(
      runs, [&] { manager->doSaveToChannelList(manager->originalChannelList()); },
      [&] {
        while (manager->isSavingChannelList())
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
  if (screen->last.count() != 100) {
    std::fprintf(stderr, "the top 100 came out with %zu channels\n", screen->last.count());
    return 2;
  }

  // A keystroke: the slowest of the searches of a word typed letter by letter.
  Value visible = manager->channelList();
  double keystroke = 0;
  size_t matches = 0;
  for (const char *word : kWords) {
    double t = timed(
        runs, [] {}, [&] { matches = manager->filterChannelList_withName(visible, word).count(); });
    keystroke = std::max(keystroke, t);
  }

  // The screens: the favourites at the root of a navigation controller in the window, the
  // countries' screen pushed onto it (without a channel server nothing is updated).
  manager->setManagerDelegate({});
  Localization::load(LARKWAVE_BUNDLE_DIR);
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto favourites = make<RadioViewController>();
  favourites->init();
  auto nav = make<NavigationController>();
  nav->initWithRootViewController(favourites);
  nav->view()->setFrame(window->bounds());
  window->addSubview(nav->view());
  nav->beginAppearance_(true, false);
  nav->endAppearance_(true, false);
  RunLoop::main().advance(1);
  window->layoutTree();
  Ref<ChannelRootViewController> countriesScreen;
  double screenOpen = timed(
      runs,
      [&] {
        if (countriesScreen)
          nav->popToRootViewControllerAnimated(false);
        RunLoop::main().advance(1);
        countriesScreen = make<ChannelRootViewController>();
        countriesScreen->initWithNavTitle("Stations by Country");
      },
      [&] {
        nav->pushViewController_animated(countriesScreen, false);
        window->layoutTree();
      });
  size_t rows = countriesScreen->dataTableView()->visibleCells().size();
  Wheeled wheeled = wheelToBottom(*window, *countriesScreen->dataTableView());
  double wheelFps = wheeled.seconds > 0 ? double(wheeled.frames) / wheeled.seconds : 0;
  // The overlay opened from the header search bar, then each word typed letter by letter, the
  // text cleared between words.
  RunLoop::main().advance(1);
  countriesScreen->dataTableView()->setContentOffset(Point{0, 0});
  window->layoutTree();
  countriesScreen->viewSearchBar()->textField()->becomeFirstResponder();
  RunLoop::main().advance(1);
  window->layoutTree();
  auto overlay = countriesScreen->searchResultView();
  double screenKey = 0;
  size_t shown = 0;
  for (const char *word : kWords) {
    std::vector<double> worst(size_t(runs), 0);
    for (int r = 0; r < runs; r++) {
      overlay->searchBar()->textField()->setText("");
      std::string typed;
      for (const char *c = word; *c;) {
        size_t n = 1;
        while (c[n] && (static_cast<unsigned char>(c[n]) & 0xC0) == 0x80)
          n++;
        auto t0 = Steady::now();
        Keyboard::insertText(std::string(c, n));
        window->layoutTree();
        worst[size_t(r)] = std::max(worst[size_t(r)], since(t0));
        c += n;
      }
      shown = overlay->resultData().count();
    }
    screenKey = std::max(screenKey, median(worst));
  }
  if (rows == 0 || shown == 0 || !overlay->searchBar()->isFirstResponder_()) {
    std::fprintf(stderr, "the screens did not show the catalogue (%zu country rows, %zu results)\n", rows,
                 shown);
    return 2;
  }

  bool loadOK = load <= 0.3 && load <= 1.1 * floor, searchOK = keystroke <= 0.005;
  bool screenOK = screenOpen <= 0.3, screenKeyOK = screenKey <= 0.005;
  std::printf("load + country list   %8.1f ms   (bare libplist read %.1f ms, ratio %.2f; target <= 300 ms "
              "and <= 1.1)  %s\n",
              load * 1e3, floor * 1e3, load / floor, loadOK ? "met" : "NOT MET");
  std::printf("largest country lists %8.2f ms   (%zu regions)\n", countryLists * 1e3, regions.count());
  std::printf("top-100 ranking       %8.2f ms   (from the stored rates)\n", ranking * 1e3);
  std::printf("rate reply applied    %8.1f ms   (%zu entries; main thread)\n", rates * 1e3, entries.count());
  std::printf("catalogue file saved  %8.1f ms   (in the background)\n", written * 1e3);
  std::printf("search keystroke      %8.2f ms   (slowest of 13 words; target <= 5 ms)  %s\n", keystroke * 1e3,
              searchOK ? "met" : "NOT MET");
  std::printf(
      "countries' screen     %8.2f ms   (pushed until its %zu rows are laid out; target <= 300 ms)  %s\n",
      screenOpen * 1e3, rows, screenOK ? "met" : "NOT MET");
  std::printf("countries' list wheeled %8.1f fps     (%ld frames in %.2f s, top to bottom, drawn in this "
              "process; target >= 55)  %s\n",
              wheelFps, wheeled.frames, wheeled.seconds, wheelFps >= 55 ? "met" : "NOT MET");
  std::printf("screen keystroke      %8.2f ms   (search overlay, key to result rows laid out; slowest of 13 "
              "words; target <= 5 ms)  %s\n",
              screenKey * 1e3, screenKeyOK ? "met" : "NOT MET");
  std::error_code ec;
  fs::remove_all(root, ec);
  return loadOK && searchOK && screenOK && screenKeyOK ? 0 : 1;
}
