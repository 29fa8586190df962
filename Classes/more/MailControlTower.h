// Sends one mail for a screen: the mail composer filled from a MailParameter, or, when the
// device cannot send mail, a "mailto:" address handed to the system. The sender shows the result
// alert itself, calls the optional callback on its view controller and goes away.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/ui/MailComposeViewController.h"

#include <functional>
#include <string>
#include <vector>

class ViewController;

// The fields of one mail. recipient, when set, is the only To recipient and the address of the
// "mailto:" fallback; otherwise toRecipients are used.
class MailParameter : public Object {
public:
  const std::string &title() const { return title_; }
  void setTitle(const std::string &s) { title_ = s; }
  const std::string &subject() const { return subject_; }
  void setSubject(const std::string &s) { subject_ = s; }
  const std::string &recipient() const { return recipient_; }
  void setRecipient(const std::string &s) { recipient_ = s; }
  const std::string &msgBody() const { return msgBody_; }
  void setMsgBody(const std::string &s) { msgBody_ = s; }
  const std::vector<std::string> &toRecipients() const { return toRecipients_; }
  void setToRecipients(const std::vector<std::string> &v) { toRecipients_ = v; }
  const std::vector<std::string> &ccRecipients() const { return ccRecipients_; }
  void setCcRecipients(const std::vector<std::string> &v) { ccRecipients_ = v; }
  const std::vector<std::string> &bccRecipients() const { return bccRecipients_; }
  void setBccRecipients(const std::vector<std::string> &v) { bccRecipients_ = v; }

private:
  std::string title_, subject_, recipient_, msgBody_;
  std::vector<std::string> toRecipients_, ccRecipients_, bccRecipients_;
};

class MailControlTower : public Object, public MailComposeViewControllerDelegate {
public:
  // The callback gets the composer's result as a number (0 cancelled, 1 saved, 2 sent,
  // 3 failed) and nil.
  using CallbackAction = std::function<void(const Value &result, const Value &nothing)>;

  // A new sender that sends the mail; it keeps itself alive until the composer reports.
  static Ref<MailControlTower> sendMailMailData_sendCompleteMsg_withViewController(
      const Ref<MailParameter> &param, const std::string &afterSendMessage, const Ref<ViewController> &vc);
  // The same with a callback performed on the view controller (selector names it).
  static Ref<MailControlTower> sendMailMailData_sendCompleteMsg_withViewController_callbackAction(
      const Ref<MailParameter> &param, const std::string &afterSendMessage, const Ref<ViewController> &vc,
      const std::string &selector, CallbackAction action);

  // The instance operation of the same name (the trailing "_" keeps it apart from the class
  // operation): shows the composer, or opens the "mailto:" address.
  void sendMailMailData_sendCompleteMsg_withViewController_(const Ref<MailParameter> &param,
                                                            const std::string &afterSendMessage,
                                                            const Ref<ViewController> &vc);
  void mailComposeController_didFinishWithResult_error(const Ref<MailComposeViewController> &controller,
                                                       MailComposeResult result,
                                                       const std::string &error) override;

  Ref<ViewController> targetController() const { return targetController_.lock(); }
  const std::string &afterSendMessage() const { return afterSendMessage_; }

  // "mailto:" followed by the address, percent-escaped.
  static std::string mailtoAddress(const std::string &recipient);

private:
  Weak<ViewController> targetController_;
  std::string afterSendMessage_;
  std::string callbackSelector_;
  CallbackAction callbackAction_;
  Ref<MailControlTower> keepAlive_;
};

// One alert with no title, the message and one "OK" button of the given key, no delegate;
// nothing when the message is empty.
void showMessageAlert(const std::string &message, const std::string &buttonKey = "ALERTVIEW_BUTTON_OK");
