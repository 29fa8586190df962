/*
 * Shows the timer's rows for sound, duration, volume and fade above a footer with the time left
 * and a start/stop button. viewDidLoad builds the views and registers for volume and play-state
 * notifications; each appearance then rereads the stored dictionary and refreshes rows and label.
 * The button starts or stops the shared TimerManager, whose notification comes back to set the
 * button, so a stop from elsewhere shows here too. While the timer runs, a second repeating timer
 * rewrites the time-left label. The editing screens are pushed on the outer navigation controller,
 * and their changes are picked up on return.
 */
#include "Classes/alarm/TimerViewController.h"

#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/alarm/TimerDataManager.h"
#include "Classes/alarm/TimerSetTimeViewController.h"
#include "Classes/alarm/TimerSoundViewController.h"
#include "Classes/alarm/VolumePlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/UsageAnalytics.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/settings/AlarmSetSelectViewController.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Slider.h"
#include "Platform/ui/TabBarController.h"

namespace {
// The system music player's notice that its volume changed, and the audio session's notice of
// the hardware volume buttons (which is what moves the system volume on this platform).
constexpr const char *kMusicPlayerVolumeNotification = "MusicPlayerVolumeDidChangeNotification";
constexpr const char *kSessionVolumeChangedNotification = "volumeChangedNotification";

Ref<TimerManager> timer() { return TimerManager::sharedTimerManager(); }
} // namespace

// ---- the cells ----

void TimerMainCell::initWithTimer_reuseIdentifier(TableViewCellStyle style,
                                                  const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::Gray);
  createBaseCell();
}

void TimerMainCell::createBaseCell() {
  ImageBaseCell::createBaseCell();
  rightTextLabel_ = SettingsAppearance::cellLabel("Helvetica", 17, 6);
  rightTextLabel_->setTextColor(SettingsAppearance::secondaryTextColor());
  rightTextLabel_->setTextAlignment(TextAlignment::Right);
  contentView()->addSubview(rightTextLabel_);
}

void TimerMainCell::makeUpRightTextLabel_withFrame(const std::string &text, const Rect &frame) {
  // This frame holds until the next layout, where layoutSubviews computes another from the main
  // label's width.
  rightTextLabel_->setFrame(frame);
  rightTextLabel_->setText(text);
  setNeedsLayout();
}

void TimerMainCell::layoutSubviews() {
  ImageBaseCell::layoutSubviews();
  if (!rightTextLabel_)
    return; // the table cell lays out while it is being made
  // The right text takes what the main label leaves: a main label 100 wide in a content view of
  // 300 puts it at 110 with a width of 190.
  double left = baseTextLabel_->frame().width() + 10;
  rightTextLabel_->setFrame(Rect{left, 0, contentView()->bounds().width() - left, 44});
}

void TimerSliderCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                    const std::string &reuseIdentifier) {
  initAlarmSlider_reuseIdentifier(style, reuseIdentifier);
  titleLabel()->setFrame(Rect{40, 0, 250, 44});
  titleLabel()->setFont(Font::fontWithName("HelveticaNeue-Bold", 17));
  baseImgView_ = make<ImageView>();
  baseImgView_->initWithFrame(Rect{});
  contentView()->addSubview(baseImgView_);
}

void TimerSliderCell::makeUpBaseImageView(const std::string &imageName) {
  auto image = Image::imageNamed(imageName);
  Size s = image ? image->size() : Size{0, 0};
  baseImgView_->setImage(image);
  baseImgView_->setFrame(Rect{5, 7, s.width, s.height});
}

void TimerSliderCell::makeUpTitleLabel(const std::string &text) { titleLabel()->setText(text); }

// ---- the screen ----

TimerViewController::~TimerViewController() {
  // Observers are registered under this pointer, so they go before the object does. The delegate
  // below is cleared only if it is still this screen; another one may have taken its place since.
  NotificationCenter::defaultCenter().removeObserver(this);
  if (leftTimeChecker_)
    leftTimeChecker_->invalidate();
  // Through a weak reference: at the end of the process the timer may have gone first.
  if (auto manager = timerManager_.lock())
    if (manager->timerManagerDelegate().get() == static_cast<TimerManagerDelegate *>(this))
      manager->setTimerManagerDelegate(nullptr);
}

void TimerViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  createBackgroundView();
  setNavTitleText(LS("SLEEPTIMER_TITLE"));
  // The table has to exist before createTimerViews, which hangs the footer on it, and the player
  // before the observer below, which is registered for that player's notifications.
  createTableView();
  musicPlayer_ = VolumePlayer::defaultVolumePlayer()->getVolumePlayer();
  timerDic_ = TimerDataManager::doMakeTimerDataDic();
  createTimerViews();
  timerManager_ = timer();
  timer()->setTimerManagerDelegate(self<TimerViewController>());
  Weak<TimerViewController> weak = self<TimerViewController>();
  auto &nc = NotificationCenter::defaultCenter();
  auto volume = [weak](const Notification &) {
    if (auto me = weak.lock())
      me->controlMainVolume();
  };
  nc.addObserver(this, kMusicPlayerVolumeNotification, volume, musicPlayer_.get());
  nc.addObserver(this, kSessionVolumeChangedNotification, volume);
  nc.addObserver(this, "timerPlayStateNotification", [weak](const Notification &n) {
    if (auto me = weak.lock())
      me->timerNotification(n);
  });
  setNavRightDisMissButton();
}

void TimerViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // The editing screens show the outer bar, so it is hidden again on return. Nothing happens when
  // the outer controller is this screen's own or its bar is already hidden.
  auto outer = SettingsAppearance::outerNavigationController(self<TimerViewController>());
  if (outer && outer != navigationController() && !outer->isNavigationBarHidden())
    outer->setNavigationBarHidden_animated(true, true);
}

void TimerViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  fitTableAboveTheTabBar();
  // Has to come before dataReload, which overwrites currentSoundName_ with the stored name and so
  // would hide the change.
  checkChangeSoundMode();
  dataReload();
  makeUpLeftTimeLabel();
  if (timer()->isTimerManagerState())
    createLeftTimeCheckTimer();
}

// The view that holds the tab bar, passed to the radio player by way of timerOnView; null without
// a tab bar controller.
Ref<View> TimerViewController::overlayView() {
  auto tabs = tabBarController();
  return tabs ? tabs->tabBar()->superview() : nullptr;
}

void TimerViewController::checkChangeSoundMode() {
  // On the first appearance no name is remembered yet, so nothing is switched; a timer that is off
  // picks up the new sound at its next start.
  if (currentSoundName_.empty() || !timer()->isTimerManagerState())
    return;
  std::string name = timerDic_.get("timerSoundName").stringValue();
  if (name == currentSoundName_)
    return;
  ShakeSoundPlayer::stopRadioConnectionSoundPlayer();
  SoundPlayerManager::stopOtherSoundPlayer();
  // The view and the stored mode and name are set first because playManager reads them. The count
  // and the fade are left as they are, so the timer goes on from where it was.
  timer()->timerOnView(overlayView());
  timer()->makeUpPlayManager_soundName(timerDic_.get("timerSoundMode").stringValue(), name);
  timer()->playManager();
}

void TimerViewController::dataReload() {
  timerDic_ = TimerDataManager::doMakeTimerDataDic();
  currentSoundName_ = timerDic_.get("timerSoundName").stringValue();
  dataTableView_->reloadData();
}

void TimerViewController::controlMainVolume() {
  // A row that is not on screen has no cell and is skipped; its slider takes the volume when the
  // cell is next filled.
  if (auto cell = std::dynamic_pointer_cast<TimerSliderCell>(
          dataTableView_->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(kVolumeRow, 0))))
    cell->slider()->setValue(musicPlayer_->volume());
}

// Reached for a start or stop made anywhere, including the end of the duration, which is how the
// button follows a timer it did not stop itself.
void TimerViewController::timerNotification(const Notification &n) {
  // The state the notification carries (a boolean); one without a state flips the button.
  bool running = n.userInfo.isNumber() ? n.userInfo.boolValue() : !startEndButton_->isSelected();
  changeStartEndButtonState(running);
  if (!running)
    makeUpWhenStopTimer();
}

void TimerViewController::styleStartEndButton(bool running) {
  const char *normal = running ? "images/record/btn_finish.png" : "images/record/btn_record.png";
  const char *selected = running ? "images/record/btn_finish_on.png" : "images/record/btn_record_on.png";
  startEndButton_->setBackgroundImage_forState(Image::imageNamed(normal), ControlStateNormal);
  startEndButton_->setBackgroundImage_forState(Image::imageNamed(selected), ControlStateSelected);
  startEndButton_->setTitle_forState(LS(running ? "SLEEPTIMER_TABLEVIEW_CELL_DEFAULT_STOPBUTTON_TITLE"
                                                : "SLEEPTIMER_TABLEVIEW_CELL_DEFAULT_STARTBUTTON_TITLE"),
                                     ControlStateNormal);
}

