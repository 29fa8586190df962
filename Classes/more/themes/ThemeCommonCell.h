// A row of the theme list. ThemeCommonCell holds the button logic: the button shows "using" for
// the current theme (tag 3333, no action), "to use" for a downloaded one (tag 2222: makes it
// current) and "download" otherwise (tag 4444: fetches and unpacks the pack under a progress
// overlay, then offers to use it). ThemeCell_Land is the row that owns the ThemeCellView.
#pragma once

#include "Classes/core/VUpdateLoadingView.h"
#include "Classes/more/themes/ThemeCellView.h"
#include "Classes/more/themes/ThemeDownloader.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/TableViewCell.h"

#include <string>

class ThemeCommonCellDelegate {
public:
  virtual ~ThemeCommonCellDelegate() = default;
  virtual void themeCellForPreviewThemeID_withTitle(const std::string &, const std::string &) {}
  virtual void themeCellForRefreshTableView() {}
};

class ThemeCommonCell : public TableViewCell,
                        public ThemeDownloaderDelegate,
                        public AlertViewDelegate,
                        public VUpdateLoadingViewDelegate {
public:
  enum ButtonTag { kTagUsing = 3333, kTagToUse = 2222, kTagDownload = 4444 };
  static constexpr long kCompletedAlertTag = 9992;

  ~ThemeCommonCell() override;

  // Sets the view's button to the theme's state.
  void makeUpUseBtnWithThemeCellView(const Ref<ThemeCellView> &view);
  void useButtonPressed(const Ref<Button> &button);
  void titlePreviewBtnPressed(const Ref<Button> &button);
  void downloadThemeData();
  void showDownloadingView();

  void currentDataDownloadWithTotalSize_currentSize(float total, float current) override;
  void completedDownThemeDataWithState(bool state) override;
  void alertView_clickedButtonAtIndex(const Ref<AlertView> &alert, long index) override;
  void didFinishedUpdateWithState_sortOfUpdate(bool state, int sortOfUpdate) override;

  Ref<ThemeDownloader> downloader() const { return downloader_; }
  Ref<VUpdateLoadingView> downloadingView() const { return downloadingView_; }
  Ref<ThemeCellView> currentCellView() const { return currentCellView_; }
  void setCurrentCellView(const Ref<ThemeCellView> &v) { currentCellView_ = v; }
  Ref<ImageView> lineImgView() const { return lineImgView_; }
  Ref<ThemeCommonCellDelegate> cellDelegate() const { return cellDelegate_.lock(); }
  void setCellDelegate(const Ref<ThemeCommonCellDelegate> &d) { cellDelegate_ = d; }

protected:
  Ref<ImageView> lineImgView_;

private:
  void releaseDownloader();
  void removeDownloadingView();
  Ref<ThemeDownloader> downloader_;
  Ref<VUpdateLoadingView> downloadingView_;
  Ref<ThemeCellView> currentCellView_;
  Weak<ThemeCommonCellDelegate> cellDelegate_;
};

class ThemeCell_Land : public ThemeCommonCell, public ThemeCellViewDelegate {
public:
  void initWithLandStyle_reuseIdentifier_currentView(TableViewCellStyle style,
                                                     const std::string &reuseIdentifier, int currentView);
  void createSubviews();
  // Empty arguments leave a reused cell's earlier values in place.
  void makeUpThemeCellWithImgPath_title_subTitle_themeUID(const std::string &imagePath,
                                                          const std::string &title,
                                                          const std::string &subTitle,
                                                          const std::string &themeUID);
  void layoutSubviews() override;

  void themeCellView_useButtonPressed(const Ref<ThemeCellView> &view, const Ref<Button> &button) override;
  void themeCellView_titlePreviewBtnPressed(const Ref<ThemeCellView> &view,
                                            const Ref<Button> &button) override;

  Ref<ThemeCellView> themeView() const { return themeView_; }
  int currentView() const { return currentView_; }

private:
  Ref<ThemeCellView> themeView_;
  int currentView_ = 0;
};
