// The user's mail program, to which the mail composer hands a mail to send: on the desktop
// `xdg-email` (the desktop's mail program, found on the PATH) with the subject, body, Cc and Bcc
// as options, the To recipients as one "mailto:" address (each recipient percent-escaped whole,
// so nothing in it becomes a header or an attachment) and the attachments as files in the
// sandbox's tmp folder.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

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
  // Whether there is a mail program to hand mails to.
  virtual bool isAvailable() const = 0;
  // Hands the mail over; false, with the reason in *error, when the program could not take it.
  virtual bool handOver(const MailMessage &mail, std::string *error) = 0;
};

class DesktopMailProgram : public MailProgram {
public:
  std::string className() const override { return "DesktopMailProgram"; }
  bool isAvailable() const override;
  bool handOver(const MailMessage &mail, std::string *error) override;
  // The command line for a mail (attachments as the files given).
  static std::vector<std::string> arguments(const MailMessage &mail, const std::vector<std::string> &files);
  // "mailto:" and the recipients, each percent-escaped whole (all but letters, digits and "-._~").
  static std::string mailtoAddress(const std::vector<std::string> &to);
  // How long the hand-over may take; a mail program still running then has the mail open.
  static constexpr double kHandOverSeconds = 5;
};
