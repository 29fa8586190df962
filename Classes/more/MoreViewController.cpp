/*
 * The root screen of the more menu: a grouped table whose rows open pages, flip settings, write to
 * support or recommend the app. The generated list gives sections and titles; cells are chosen by
 * section and row, while taps are resolved by the row's title. Most pages go onto the navigation
 * controller around the tabs, whose bar is hidden again when this screen returns. Contact runs
 * from an alert to a mail, and sharing from an action sheet through the RecommendControlTower back
 * to a callback here, with a busy overlay in between.
 */
#include "Classes/more/MoreViewController.h"

#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Connection.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/core/UsageAnalytics.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/more/AirPlayCell.h"
#include "Classes/more/MailControlTower.h"
#include "Classes/more/MoreDetailViewController.h"
#include "Classes/more/MoreLook.h"
#include "Classes/more/MoreScreenLockViewController.h"
#include "Classes/more/MoreSelectViewController.h"
#include "Classes/more/MoreiCloudViewController.h"
#include "Classes/more/RecommendControlTower.h"
#include "Classes/more/SettingOnOffCell.h"
#include "Classes/more/SettingTextCell.h"
#include "Classes/more/themes/ThemeViewController.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/MailComposeViewController.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

namespace {

const char *const kTextIdentifier = "SettingTextIdentifier";
const char *const kRemoteIdentifier = "SettingRemoteOnOFFIdentifier";
const char *const kOnOffIdentifier = "SettingOnOFFIdentifier";
const char *const kAirPlayIdentifier = "AirPlayCellIdntifier";

std::string icon(const char *format) { return more_look::picturePath(format); }

// The key is the name of the stored setting, the same string the switch rows pass in below.
bool menuSettingIsOn(const char *key) { return BaseCommon::loadedUserDefault(key).boolValue(); }

// When the table has no cell to reuse, a new one is made under the same identifier so that it can
// be reused later. A reused cell still shows its former row, so the caller must set picture, title
// and state each time.
template <class Cell> Ref<Cell> reusableCell(const Ref<TableView> &table, const char *identifier) {
  auto cell = cast<Cell>(table->dequeueReusableCellWithIdentifier(identifier));
  if (!cell) {
    cell = make<Cell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, identifier);
  }
  return cell;
}

// The icon of a text row, by section (as listed by the menu; R is the remote-control section).
std::string textRowIcon(long section, long row, long r, bool hasiCloud) {
  // The row limits below must match the lengths of these tables, since they are what keeps the
  // index inside them.
  static const char *const first[] = {"%@/common/icon_10.png", "%@/common/icon_11.png",
                                      "%@/common/icon_18.png"};
  static const char *const delivery[] = {"%@/common/icon_12.png", "%@/common/icon_13.png"};
  if (section == 0 && row >= 0 && row < 3)
    return icon(first[row]);
  if (section == 1)
    return icon("%@/common/icon_17.png");
  if (section == 2 && row >= 0 && row < 2)
    return icon(delivery[row]);
  // Section 3 is iCloud only when that section is shown. Without it r is 3, so the same number
  // falls through to the how-to icon below; with it r is 4, and how to use is section 4.
  if (section == 3 && hasiCloud)
    return icon("%@/common/icon_21.png");
  if (section == r)
    return icon("%@/common/icon_16.png"); // how to use
  if (section == r + 1)
    return icon("%@/common/icon_5.png"); // screen lock
  if (section == r + 2)
    return icon(row == 0 ? "%@/common/icon_14.png" : "%@/common/icon_15.png");
  if (section == r + 3)
    return icon("%@/common/icon_16.png");
  // A row outside the known places gets an empty path; a new section in the generated list needs
  // its icon added above.
  return "";
}

} // namespace

void MoreViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // As delegate of the tabs this screen hears of every tab selection, not only its own; see
  // tabBarController_didSelectViewController.
  if (auto tabs = tabBarController())
    tabs->setDelegate(std::static_pointer_cast<TabBarControllerDelegate>(self<MoreViewController>()));
  // Held weakly, so that the handler kept by the button does not keep the screen alive.
  Weak<MoreViewController> weak = self<MoreViewController>();
  auto confirm = make<BarButtonItem>();
  confirm->initWithTitle_style_target_action(LS("ALARMSET_NAVIBARBUTTON_CONFIRM"),
                                             BarButtonItemStyle::Bordered, self<MoreViewController>(),
                                             "confirmBtnPressed:", [weak](const Ref<Object> &) {
                                               if (auto me = weak.lock())
                                                 me->confirmBtnPressed();
                                             });
  navigationItem()->setRightBarButtonItem(confirm);
  Ref<View> v = view();
  v->setBackgroundColor(Color::black());
  SettingsAppearance::addBackgroundView(v, Screen::mainScreen()->bounds());
  navigationItem()->setTitleView(BaseCommon::baseNavCustomTitleView(LS("ALARMCONFIG_TITLE")));
  dataTableView_ = more_look::addGroupedTable(*this, Rect{0, 0, 320, 368});
  // The list is made once per view load. Its outer level is the sections and its inner level the
  // titles, and the cell and tap methods below rely on that shape.
  dataArray_ = RowDataGenerator::createMoreDataList(true);
  dataTableView_->reloadData();
}

void MoreViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // A pushed page showed the outer bar; the tab has its own.
  if (auto tabs = tabBarController())
    if (auto outer = tabs->navigationController(); outer && !outer->isNavigationBarHidden())
      outer->setNavigationBarHidden_animated(true, true);
}

// Prefers the navigation controller that holds the whole tab controller, so that a pushed page
// covers the tab bar too; without one the screen's own serves. The result can still be null, and
// callers must test it.
Ref<NavigationController> MoreViewController::outerNavigationController() const {
  if (auto tabs = tabBarController())
    if (auto outer = tabs->navigationController())
      return outer;
  return navigationController();
}

// The view that hosts the action sheet and the busy overlay. Showing and removing the overlay must
// both ask here, since an overlay is looked up by its host view; the screen's own view serves when
// there is no tab bar.
Ref<View> MoreViewController::tabBarSuperview() {
  if (auto tabs = tabBarController())
    if (auto bar = tabs->tabBar(); bar && bar->superview())
      return bar->superview();
  return view();
}

void MoreViewController::reloadDataTableView() {
  if (dataTableView_)
    dataTableView_->reloadData();
}

long MoreViewController::numberOfSectionsInTableView(const Ref<TableView> &) {
  return long(dataArray_.count());
}

long MoreViewController::tableView_numberOfRowsInSection(const Ref<TableView> &, long section) {
  return long(dataArray_.at(size_t(section)).count());
}

// An empty strip 3 high, as wide as the screen's view, that only spaces the sections.
Ref<View> MoreViewController::tableView_viewForFooterInSection(const Ref<TableView> &, long) {
  auto footer = make<View>();
  footer->initWithFrame(Rect{0, 0, view()->frame().size.width, 3});
  return footer;
}

// Chooses the cell class by position: remote switch and AirPlay in section r, setting switches in
// section r + 1, plain text for the rest. The order of the generated list must therefore agree
// with the numbers here, and with textRowIcon.
Ref<TableViewCell> MoreViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                                       const IndexPath &indexPath) {
  bool hasiCloud = RowDataGenerator::isMoreiCloudSectionShown();
  // The sections after the optional iCloud section are counted from r: screen lock, at r + 1, is
  // section 5 with iCloud and section 4 without.
  long r = hasiCloud ? 4 : 3;
  std::string title = dataArray_.at(size_t(indexPath.section)).at(size_t(indexPath.row)).stringValue();
  // Fills a switch cell completely: the method its button calls, the stored state, picture and
  // title. It captures the locals by reference, so it must not outlive this call.
  auto onOff = [&](SettingOnOffCell::Action action, const char *identifier, const char *key,
                   const char *picture) {
    auto cell = reusableCell<SettingOnOffCell>(tableView, identifier);
    cell->setOnOffButtonSelector(action);
    cell->makeUpOnOffButtonState(menuSettingIsOn(key));
    cell->makeUpImageView(icon(picture));
    cell->makeUpTitleLabel_withIndexPath(title, indexPath);
    return Ref<TableViewCell>(cell);
  };
  // The remote switch calls another action than the other switches, and its cells are reused under
  // an identifier of their own.
  if (indexPath.section == r && indexPath.row == 0)
    return onOff(&SettingOnOffCell::remoteOnOffBtnPressed, kRemoteIdentifier, "remoteMode",
                 "%@/common/icon_19.png");
  if (indexPath.section == r && indexPath.row == 1) {
    auto cell = reusableCell<AirPlayCell>(tableView, kAirPlayIdentifier);
    cell->makeUpImageView(icon("%@/common/icon_20.png"));
    cell->makeUpBaseTextLabel(title);
    return cell;
  }
  // Row 0 of this section is the screen lock page, a text row, and falls through to the end.
  if (indexPath.section == r + 1 && indexPath.row > 0) {
    // The switch index: the row on an iPhone, one more where the proximity row is missing.
    long index = indexPath.row + (XRProjectSetting::xrCommonCurrentDeviceIsiPhone() ? 0 : 1);
    if (index == 1)
      return onOff(&SettingOnOffCell::onOffBtnPressed, kOnOffIdentifier, "GLOBALProximityMonitoringEnabled",
                   "%@/common/icon_22.png");
    if (index == 2)
      return onOff(&SettingOnOffCell::onOffBtnPressed, kOnOffIdentifier, "clickSoundLock",
                   "%@/common/icon_6.png");
    return onOff(&SettingOnOffCell::onOffBtnPressed, kOnOffIdentifier, "wifiOnly", "%@/common/icon_7.png");
  }
  // All remaining rows open something when tapped and share one kind of cell, so the picture alone
  // depends on the position.
  auto cell = reusableCell<SettingTextCell>(tableView, kTextIdentifier);
  cell->makeUpImageView(textRowIcon(indexPath.section, indexPath.row, r, hasiCloud));
  cell->makeUpBaseTextLabel(title);
  return cell;
}

