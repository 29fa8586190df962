/*
 * Decides what a theme row's button offers and carries it out: switching the theme or downloading
 * its pack. A tap comes from the cell view through ThemeCell_Land, which records that view as
 * current before the shared logic in ThemeCommonCell reads it. The button's tag, set from the
 * saved setting and the files on disk, picks the action. A download runs with a downloader and an
 * overlay held by the cell; its final report lets go of both and, on success, refreshes the button
 * and offers the theme for use.
 */
#include "Classes/more/themes/ThemeCommonCell.h"

#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/UsageAnalytics.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/more/themes/ThemeDataManager.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Classes/more/themes/ThemeMethods.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/Log.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"

ThemeCommonCell::~ThemeCommonCell() {
  // A row that goes away while its pack downloads stops the download and takes its overlay along.
  if (downloader_) {
    downloader_->cancel();
    downloader_.reset();
  }
  if (downloadingView_)
    downloadingView_->removeFromSuperview();
  RunLoop::main().cancelPreviousPerformRequests(this);
}

// The current theme is tested first, then presence on disk, and download is what remains. With
// theme_02 saved as current, its row gets tag 3333; another plain id found on disk gets 2222, one
// not found 4444. Picture, title and tag change together because useButtonPressed goes by the tag
// alone.
void ThemeCommonCell::makeUpUseBtnWithThemeCellView(const Ref<ThemeCellView> &view) {
  if (!view || !view->useBtn())
    return;
  Ref<Button> button = view->useBtn();
  const std::string &themeID = view->themeUID();
  Value current = BaseCommon::loadedUserDefault("useCurrentThemeID");
  const char *picture = "images/theme/btn_purchase.png";
  const char *title = "THEME_DOWNLOAD_OK";
  long tag = kTagDownload;
  if (!themeID.empty() && current.isString() && current.stringValue() == themeID) {
    picture = "images/theme/btn_use.png";
    title = "THEME_USING";
    tag = kTagUsing;
  } else if (ThemeMethods::isPlainThemeID(themeID) && ThemeDataManager::checkExistFileWithName(themeID)) {
    title = "THEME_TO_USE";
    tag = kTagToUse;
  }
  button->setBackgroundImage_forState(Image::imageNamed(picture), ControlStateNormal);
  button->setTitle_forState(LS(title), ControlStateNormal);
  button->setTag(tag);
}

void ThemeCommonCell::useButtonPressed(const Ref<Button> &button) {
  if (!button)
    return;
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  switch (button->tag()) {
  case kTagDownload: {
    Weak<ThemeCommonCell> weak = self<ThemeCommonCell>();
    // The download starts 0.1 s after the tap; the weak reference lets the call do nothing if the
    // row is gone by then.
    RunLoop::main().performAfter(0.1, self<ThemeCommonCell>(), "downloadThemeData", [weak] {
      if (auto me = weak.lock())
        me->downloadThemeData();
    });
    break;
  }
  case kTagToUse: {
    if (!currentCellView_)
      return;
    std::string themeID = currentCellView_->themeUID();
    if (!ThemeMethods::isPlainThemeID(themeID))
      return;
    if (themeID == "theme_02")
      UsageAnalytics::logEvent("settings-theme2");
    // Saved before the table refresh below, because makeUpUseBtnWithThemeCellView reads this
    // setting to choose which row shows as in use.
    BaseCommon::savedUserDefault_withValue("useCurrentThemeID", Value(themeID));
    ThemeImageManager::defaultThemeImageManager()->reloadThemeImageData();
    NotificationCenter::defaultCenter().post("ipadVersionChangeThemeNotification", nullptr, Value(themeID));
    // The refresh may let go of this cell while its own method is still running, so a strong
    // reference holds it to the end.
    auto keep = self<ThemeCommonCell>(); // the table reloads its rows now
    if (auto d = cellDelegate_.lock())
      d->themeCellForRefreshTableView();
    break;
  }
  default: // using: nothing
    break;
  }
}

