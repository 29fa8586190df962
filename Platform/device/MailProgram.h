// The user's mail program, to which the mail composer hands a mail to send: on the desktop
// `xdg-email` (the desktop's mail program, found on the PATH) with the subject, body, Cc and Bcc
// as options, the To recipients as one "mailto:" address (each recipient percent-escaped whole,
// so nothing in it becomes a header or an attachment) and the attachments as files in the
// sandbox's tmp folder, removed a while after the mail program took them.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <functional>
#include <string>
#include <vector>

struct MailMessage {
  struct Attachment {
    Data data;
    std::string mimeType, fileName;
  };
  std::string subject, body;
  bool isHTML = false;
  std::vector<std::string> to, cc, bcc;
  std::vector<Attachment> attachments;
};

class MailProgram : public Object {
public:
  // What became of a hand-over: taken, or not with the reason.
  using Done = std::function<void(bool taken, const std::string &error)>;
  // Whether there is a mail program to hand mails to.
  virtual bool isAvailable() const = 0;
  // Hands the mail over; `done` runs on the main run loop once the program took it or not.
  virtual void handOver(const MailMessage &mail, Done done) = 0;
};

class DesktopMailProgram : public MailProgram {
public:
  std::string className() const override { return "DesktopMailProgram"; }
  bool isAvailable() const override;
  // The program runs on a thread of its own, so that nothing else waits for it.
  void handOver(const MailMessage &mail, Done done) override;
  // The command line for a mail (attachments as the files given).
  static std::vector<std::string> arguments(const MailMessage &mail, const std::vector<std::string> &files);
  // "mailto:" and the recipients, each percent-escaped whole (all but letters, digits and "-._~").
  static std::string mailtoAddress(const std::vector<std::string> &to);
  // How long the hand-over may take; a mail program still running then has the mail open.
  static constexpr double kHandOverSeconds = 5;
  // How long the attachments' files stay in tmp after the mail program took the mail.
  static constexpr double kAttachmentsKeptSeconds = 120;

private:
  void finish(const Done &done, const std::string &folder, bool taken, const std::string &error);
  static void removeLeftAttachments();
};