void TimerViewController::changeStartEndButtonState(bool running) {
  // The selected state doubles as the record of running: startEndButtonPressed reads it to choose
  // between start and stop.
  startEndButton_->setSelected(running);
  styleStartEndButton(running);
}

void TimerViewController::createTimerViews() {
  timerView_ = make<View>();
  timerView_->initWithFrame(Rect{});
  timerView_->setBackgroundColor(Color::clear());

  roundBgView_ = SettingsAppearance::pictureView("images/common/bg_black.png");
  Rect r = roundBgView_->frame();
  roundBgView_->setFrame(Rect{10, 3, r.width(), r.height()});
  timerView_->addSubview(roundBgView_);

  if (leftTimeLabel_)
    leftTimeLabel_->removeFromSuperview();
  leftTimeLabel_ = SettingsAppearance::cellLabel("Helvetica", 17);
  leftTimeLabel_->setFrame(roundBgView_->frame());
  leftTimeLabel_->setTextAlignment(TextAlignment::Center);
  timerView_->addSubview(leftTimeLabel_);

  if (startEndButton_)
    startEndButton_->removeFromSuperview();
  bool running = timer()->isTimerManagerState();
  startEndButton_ = Button::buttonWithType(ButtonType::Custom);
  styleStartEndButton(running);
  startEndButton_->setSelected(running);
  // The button takes the size of its picture, so the picture for the current state must be set
  // before this; without one the size is 0 by 0.
  auto normal = startEndButton_->backgroundImageForState(ControlStateNormal);
  Size s = normal ? normal->size() : Size{0, 0};
  startEndButton_->setFrame(Rect{10, leftTimeLabel_->frame().height() + 6, s.width, s.height});
  startEndButton_->titleLabel()->setFont(Font::fontWithName("Helvetica-Bold", 16));
  Weak<TimerViewController> weak = self<TimerViewController>();
  startEndButton_->addTarget(
      self<TimerViewController>(), "startEndButtonPressed",
      [weak](const Ref<Object> &) {
        if (auto me = weak.lock())
          me->startEndButtonPressed();
      },
      ControlEventTouchUpInside);
  timerView_->addSubview(startEndButton_);

  // A lower board than elsewhere, so that the whole tab fits above the tab bar.
  textFootView_ = BaseCommon::createTableFooterGuideView(LS("NOTICEBOARD_TIMER"), kNoticeBoardHeight);
  Rect g = textFootView_->frame();
  // The board's picture is as wide as the screen with the board in its middle.
  textFootView_->setFrame(Rect{0, startEndButton_->frame().maxY(), g.width(), g.height()});
  timerView_->addSubview(textFootView_);

  double width = navigationController() ? navigationController()->view()->bounds().width() : 320;
  // The footer ends at the board's lower edge, so it is sized after its parts are placed and
  // before the table takes it.
  timerView_->setFrame(Rect{0, 0, width, textFootView_->frame().maxY()});
  dataTableView_->setTableFooterView(timerView_);
  fitTableAboveTheTabBar();
}

void TimerViewController::fitTableAboveTheTabBar() {
  // The table ends where the tab bar begins; what it holds below that can be scrolled to.
  dataTableView_->setFrame(Rect{0, 0, 320, view()->bounds().height()});
  dataTableView_->layoutIfNeeded();
  // Scrolling is on when something is cut off: content of 400 in a table of 372 scrolls, content
  // of exactly 372 does not.
  dataTableView_->setScrollEnabled(dataTableView_->contentSize().height > dataTableView_->bounds().height());
}

void TimerViewController::createLeftTimeCheckTimer() {
  // startTimer and viewDidAppear can both come here during one run; the earlier timer is ended so
  // that a single one remains.
  if (leftTimeChecker_ && leftTimeChecker_->isValid())
    leftTimeChecker_->invalidate();
  // The handler holds the screen weakly, so it does not keep the screen alive and the destructor
  // can end the timer.
  Weak<TimerViewController> weak = self<TimerViewController>();
  leftTimeChecker_ = Timer::scheduledTimer(
      1.0, token_, "doLeftTimeCheker:",
      [weak] {
        if (auto me = weak.lock())
          me->makeUpLeftTimeLabel();
      },
      true);
}

