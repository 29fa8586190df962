/*
 * Sends one mail through the system composer and sees it through to the result. The static
 * functions create a sender and start it; the instance function either opens a "mailto:" address
 * and ends there, or fills the composer, makes the sender its delegate and presents it. The
 * composer later calls back with the result, which picks the alert text, closes the composer, runs
 * the callback and lets the sender go.
 */
#include "Classes/more/MailControlTower.h"

#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/ViewController.h"

void showMessageAlert(const std::string &message, const std::string &buttonKey) {
  if (message.empty())
    return;
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "", message, nullptr, Localization::localizedString(buttonKey), {});
  alert->show();
}

std::string MailControlTower::mailtoAddress(const std::string &recipient) {
  return strPercentEscape(strFormat("mailto:%@", recipient));
}

Ref<MailControlTower> MailControlTower::sendMailMailData_sendCompleteMsg_withViewController(
    const Ref<MailParameter> &param, const std::string &afterSendMessage, const Ref<ViewController> &vc) {
  auto sender = make<MailControlTower>();
  sender->sendMailMailData_sendCompleteMsg_withViewController_(param, afterSendMessage, vc);
  return sender;
}

Ref<MailControlTower> MailControlTower::sendMailMailData_sendCompleteMsg_withViewController_callbackAction(
    const Ref<MailParameter> &param, const std::string &afterSendMessage, const Ref<ViewController> &vc,
    const std::string &selector, CallbackAction action) {
  auto sender = sendMailMailData_sendCompleteMsg_withViewController(param, afterSendMessage, vc);
  // The callback is stored after the composer was presented. This relies on the result arriving
  // later, through the delegate call; on the "mailto:" path the callback is kept but does not run.
  sender->callbackSelector_ = selector;
  sender->callbackAction_ = std::move(action);
  return sender;
}

void MailControlTower::sendMailMailData_sendCompleteMsg_withViewController_(
    const Ref<MailParameter> &param, const std::string &afterSendMessage, const Ref<ViewController> &vc) {
  targetController_ = vc;
  afterSendMessage_ = afterSendMessage;
  if (!param)
    return;
  if (!MailComposeViewController::canSendMail()) {
    // Without a mail account only the address travels; no result ever arrives.
    Application::shared().openURL(mailtoAddress(param->recipient()));
    return;
  }
  auto composer = make<MailComposeViewController>();
  composer->init();
  composer->setTitle(param->title());
  composer->setMailComposeDelegate(self<MailControlTower>());
  composer->setSubject(param->subject());
  composer->setMessageBody_isHTML(param->msgBody(), false);
  if (!param->recipient().empty())
    composer->setToRecipients({param->recipient()});
  else
    composer->setToRecipients(param->toRecipients());
  composer->setCcRecipients(param->ccRecipients());
  composer->setBccRecipients(param->bccRecipients());
  // The caller may drop the returned reference at once, so the sender holds itself until the
  // result arrives. The early returns above skip this, since no result would come to undo it.
  keepAlive_ = self<MailControlTower>();
  if (vc)
    vc->presentModalViewController_animated(composer, true);
}

void MailControlTower::mailComposeController_didFinishWithResult_error(
    const Ref<MailComposeViewController> &controller, MailComposeResult result, const std::string &) {
  // keepAlive_ can be the last reference, and resetting it below would destroy the object inside
  // its own method; this local one holds it until the return.
  Ref<MailControlTower> keep = self<MailControlTower>();
  std::string message;
  switch (result) {
  case MailComposeResult::Sent:
    message = afterSendMessage_;
    break;
  case MailComposeResult::Saved:
    message = Localization::localizedString("ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_SAVED");
    break;
  case MailComposeResult::Failed:
    message = Localization::localizedString("ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_FAIL");
    break;
  case MailComposeResult::Cancelled:
    break;
  }
  // A cancelled mail leaves the message empty, as does a sent one without an after-send text, and
  // then no alert appears.
  showMessageAlert(message);
  if (controller)
    controller->dismissModalViewControllerAnimated(true);
  // The lock only checks that the screen still exists: once it is gone the callback is skipped, as
  // it may use that screen.
  if (auto vc = targetController(); vc && callbackAction_)
    callbackAction_(Value(int(result)), Value());
  keepAlive_.reset();
}
