#include "Platform/ui/MailComposeViewController.h"

#include "Platform/ui/Label.h"
#include "Platform/ui/Screen.h"

namespace {
bool canSend = true;
std::vector<MailComposeViewController::Mail> &sent() {
  static std::vector<MailComposeViewController::Mail> s;
  return s;
}

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (auto &x : v)
    s += (s.empty() ? "" : ", ") + x;
  return s;
}

// The form: one label per field.
class MailForm : public ViewController {
public:
  std::string className() const override { return "MailComposeFormController"; }
  Ref<Label> to, cc, subject, body;
  void loadView() override {
    auto v = make<View>();
    v->initWithFrame(Screen::mainScreen()->applicationFrame());
    v->setBackgroundColor(Color::whiteColor());
    auto line = [&](double y, double h) {
      auto l = make<Label>();
      l->initWithFrame(rectMake(8, y, v->bounds().width() - 16, h));
      l->setFont(Font::systemFontOfSize(15));
      l->setNumberOfLines(h > 30 ? 0 : 1);
      v->addSubview(l);
      return l;
    };
    to = line(4, 30);
    cc = line(36, 30);
    subject = line(68, 30);
    body = line(104, 300);
    setView(v);
  }
  std::function<void()> onLoad;
  void viewDidLoad() override {
    if (onLoad)
      onLoad();
  }
};
} // namespace

bool MailComposeViewController::canSendMail() { return canSend; }
void MailComposeViewController::setCanSendMail(bool b) { canSend = b; }
const std::vector<MailComposeViewController::Mail> &MailComposeViewController::outbox() { return sent(); }
void MailComposeViewController::clearOutbox() { sent().clear(); }

void MailComposeViewController::init() {
  auto form = make<MailForm>();
  form->init();
  form_ = form;
  Weak<MailComposeViewController> weakSelf = self<MailComposeViewController>();
  form->onLoad = [weakSelf] {
    if (auto m = weakSelf.lock())
      m->refresh();
  };
  initWithRootViewController(form_);
  Weak<MailComposeViewController> weak = self<MailComposeViewController>();
  auto cancel = make<BarButtonItem>();
  cancel->initWithBarButtonSystemItem_target_action(BarButtonSystemItem::Cancel, nullptr,
                                                    "cancel:", [weak](const Ref<Object> &) {
                                                      if (auto m = weak.lock())
                                                        m->cancel_();
                                                    });
  auto send = make<BarButtonItem>();
  send->initWithTitle_style_target_action("Send", BarButtonItemStyle::Done, nullptr,
                                          "send:", [weak](const Ref<Object> &) {
                                            if (auto m = weak.lock())
                                              m->send_();
                                          });
  form_->navigationItem()->setLeftBarButtonItem(cancel);
  form_->navigationItem()->setRightBarButtonItem(send);
  form_->setTitle("New Message");
}

void MailComposeViewController::setTitle(const std::string &t) {
  NavigationController::setTitle(t);
  if (form_)
    form_->setTitle(t);
}

void MailComposeViewController::setSubject(const std::string &s) {
  mail_.subject = s;
  refresh();
}

void MailComposeViewController::setMessageBody_isHTML(const std::string &body, bool isHTML) {
  mail_.body = body;
  mail_.isHTML = isHTML;
  refresh();
}

void MailComposeViewController::addAttachmentData_mimeType_fileName(const Data &data,
                                                                    const std::string &mimeType,
                                                                    const std::string &fileName) {
  mail_.attachments.push_back({data, mimeType, fileName});
}

void MailComposeViewController::refresh() {
  auto form = std::static_pointer_cast<MailForm>(form_);
  if (!form || !form->isViewLoaded())
    return;
  form->to->setText("To: " + joined(mail_.to));
  form->cc->setText("Cc/Bcc: " + joined(mail_.cc));
  form->subject->setText("Subject: " + mail_.subject);
  form->body->setText(mail_.body);
}

void MailComposeViewController::report(MailComposeResult r) {
  if (reported_)
    return;
  reported_ = true;
  Ref<MailComposeViewController> me = self<MailComposeViewController>();
  if (auto d = mailComposeDelegate())
    d->mailComposeController_didFinishWithResult_error(me, r, "");
}

void MailComposeViewController::send_() {
  if (reported_)
    return;
  if (!canSend)
    return report(MailComposeResult::Failed);
  sent().push_back(mail_);
  report(MailComposeResult::Sent);
}

void MailComposeViewController::cancel_() { report(MailComposeResult::Cancelled); }

void MailComposeViewController::finish_(MailComposeResult r) {
  if (r == MailComposeResult::Sent)
    return send_();
  report(r);
}