// Works from the title rather than the position, so sections may shift, as with iCloud, without
// touching this chain. It compares translated texts, so the list must use the same keys as the
// tests below. A title that matches none only loses its highlight, without a click.
void MoreViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                                           const IndexPath &indexPath) {
  tableView->deselectRowAtIndexPath_animated(indexPath, true);
  std::string title = dataArray_.at(size_t(indexPath.section)).at(size_t(indexPath.row)).stringValue();
  auto click = [] { EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer(); };
  // For pages that take the whole screen, above the tabs. With no navigation controller the tap
  // has no further effect.
  auto pushOuter = [&](const Ref<ViewController> &screen) {
    if (auto nav = outerNavigationController())
      nav->pushViewController_animated(screen, true);
  };
  auto pushDetail = [&](char mode) {
    auto page = make<MoreDetailViewController>();
    page->initWithMode(mode);
    pushOuter(page);
  };
  // The choice screens go onto this tab's own navigation controller, unlike the pages of
  // pushOuter. The row's title becomes the title of the screen, and the flag picks which of the
  // two settings it edits.
  auto pushChoice = [&](bool background) {
    auto choice = make<MoreSelectViewController>();
    if (background)
      choice->initBackgroundWithTitle(title);
    else
      choice->initAlarmSoundWithTitle(title);
    if (auto nav = navigationController())
      nav->pushViewController_animated(choice, true);
  };
  // The first key whose text is the row's title decides.
  if (title == LS("ALARMCONFIG_TABLEVIEW_CELL_RECOMMENDED_APPS")) {
    click();
    pushDetail('a');
  } else if (title == LS("ALARMCONFIG_TABLEVIEW_CELL_NOTICE")) {
    click();
    pushDetail('c');
  } else if (title == LS("ALARMCONFIG_TABLEVIEW_CELL_RECOMMEND")) {
    showRecommendSheet();
  } else if (title == LS("MORE_THEME")) {
    click();
    auto themes = make<ThemeViewController>();
    themes->init();
    pushOuter(themes);
  } else if (title == LS("ALARMCONFIG_HOW_TO_PLAY_ALARM")) {
    click();
    pushChoice(false);
  } else if (title == LS("ALARMCONFIG_BACKGROUND_SETTING_ALARM")) {
    click();
    pushChoice(true);
  } else if (title == LS("SETTING_ICLOUD_SYNC")) {
    click();
    auto cloud = make<MoreiCloudViewController>();
    cloud->init();
    pushOuter(cloud);
  } else if (title == LS("SETTING_HOW_TO_USE")) {
    click();
    pushDetail('e');
  } else if (title == LS("ALARMCONFIG_TABLEVIEW_CELL_SCREEN_AUTOLOCK")) {
    click();
    auto lock = make<MoreScreenLockViewController>();
    lock->init();
    pushOuter(lock);
  } else if (title == LS("ALARMCONFIG_TABLEVIEW_CELL_LEAVE_REVIEW")) {
    click();
    // No store takes reviews here: the row says so, as the pages without an address do.
    auto alert = make<AlertView>();
    alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        LS("ALARMCONFIG_TABLEVIEW_CELL_LEAVE_REVIEW"), LS("SERVICE_NOT_AVAILABLE_MSG"), nullptr, LS("OK"),
        {});
    alert->show();
  } else if (title == LS("ALARMCONFIG_TABLEVIEW_CELL_CONTACT_US")) {
    click();
    showContactAlert();
  } else if (title == LS("ALARMCONFIG_TABLEVIEW_CELL_ABOUT")) {
    click();
    pushDetail('b');
  }
}

