// The mail composer: a navigation screen with the mail's fields and Cancel / Send buttons.
// A sent mail is kept in the process outbox (the console and tests read it); nothing leaves
// the machine.
#pragma once

#include "Platform/base/Value.h"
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
  struct Attachment {
    Data data;
    std::string mimeType, fileName;
  };
  struct Mail {
    std::string subject, body;
    bool isHTML = false;
    std::vector<std::string> to, cc, bcc;
    std::vector<Attachment> attachments;
  };

  // Whether a mail account is set up (settable: tests and the console).
  static bool canSendMail();
  static void setCanSendMail(bool b);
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
  void addAttachmentData_mimeType_fileName(const Data &data, const std::string &mimeType,
                                           const std::string &fileName);
  const Mail &mail() const { return mail_; }
  Ref<MailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
  void setMailComposeDelegate(const Ref<MailComposeViewControllerDelegate> &d) { delegate_ = d; }
  void setTitle(const std::string &t) override;

  // The buttons: Send records the mail and reports Sent; Cancel reports Cancelled. The
  // composer does not dismiss itself: its delegate does.
  void send_();
  void cancel_();
  // Ends the composer with any result, as the user's choice of the system's sheet would (a sent
  // mail goes to the outbox); tests and the console finish it this way.
  void finish_(MailComposeResult r);

private:
  void refresh();
  void report(MailComposeResult r);
  Mail mail_;
  Weak<MailComposeViewControllerDelegate> delegate_;
  Ref<ViewController> form_;
  bool reported_ = false;
};
