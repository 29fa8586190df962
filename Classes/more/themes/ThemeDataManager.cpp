/*
 * Builds the rows of the theme screen, first bringing the list file and the preview pictures up to
 * date. Online, startDownloadThemeFiles requests the list and
 * completeSaveToFliesWithState_fileName takes the answer; offline, a list saved earlier is used.
 * Both ways lead to makeUpThemeList, which hands rows to the delegate or, on a stale version,
 * queues the pictures. completedImgFiles then records the versions in the settings and has
 * makeUpThemeList run again. Callbacks hold the manager weakly and do nothing once it is gone.
 */
#include "Classes/more/themes/ThemeDataManager.h"

#include "Classes/more/themes/ThemeMethods.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "XRProjectSetting/Components/ReachabilityManager.h"

#include <map>

namespace {

const char *const kThemeListFile = "themeList.txt";
const char *const kImageFolder = "images";

// Cuts at every newline character (a CR LF pair gives an empty line between its two halves).
std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // The text after the last newline is a line too, even when empty, so the result has at least one
  // element for any input.
  lines.push_back(line);
  return lines;
}

// A whole decimal number of 1 or more, else 1.
long long versionOf(const std::string &field) {
  // Any eighteen digits fit a long long, so stoll below cannot overflow or throw; a longer field
  // counts as 1, as do "", "-3" and "2.0".
  if (field.empty() || field.size() > 18 || field.find_first_not_of("0123456789") != std::string::npos)
    return 1;
  long long v = std::stoll(field);
  return v >= 1 ? v : 1;
}

} // namespace

ThemeDataManager::~ThemeDataManager() {
  // The delegate goes first, so nothing that happens during the teardown can still reach it.
  dataDelegate_.reset();
  if (webOperationQueue_)
    webOperationQueue_->cancelAllOperations();
  RunLoop::main().cancelPreviousPerformRequests(this);
}

std::string ThemeDataManager::getLibraryDirectory() { return Sandbox::cachesDirectory(); }

bool ThemeDataManager::checkExistFileWithName(const std::string &name) {
  // The path check comes first, so a name with a leading slash or a ".." piece is refused before
  // the disk is asked.
  return ThemeMethods::isSafeThemePath(name) &&
         FileManager::fileExists(ThemeMethods::themeRootDirectory() + "/" + name);
}

ThemeDataManager::ThemeLine ThemeDataManager::parseThemeLine(const std::string &line) {
  std::vector<std::string> fields = strSplit(line, "\t");
  ThemeLine parsed;
  if (fields.empty() || !ThemeMethods::isPlainThemeID(fields.front()))
    return parsed;
  parsed.themeID = fields.front();
  // With a single field, front and back are the same: "theme_01" alone is no number and gets
  // version 1.
  parsed.version = versionOf(fields.back());
  return parsed;
}

long long ThemeDataManager::storedVersion(const std::string &themeID) {
  return Settings::standard().get(themeID).intValue();
}

void ThemeDataManager::initWithThemeDataDelegate(const Ref<ThemeDataManagerDelegate> &delegate) {
  dataDelegate_ = delegate;
  startDownloadThemeFiles();
}

void ThemeDataManager::tellDelegate(const Value &rows) {
  if (auto d = dataDelegate_.lock())
    d->completedCreateThemeDataWithArray(rows);
}

void ThemeDataManager::startDownloadThemeFiles() {
  Weak<ThemeDataManager> weak = self<ThemeDataManager>();
  if (ReachabilityManager::defaultReachabilityManager()->currentInternetReachabilityState()) {
    webManager_ = make<ThemeWebManager>();
    webManager_->initWithfileName_savedFolder(kThemeListFile, "");
    // The delegate must be in place before startRequest, or the answer would have nobody to go to.
    webManager_->setWebDelegate(self<ThemeDataManager>());
    webManager_->startRequest();
  } else if (checkExistFileWithName(kThemeListFile)) {
    RunLoop::main().performAfter(0.1, self<ThemeDataManager>(), "makeUpThemeList", [weak] {
      if (auto me = weak.lock())
        me->makeUpThemeList();
    });
  } else {
    tellDelegate(Value());
  }
}

