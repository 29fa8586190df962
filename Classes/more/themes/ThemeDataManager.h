// The rows of the theme list screen: the theme list "themeList.txt" from the cloud object store,
// each theme's two preview pictures kept up to date against its version in the settings, and one
// dictionary per theme for the screen.
//
// The list is UTF-8 text, one theme a line cut at every newline character; a line is cut at TAB:
// the first field is the theme id, the last the version of its preview pictures. A line whose id
// is empty, or not a plain theme id (ThemeMethods::isPlainThemeID), is skipped: no pictures, no
// version, no row. A version that is not a whole number of 1 or more counts as 1. A line's
// position in the file, from 1 and counting skipped lines, numbers its row's texts
// ("THEME_TITLE_<n>", "THEME_SUBTITLE_<n>").
//
// The list request runs on the calling (main) thread; the pictures are fetched one after the
// other on an operation queue, and the rows then reach the delegate on the main thread. Letting go
// of the manager cancels the queued fetches; nothing reaches the delegate after that.
#pragma once

#include "Classes/more/themes/ThemeWebManager.h"

#include <string>
#include <vector>

class ThemeDataManagerDelegate {
public:
  virtual ~ThemeDataManagerDelegate() = default;
  // An array of theme cell dictionaries, or nil when there is no list.
  virtual void completedCreateThemeDataWithArray(const Value &rows) = 0;
};

class ThemeDataManager : public Object, public ThemeWebManagerDelegate {
public:
  ~ThemeDataManager() override;

  // Keeps the delegate and starts the list at once; the delegate may be told within this call.
  void initWithThemeDataDelegate(const Ref<ThemeDataManagerDelegate> &delegate);
  void startDownloadThemeFiles();
  void completeSaveToFliesWithState_fileName(bool state, const std::string &fileName) override;
  // Queues two picture fetches per theme; the last one leads to completedImgFiles.
  void downloadImageFiles();
  // On the queue's thread: stores every theme's version, then builds the rows on the main thread.
  void completedImgFiles();
  // The rows, or the picture fetches when a theme's stored version is behind its line's.
  void makeUpThemeList();
  // The lines of the stored list; empty when it is missing, not UTF-8 or empty.
  std::vector<std::string> loadThemeListFile() const;

  Ref<ThemeDataManagerDelegate> dataDelegate() const { return dataDelegate_.lock(); }
  void setDataDelegate(const Ref<ThemeDataManagerDelegate> &d) { dataDelegate_ = d; }
  Ref<ThemeWebManager> webManager() const { return webManager_; }
  Ref<OperationQueue> webOperationQueue() const { return webOperationQueue_; }

  // One line of the list: the id ("" when the line is skipped) and the version (1 or more).
  struct ThemeLine {
    std::string themeID;
    long long version = 1;
  };
  static ThemeLine parseThemeLine(const std::string &line);
  // The version stored for a theme; 0 when it was never fetched.
  static long long storedVersion(const std::string &themeID);

  // Library/Caches.
  static std::string getLibraryDirectory();
  // Whether <caches>/theme/<name> exists.
  static bool checkExistFileWithName(const std::string &name);

private:
  void tellDelegate(const Value &rows);
  Weak<ThemeDataManagerDelegate> dataDelegate_;
  Ref<ThemeWebManager> webManager_;
  Ref<OperationQueue> webOperationQueue_;
};