// ---- contact mail ----

void MoreViewController::showContactAlert() {
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "", LS("SETTING_BEFORE_ASKING_CONTACT_ALT_MESSAGE"),
      std::static_pointer_cast<AlertViewDelegate>(self<MoreViewController>()), LS("Cancel"), {LS("OK")});
  // The tag tells this alert from others that report to the same delegate method.
  alert->setTag(kContactAlertTag);
  alert->show();
}

void MoreViewController::alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) {
  // Cancel is button 0 and OK, the first of the other buttons, is 1, so only OK goes on to the
  // mail.
  if (alert && alert->tag() == kContactAlertTag && index == 1)
    beforeSendMailGuideMessage();
}

// With a mail account the message is written inside the app and carries the details of
// contactMailBody; without one a bare "mailto:" address is opened, which has neither subject nor
// body.
void MoreViewController::beforeSendMailGuideMessage() {
  if (MailComposeViewController::canSendMail())
    sendMailOnDevice();
  else
    sendMailAppOnDevice(strFormat("mailto:%@", BuildSettings::value("SupportMailAddress").stringValue()));
}

// Builds the end of a support mail: five line breaks leave room to write, then come a rule, the
// app's name and version, the device and system, the country and the network, one per line.
std::string MoreViewController::contactMailBody() {
  // Without Wi-Fi or a cellular network the line says so.
  std::string network = "Network : none";
  // Wi-Fi is asked first, so a device with both connections reports Wi-Fi; any cellular connection
  // is written as 3G.
  if (Connection::canConnectViaWifi())
    network = "Network : WiFi";
  else if (Connection::canConnectViaWWanOnly())
    network = "Network : 3G network";
  return strFormat("\n\n\n\n\n%@\n%@\n%@\n%@\n%@", "_______________________________",
                   strFormat("%@ %@", XRProjectSetting::xrCommonCurrentDisplayAppName(),
                             XRProjectSetting::xrCommonCurrentAppVersion()),
                   XRProjectSetting::xrCommonDeviceNameAndSystemVersion(),
                   XRProjectSetting::xrCommonCountryNameFromCountryCode(), network);
}

void MoreViewController::sendMailOnDevice() {
  auto mail = make<MailParameter>();
  mail->setTitle(LS("ALARMCONFIG_MAIL_TITLE"));
  mail->setSubject(LS("ALARMCONFIG_MAIL_TITLE"));
  mail->setMsgBody(contactMailBody());
  mail->setRecipient(BuildSettings::value("SupportMailAddress").stringValue());
  // The mail screen is presented from whichever controller is visible now, since the menu itself
  // may not be the one on top.
  MailControlTower::sendMailMailData_sendCompleteMsg_withViewController(
      mail, LS("ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_SEND"), BaseCommon::searchVisibleViewController());
}

// Takes the address as plain text and escapes it here, so callers must not escape it beforehand.
void MoreViewController::sendMailAppOnDevice(const std::string &address) {
  Application::shared().openURL(strPercentEscape(address));
}

// Reached from button 1 of the event sheet. It takes the same path as the support mail, with its
// own texts and recipient.
void MoreViewController::liteSendMailOnDeviceForEvent() {
  auto mail = make<MailParameter>();
  mail->setTitle(LS("LITE_MORE_EVENT_MAIL_TITLE"));
  mail->setSubject(LS("LITE_MORE_EVENT_MAIL_TITLE"));
  mail->setMsgBody(
      strFormat("%@\n%@\n", LS("LITE_MORE_EVENT_MAIL_MESSAGE"), LS("LITE_MORE_EVENT_MAIL_APPSTORE")));
  mail->setRecipient(BuildSettings::value("EventMailAddress").stringValue());
  // Without a mail account the sender opens a "mailto:" address instead.
  MailControlTower::sendMailMailData_sendCompleteMsg_withViewController(
      mail, LS("LITE_EVENT_MAIL_SEND_MESSAGE"), BaseCommon::searchVisibleViewController());
}

