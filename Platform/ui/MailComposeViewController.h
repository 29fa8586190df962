// The mail composer: a navigation screen with the mail's fields (To, Cc, Bcc and Subject as
// text fields, the body as text with Return starting a new line), all editable, and Cancel /
// Send buttons. Send hands the mail as it stands to the user's mail program (MailProgram): the
// result is "sent" only when the program took it (the mail then goes to the process outbox,
// which the console and tests read), else "failed". Without a mail program the form says so and
// Send fails.
#pragma once

#include "Platform/base/Value.h"
#include "Platform/device/MailProgram.h"
#include "Platform/ui/NavigationController.h"

#include <string>
#include <vector>

class MailComposeViewController;

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeViewControllerDelegate {
public:
  virtual ~MailComposeViewControllerDelegate() = default;
  virtual void mailComposeController_didFinishWithResult_error(const Ref<MailComposeViewController> &,
                                                               MailComposeResult, const std::string &) {}
};

class MailComposeViewController : public NavigationController {
public:
  using Attachment = MailMessage::Attachment;
  using Mail = MailMessage;

  // Whether a mail account is set up (settable: tests and the console).
  static bool canSendMail();
  static void setCanSendMail(bool b);
  // The mail program Send hands mails to (the desktop's, unless a test gives its own).
  static void setMailProgram(const Ref<MailProgram> &program);
  // The text the form shows when there is no mail program.
  static constexpr const char *kNoMailProgramText =
      "No mail program is set up on this computer: this mail cannot be sent.";
  // Mails sent so far, oldest first.
  static const std::vector<Mail> &outbox();
  static void clearOutbox();

  void init() override;
  void setSubject(const std::string &s);
  void setToRecipients(const std::vector<std::string> &r) {
    mail_.to = r;
    refresh();
  }
  void setCcRecipients(const std::vector<std::string> &r) {
    mail_.cc = r;
    refresh();
  }
  void setBccRecipients(const std::vector<std::string> &r) {
    mail_.bcc = r;
    refresh();
  }
  void setMessageBody_isHTML(const std::string &body, bool isHTML);
  const Mail &mail() const { return mail_; }
  Ref<MailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
  void setMailComposeDelegate(const Ref<MailComposeViewControllerDelegate> &d) { delegate_ = d; }
  void setTitle(const std::string &t) override;

  // The buttons: Send hands the mail over and reports Sent or Failed; Cancel reports Cancelled,
  // after asking whether to discard the mail when text was typed into it. The composer does not
  // dismiss itself: its delegate does.
  void send_();
  void cancel_();
  // Ends the composer with any result, as the user's choice of the system's sheet would (a sent
  // mail goes to the outbox); tests and the console finish it this way.
  void finish_(MailComposeResult r);

  // The form's fields changed: the mail follows them.
  void formEdited_();

private:
  void refresh();
  void report(MailComposeResult r);
  Mail mail_;
  Mail given_; // the mail as its sender filled it in
  Ref<Object> discardQuestion_;
  Weak<MailComposeViewControllerDelegate> delegate_;
  Ref<ViewController> form_;
  bool reported_ = false;
  bool handingOver_ = false; // Send was pressed and the mail program has not answered yet
};