void ThemeCommonCell::titlePreviewBtnPressed(const Ref<Button> &) {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  if (!currentCellView_)
    return;
  if (auto d = cellDelegate_.lock())
    d->themeCellForPreviewThemeID_withTitle(currentCellView_->themeUID(), LS("THEME_PREVIEW"));
}

void ThemeCommonCell::releaseDownloader() {
  if (!downloader_)
    return;
  downloader_->cancel();
  downloader_.reset();
}

void ThemeCommonCell::downloadThemeData() {
  if (!currentCellView_)
    return;
  // The cell holds one download at a time: an earlier one is cancelled before its pointer is
  // replaced.
  releaseDownloader();
  downloader_ = make<ThemeDownloader>();
  downloader_->initWithDownDelegate_withThemeID(
      std::static_pointer_cast<ThemeDownloaderDelegate>(self<ThemeCommonCell>()),
      currentCellView_->themeUID());
  Weak<ThemeCommonCell> weak = self<ThemeCommonCell>();
  RunLoop::main().performAfter(0.1, self<ThemeCommonCell>(), "showDownloadingView", [weak] {
    if (auto me = weak.lock())
      me->showDownloadingView();
  });
  if (auto button = currentCellView_->useBtn()) {
    // Stays disabled until the completion report, so a second tap cannot restart the download.
    button->setEnabled(false);
    makeUpUseBtnWithThemeCellView(currentCellView_);
  }
}

void ThemeCommonCell::showDownloadingView() {
  // The result may have come within the 0.1 s already; then there is nothing to show.
  if (downloadingView_ || !downloader_)
    return;
  auto main = BaseCommon::searchMainViewController();
  Ref<View> host = main ? main->accessLoadingSuperview() : nullptr;
  // Without a host view the download still runs; the progress calls then find no overlay and
  // return.
  if (!host)
    return;
  downloadingView_ = make<VUpdateLoadingView>();
  downloadingView_->initThemeWithFrame_withDelegate(
      Rect{0, 0, 320, 480}, std::static_pointer_cast<VUpdateLoadingViewDelegate>(self<ThemeCommonCell>()));
  host->addSubview(downloadingView_);
  Log::line("ThemeCommonCell downloading " + downloader_->themeID() + " under the progress overlay");
}

void ThemeCommonCell::currentDataDownloadWithTotalSize_currentSize(float total, float current) {
  if (!downloadingView_)
    return;
  // Guards the division as well: 50 of 200 gives a fraction of 0.25, passed on as 25 percent and
  // 0.25.
  if (total > 0) {
    float fraction = current / total;
    downloadingView_->updateProgressWithPercent_value(fraction * 100, fraction);
  } else {
    // A reply without a size: the bar cannot fill, so the overlay shows what has arrived.
    downloadingView_->setTextLabelWithText(strFormat(LS("THEME_DOWNLOAD_PROGRESS_UNKNOWN"), double(current)));
  }
}

void ThemeCommonCell::removeDownloadingView() {
  if (!downloadingView_)
    return;
  downloadingView_->removeFromSuperview();
  downloadingView_.reset();
}

void ThemeCommonCell::completedDownThemeDataWithState(bool state) {
  auto keep = self<ThemeCommonCell>();
  if (downloader_)
    Log::line("ThemeCommonCell " + downloader_->themeID() +
              (state ? " downloaded" : " could not be downloaded"));
  // The button is enabled again after either result. After a failure its title and tag stay as
  // they were, so another tap can try again. After success it is made up anew, and for a theme not
  // in use a pack now on disk turns tag 4444 into 2222.
  if (currentCellView_ && currentCellView_->useBtn()) {
    currentCellView_->useBtn()->setEnabled(true);
    if (state)
      makeUpUseBtnWithThemeCellView(currentCellView_);
  }
  // Cleared after the log line above has read its theme id; from here on a delayed
  // showDownloadingView finds no downloader and shows nothing.
  downloader_.reset(); // it keeps itself until its report has returned
  removeDownloadingView();
  if (!state)
    return;
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "", LS("THEME_ALERT_COMPLETED_DOWNLOAD"),
      std::static_pointer_cast<AlertViewDelegate>(self<ThemeCommonCell>()), LS("THEME_ALERT_SELECT_THEME"),
      {LS("OK")});
  alert->setTag(kCompletedAlertTag);
  alert->show();
}