void TimerViewController::makeUpLeftTimeLabel() {
  if (timer()->isTimerManagerState()) {
    unsigned long limited = timer()->getLimitedTime(), current = timer()->getCurrentTime();
    // Both counts are unsigned, hence the comparison before the subtraction. With 5399 s left the
    // parts are 1 h, 29 min and 59 s.
    unsigned long r = limited > current ? limited - current : 0;
    leftTimeLabel_->setText(
        TimerDataManager::getLeftTime_min_sec(long(r / 3600), long(r % 3600 / 60), long(r % 60)));
    return;
  }
  leftTimeLabel_->setText(TimerDataManager::getLeftTime_min_sec(
      long(timerDic_.get("timerTimeHour").intValue()), long(timerDic_.get("timerTimeMin").intValue()), 0));
}

void TimerViewController::makeUpWhenStopTimer() {
  // The manager is already off when this runs, so the label goes back to the chosen duration.
  makeUpLeftTimeLabel();
  if (leftTimeChecker_ && leftTimeChecker_->isValid())
    leftTimeChecker_->invalidate();
}

void TimerViewController::startEndButtonPressed() {
  SettingsAppearance::click();
  if (timerDic_.isNil())
    return;
  if (!startEndButton_->isSelected()) {
    UsageAnalytics::logEvent("sleeptimer-start");
    Weak<TimerViewController> weak = self<TimerViewController>();
    performOnMainThread(
        [weak] {
          if (auto me = weak.lock())
            me->startTimer();
        },
        true);
  } else {
    finishTimer();
  }
}

void TimerViewController::startTimer() {
  SoundPlayerManager::doTimerButtonManager();
  // The view must be in place before the start, as playManager hands it to the radio player.
  timer()->timerOnView(overlayView());
  // The manager loads the dictionary from the file itself, so a value that is only in timerDic_
  // here has no effect on the run.
  performOnMainThread([] { timer()->startTimerManager(); }, false);
  createLeftTimeCheckTimer();
  dataTableView_->reloadData();
}

void TimerViewController::finishTimer() {
  timer()->stopTimerManager();
  // The stop's own notification may have done this already; repeating it sets the same text and
  // leaves an ended timer alone.
  makeUpWhenStopTimer();
}

void TimerViewController::sliderBaseCellChangedData(float value) {
  timerDic_.set("timerVolume", Value(value));
  musicPlayer_->setVolume(value);
  // Saved as the player reports it after the change, under the same key that startTimerManager
  // fills with the volume to put back after a fade.
  BaseCommon::savedUserDefault_withValue("timerDefaultVolume", Value(musicPlayer_->volume()));
}

void TimerViewController::timerManagerClickConnectToWifi() {
  // Opens the tab at index 2. The timer's stop comes on a later turn of the run loop, because the
  // alert handler posts it.
  if (auto tabs = tabBarController())
    tabs->setSelectedIndex(2);
}

void TimerViewController::setNavTitleText(const std::string &text) {
  SettingsAppearance::setNavTitleText(navigationItem(), text);
}

void TimerViewController::confirmBtnPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  Application::shared().setStatusBarHidden(true, false);
  if (auto main = modalDelegate())
    main->dismissModalViewPressed(true);
}

void TimerViewController::createTableView() {
  dataTableView_ = SettingsAppearance::addGroupedTable(view(), Rect{0, 0, 320, 372});
  dataTableView_->setAutoresizingMask(AutoresizingFlexibleHeight);
  dataTableView_->setScrollEnabled(false);
  dataTableView_->setDelegate(self<TimerViewController>());
  dataTableView_->setDataSource(self<TimerViewController>());
}

void TimerViewController::setNavRightDisMissButton() {
  Weak<TimerViewController> weak = self<TimerViewController>();
  SettingsAppearance::setNavRightTextButton(navigationItem(), LS("ALARMSET_NAVIBARBUTTON_CONFIRM"),
                                            self<TimerViewController>(), "confirmBtnPressed:", [weak] {
                                              if (auto me = weak.lock())
                                                me->confirmBtnPressed(nullptr);
                                            });
}

void TimerViewController::createBackgroundView() {
  SettingsAppearance::addBackgroundView(view(), Screen::mainScreen()->bounds());
}