// ---- sharing ----

void MoreViewController::showRecommendSheet() {
  auto sheet = make<RecommendActionSheet>();
  sheet->initWithRecommendDelegate(std::static_pointer_cast<ActionSheetDelegate>(self<MoreViewController>()));
  // The tag must be set before the sheet is shown, because the click handler ignores a sheet whose
  // tag it does not know.
  sheet->setTag(kRecommendSheetTag);
  sheet->setActionSheetStyle(ActionSheetStyle::BlackTranslucent);
  sheet->showInView(tabBarSuperview());
}

void MoreViewController::actionSheet_clickedButtonAtIndex(const Ref<ActionSheet> &sheet, long index) {
  if (!sheet)
    return;
  // The event sheet is finished here, so none of its buttons reaches the sharing code below.
  if (sheet->tag() == kEventSheetTag) {
    if (index == 1)
      liteSendMailOnDeviceForEvent();
    return;
  }
  if (sheet->tag() != kRecommendSheetTag)
    return;
  auto tower = RecommendControlTower::defaultControlTower();
  Weak<MoreViewController> weak = self<MoreViewController>();
  // Registered before any send starts, so that a result has somewhere to go. The callback holds
  // the screen weakly and drops a result that comes after the screen is gone.
  tower->setCallBackTarget_withSelector(self<MoreViewController>(),
                                        "completedRecommendFriendWithState:", [weak](const Value &state) {
                                          if (auto me = weak.lock())
                                            me->completedRecommendFriendWithState(state);
                                        });
  // Returns before the overlay is shown, so this way of sending never leaves one waiting to be
  // removed.
  if (index == 3) {
    // Without KakaoTalk this is the sheet's closing button, and the send does nothing.
    tower->sendToKakaotalkWithMessage(LS("CONTROL_COMMON_RECOMMEND_MESSAGE"));
    return;
  }
  Ref<View> host = tabBarSuperview();
  // Shown before the send starts: completedRecommendFriendWithState takes it down, and a result
  // that came at once would otherwise leave it standing.
  ActivityOverlay::showInView(host, "");
  if (index == 0)
    tower->sendToMail_message(self<MoreViewController>(), LS("CONTROL_MAIL_SUBJECT_BODY"));
  else if (index == 1)
    tower->sendToTwitter_message(self<MoreViewController>(), LS("CONTROL_COMMON_RECOMMEND_MESSAGE"));
  else if (index == 2)
    tower->sendToFaceBook_message(self<MoreViewController>(), LS("CONTROL_COMMON_RECOMMEND_MESSAGE"));
  // The closing button starts no send, so no callback would come to remove the overlay; it is
  // taken down here.
  if (index == sheet->destructiveButtonIndex() && ActivityOverlay::isShown(host))
    ActivityOverlay::overlayInView(host)->removeAnimated();
}

// The end of a send: it clears the registered callback, removes the overlay from the same host it
// was shown in, and thanks the user only on success. A failed or cancelled send gets no message
// from here.
void MoreViewController::completedRecommendFriendWithState(const Value &state) {
  RecommendControlTower::defaultControlTower()->cleanCallBackValue();
  Ref<View> host = tabBarSuperview();
  // Tested first, because there may be no overlay left in the host to remove.
  if (ActivityOverlay::isShown(host))
    ActivityOverlay::overlayInView(host)->removeAnimated();
  if (state.boolValue())
    showMessageAlert(LS("AFTER_RECOMMEND_MESSAGE"), "OK");
}

// ---- closing and tabs ----

void MoreViewController::confirmBtnPressed() {
  // The menu does not close itself: it hides the status bar and asks the modal delegate to dismiss
  // it. The delegate is held weakly, and if it is gone the screen stays open.
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  Application::shared().setStatusBarHidden(true, false);
  if (auto main = modalDelegate_.lock())
    main->dismissModalViewPressed(true);
}

void MoreViewController::tabBarController_didSelectViewController(
    const Ref<TabBarController> &tabBarController, const Ref<ViewController> &) {
  // Every tab selection clicks, but only the tab with index 2, the third one, is logged as an
  // opening of the settings.
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  if (tabBarController && tabBarController->selectedIndex() == 2)
    UsageAnalytics::logEvent("settings");
}