void ThemeDataManager::completeSaveToFliesWithState_fileName(bool state, const std::string &fileName) {
  if (state && fileName == kThemeListFile) {
    Weak<ThemeDataManager> weak = self<ThemeDataManager>();
    RunLoop::main().performAfter(0.1, self<ThemeDataManager>(), "makeUpThemeList", [weak] {
      if (auto me = weak.lock())
        me->makeUpThemeList();
    });
    return;
  }
  tellDelegate(Value());
}

std::vector<std::string> ThemeDataManager::loadThemeListFile() const {
  std::optional<std::string> text = readTextFile(ThemeMethods::themeRootDirectory() + "/" + kThemeListFile);
  if (!text || text->empty())
    return {};
  return splitLines(*text);
}

void ThemeDataManager::makeUpThemeList() {
  std::vector<std::string> lines = loadThemeListFile();
  if (lines.empty())
    return tellDelegate(Value());
  Value rows = Value::array();
  std::string images = ThemeMethods::themeRootDirectory() + "/" + kImageFolder;
  for (size_t i = 0; i < lines.size(); ++i) {
    ThemeLine line = parseThemeLine(lines[i]);
    if (line.themeID.empty())
      continue;
    long long stored = storedVersion(line.themeID);
    // A stored 2 against a listed 3 is stale; a stored 3 against a listed 2 is not. On a stale
    // line the rows gathered so far are dropped, and the pass after the fetch starts from the
    // first line again.
    if (stored == 0 || stored < line.version) {
      // One stale line refreshes every line's pictures before any row is shown.
      downloadImageFiles();
      return;
    }
    long n = long(i + 1);
    rows.append(Value::dictionary({
        {"themeCellUID", line.themeID},
        {"themeCellImage", strFormat("%@/%@.png", images, line.themeID)},
        {"themeCellTitle", LS(strFormat("THEME_TITLE_%d", n))},
        {"themeCellSubTitle", LS(strFormat("THEME_SUBTITLE_%d", n))},
    }));
  }
  tellDelegate(rows);
}

void ThemeDataManager::downloadImageFiles() {
  if (!checkExistFileWithName(kThemeListFile))
    return;
  if (!webOperationQueue_) {
    webOperationQueue_ = make<OperationQueue>();
    webOperationQueue_->setMaxConcurrentOperationCount(1);
  }
  std::vector<std::string> files;
  for (const std::string &text : loadThemeListFile()) {
    ThemeLine line = parseThemeLine(text);
    if (line.themeID.empty())
      continue;
    files.push_back(line.themeID + ".png");
    files.push_back(line.themeID + "@2x.png");
  }
  Weak<ThemeDataManager> weak = self<ThemeDataManager>();
  // Two themes make four files, numbered 1 to 4 of 4. The queue's width of one keeps the last
  // number behind the others, so the completion it leads to comes after their turns.
  unsigned total = unsigned(files.size());
  for (unsigned i = 0; i < total; ++i) {
    auto op = make<ThemeWebOperation>();
    op->initWithIndex_totalIndex_fileName_folderName_target_selector(
        i + 1, total, files[i], kImageFolder, self<ThemeDataManager>(), "completedImgFiles", [weak] {
          if (auto me = weak.lock())
            me->completedImgFiles();
        });
    webOperationQueue_->addOperation(op);
  }
}

void ThemeDataManager::completedImgFiles() {
  // A theme named twice keeps its highest version, so that every line finds its own version
  // reached and the rows come (a lower one stored last would send the batch round forever).
  std::map<std::string, long long> versions;
  for (const std::string &text : loadThemeListFile()) {
    ThemeLine line = parseThemeLine(text);
    // The map starts an id at 0 and a version is at least 1, so the first line's version is taken
    // as it is; 3 followed by 2 for the same id keeps 3.
    if (!line.themeID.empty())
      versions[line.themeID] = std::max(versions[line.themeID], line.version);
  }
  for (const auto &[themeID, version] : versions)
    Settings::standard().set(themeID, Value(version));
  Settings::standard().synchronize();
  Weak<ThemeDataManager> weak = self<ThemeDataManager>();
  // The versions have to be stored before this is posted: makeUpThemeList reads them back, and
  // with old ones it would queue the pictures again.
  RunLoop::main().post([weak] {
    if (auto me = weak.lock())
      me->makeUpThemeList();
  });
}