void ThemeCommonCell::alertView_clickedButtonAtIndex(const Ref<AlertView> &alert, long index) {
  // Index 0 acts as a tap on the row's own button, so the tag decides again: 2222 after a finished
  // download makes the theme current. Other indexes leave the theme as it is.
  if (alert && alert->tag() == kCompletedAlertTag && index == 0 && currentCellView_)
    useButtonPressed(currentCellView_->useBtn());
}

void ThemeCommonCell::didFinishedUpdateWithState_sortOfUpdate(bool, int) { removeDownloadingView(); }

// ---- ThemeCell_Land ----

void ThemeCell_Land::initWithLandStyle_reuseIdentifier_currentView(TableViewCellStyle style,
                                                                   const std::string &reuseIdentifier,
                                                                   int currentView) {
  initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  setBackgroundColor(Color::clear());
  currentView_ = currentView;
  createSubviews();
}

void ThemeCell_Land::createSubviews() {
  if (themeView_)
    return;
  themeView_ = make<ThemeCellView>();
  themeView_->initWithFrame_currentView(Rect{}, currentView_);
  themeView_->setCurrentLocation(0);
  themeView_->setThemeDelegate(std::static_pointer_cast<ThemeCellViewDelegate>(self<ThemeCell_Land>()));
  contentView()->addSubview(themeView_);

  auto line = Image::imageNamed("images/theme/theme_line.jpg");
  lineImgView_ = make<ImageView>();
  lineImgView_->initWithFrame(Rect{Point{0, 0}, Image::sizeOf(line)});
  lineImgView_->setImage(line);
  // Stays hidden until layoutSubviews has placed it, which happens only when currentView_ is 0.
  lineImgView_->setHidden(true);
  contentView()->addSubview(lineImgView_);
}

void ThemeCell_Land::makeUpThemeCellWithImgPath_title_subTitle_themeUID(const std::string &imagePath,
                                                                        const std::string &title,
                                                                        const std::string &subTitle,
                                                                        const std::string &themeUID) {
  if (!themeUID.empty())
    themeView_->setThemeUID(themeUID);
  if (!imagePath.empty()) {
    auto picture = Image::imageWithContentsOfFile(imagePath);
    auto imageView = themeView_->imageView();
    imageView->setImage(picture);
    // The frame takes the picture's size while its origin stays; ThemeCellView's layouts read that
    // size back from here.
    Rect frame = imageView->frame();
    frame.size = Image::sizeOf(picture);
    imageView->setFrame(frame);
  }
  if (!title.empty())
    themeView_->titleLabel()->setText(title);
  if (!subTitle.empty())
    themeView_->subTitleLabel()->setText(subTitle);
  // Needs the theme id set above, and runs on each call so that a reused row shows the right
  // state.
  makeUpUseBtnWithThemeCellView(themeView_);
  themeView_->setNeedsLayout();
}

void ThemeCell_Land::layoutSubviews() {
  ThemeCommonCell::layoutSubviews();
  Rect bounds = this->bounds();
  themeView_->setFrame(Rect{0, 0, bounds.size.width, contentView()->bounds().size.height});
  if (currentView_ == 0) {
    Size s = lineImgView_->frame().size;
    // The line starts two points above the bottom edge: in a row 150 high it sits at 148.
    lineImgView_->setFrame(Rect{0, bounds.size.height - 2, s.width, s.height});
    lineImgView_->setHidden(false);
  }
}

void ThemeCell_Land::themeCellView_useButtonPressed(const Ref<ThemeCellView> &view,
                                                    const Ref<Button> &button) {
  // The download, the theme switch and the alert work on currentCellView_, so it must be set
  // before the tap is handled.
  setCurrentCellView(view);
  useButtonPressed(button);
}

void ThemeCell_Land::themeCellView_titlePreviewBtnPressed(const Ref<ThemeCellView> &view,
                                                          const Ref<Button> &button) {
  setCurrentCellView(view);
  titlePreviewBtnPressed(button);
}