Ref<TableViewCell> TimerViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                        const IndexPath &ip) {
  std::string image = BaseCommon::getImagePath() + "/common/icon_";
  if (ip.row == kVolumeRow) {
    // Volume and text rows use separate identifiers, so a dequeued cell has the class its row
    // needs. A null result of the cast leads to a new cell.
    auto cell = std::dynamic_pointer_cast<TimerSliderCell>(
        table->dequeueReusableCellWithIdentifier("cellIdentifier"));
    if (!cell) {
      cell = make<TimerSliderCell>();
      cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "cellIdentifier");
    }
    cell->setDataDelegate(self<TimerViewController>());
    cell->makeUpBaseImageView(image + "3.png");
    cell->makeUpTitleLabel(LS("SLEEPTIMER_TABLEVIEW_CELL_DEFAULT_VOLUME"));
    // Filled from the player, not from the dictionary's "timerVolume", so the slider shows the
    // volume in force.
    cell->slider()->setValue(musicPlayer_->volume());
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<TimerMainCell>(
      table->dequeueReusableCellWithIdentifier("TextImageCellIdentifier"));
  if (!cell) {
    cell = make<TimerMainCell>();
    cell->initWithTimer_reuseIdentifier(TableViewCellStyle::Default, "TextImageCellIdentifier");
  }
  switch (ip.row) {
  case kSoundRow:
    cell->makeUpBaseImageView(image + "1.png");
    cell->makeUpBaseTextLabel(LS("SLEEPTIMER_TABLEVIEW_CELL_DEFAULT_SOUND"));
    cell->makeUpRightTextLabel_withFrame(
        TimerDataManager::getSoundNameWithSoundMode_withKey(timerDic_.get("timerSoundMode").stringValue(),
                                                            timerDic_.get("timerSoundName").stringValue()),
        Rect{95, 0, 170, 44});
    break;
  case kDurationRow:
    cell->makeUpBaseImageView(image + "2.png");
    cell->makeUpBaseTextLabel(LS("SLEEPTIMER_TABLEVIEW_CELL_DEFAULT_TIME"));
    cell->makeUpRightTextLabel_withFrame(TimerDataManager::getMainTimerTime_withMin(
                                             timerDic_.get("timerTimeHour"), timerDic_.get("timerTimeMin")),
                                         Rect{95, 0, 170, 44});
    break;
  default: {
    cell->makeUpBaseImageView(image + "8.png");
    cell->makeUpBaseTextLabel(LS("SLEEPTIMER_TABLEVIEW_CELL_DEFAULT_VOLUME_DECREASE"));
    // While a timer runs, a fade at least as long as the duration is shown as covering all of it:
    // 60 against 60 does, 60 against 1800 shows the fade's own text. The tick's clipping does not
    // undo this, since at count 0 it cuts 300 to a limit of 60 and 60 >= 60 still holds.
    bool whole = timer()->isTimerManagerState() && timer()->checkLimiteDecreaseTime();
    cell->makeUpRightTextLabel_withFrame(
        whole ? LS("SLEEPTIMER_DECREASEVOLUME_CELL_INDEX0_FULL")
              : RowDataGenerator::getTimerDataWithKey(timerDic_.get("timerVolumeDecrease")).stringValue(),
        Rect{180, 0, 78, 44});
    break;
  }
  }
  return cell;
}

void TimerViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                            const IndexPath &ip) {
  table->deselectRowAtIndexPath_animated(ip, true);
  SettingsAppearance::click();
  // Stays null for the volume row, which is worked by its slider and opens nothing.
  Ref<ViewController> screen;
  if (ip.row == kSoundRow) {
    auto sound = make<TimerSoundViewController>();
    sound->initWithTimerDic(timerDic_);
    screen = sound;
  } else if (ip.row == kDurationRow) {
    auto duration = make<TimerSetTimeViewController>();
    duration->initWithTimerDic(timerDic_);
    screen = duration;
  } else if (ip.row == kFadeRow) {
    auto fade = make<AlarmSetSelectViewController>();
    fade->initWithAlarmDictonary_withMode(timerDic_, "t_timerDecrease");
    screen = fade;
  }
  // The push goes to the outer navigation controller, whose bar viewWillAppear hides again on the
  // way back; without such a controller the new screen is dropped.
  if (screen)
    if (auto outer = SettingsAppearance::outerNavigationController(self<TimerViewController>()))
      outer->pushViewController_animated(screen, true);
}
