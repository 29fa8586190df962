/*
 * Builds a mail form, keeps a message in step with its fields and passes it to a mail program on
 * Send. Setters write the message and refresh() copies it to the form, keeping a copy as the given
 * state; edits travel back through edited(), onEdit and formEdited_(). Cancel compares the message
 * with that copy to decide whether to ask first. Every ending goes through report(), which tells
 * the delegate once. The mail program, the sending switch and the outbox are shared by all
 * composers.
 */
#include "Platform/ui/MailComposeViewController.h"

#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/TextField.h"

#include <algorithm>
#include <cmath>

namespace {
// Read again when Send is pressed, so switching it off makes a composer that is already open
// report Failed.
bool canSend = true;
std::vector<MailComposeViewController::Mail> &sent() {
  static std::vector<MailComposeViewController::Mail> s;
  return s;
}
Ref<MailProgram> &program() {
  static Ref<MailProgram> p = make<DesktopMailProgram>();
  return p;
}

// Must stay readable by addresses(): {"a", "b"} becomes "a, b" and parses back to the same two, so
// an untouched mail still equals the given one when Cancel compares them.
std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (auto &x : v)
    s += (s.empty() ? "" : ", ") + x;
  return s;
}

// "a@example.com, b@example.com" as the addresses, blanks around each dropped.
std::vector<std::string> addresses(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The bound includes text.size() so that a trailing comma ends on an empty piece, which is
  // dropped below: "a, b," gives a and b. Empty text takes one pass and gives no address.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    std::string one = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t first = one.find_first_not_of(" \t"), last = one.find_last_not_of(" \t");
    if (first != std::string::npos)
      out.push_back(one.substr(first, last - first + 1));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return out;
}

// The body's field: a click puts the caret at the character the body's text shows under it, on
// whichever of its lines, as the field's own single line is out of sight.
class BodyField : public TextField {
public:
  // Held weakly: once the label is gone, a click leaves the caret where the base class put it.
  Weak<Label> shown;
  void endTrackingWithTouch(const Touch &touch, const Event *event) override {
    TextField::endTrackingWithTouch(touch, event);
    auto label = shown.lock();
    if (label && isFirstResponder())
      moveCaretToOffset(offsetShownAt(*label, touch.locationInView(this)));
  }

private:
  // The offset in the text of the character nearest the point, on the line of the label under it.
  size_t offsetShownAt(const Label &label, Point p) const {
    const std::string &t = text();
    Label::TextLayout lay = label.textLayout();
    // Also keeps the division below from a zero line height, and the clamp from an empty range.
    if (t.empty() || lay.lines.empty() || lay.lineHeight <= 0)
      return t.size();
    long row = long(std::floor((p.y - lay.textRect.y()) / lay.lineHeight));
    row = std::clamp(row, 0L, long(lay.lines.size()) - 1);
    // Where each shown line starts in the text: the lines are the text's own pieces in order,
    // without the line breaks and the spaces a wrap drops.
    size_t pos = 0;
    // Walks from the first line because equal lines can only be told apart by order. "ab ab"
    // wrapped in two finds "ab" at 0, moves pos past the space to 3, and finds the second "ab"
    // there.
    for (long i = 0; i <= row; ++i) {
      const std::string &line = lay.lines[size_t(i)];
      size_t at = line.empty() ? pos : t.find(line, pos);
      if (at == std::string::npos)
        return t.size();
      if (i == row) {
        std::vector<double> x = lay.font->advancesAtCharacters(line);
        // The point is in the field's coordinates and the bounds are the label's, so this holds
        // only while both have the same frame, as loadView gives them, and the text starts at the
        // left edge.
        double dx = p.x - label.bounds().x();
        size_t best = 0, ch = 0;
        // k counts characters and b the bytes before them, as the caret offset is in bytes. For
        // "éa" with positions 0, 8, 16 and dx = 9, best is 1 and ch is 2. On a tie the earlier
        // position stays.
        for (size_t k = 0, b = 0; k < x.size(); ++k) {
          if (std::fabs(x[k] - dx) < std::fabs(x[best] - dx)) {
            best = k;
            ch = b;
          }
          if (b < line.size())
            b += utf8Length(line[b]);
        }
        // The last position is the line's end, which has no character of its own, hence the line's
        // full size.
        return at + (best + 1 == x.size() ? line.size() : ch);
      }
      pos = at + line.size();
      while (pos < t.size() && t[pos] == ' ')
        ++pos;
      // One line break at most: in "a\n\nb" the second break belongs to the empty line between,
      // which needs its own row.
      if (pos < t.size() && t[pos] == '\n')
        ++pos;
    }
    return t.size();
  }
  // Expects the first byte of a character: 0xC3 gives 2, 0xE2 gives 3.
  static size_t utf8Length(char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x80 ? 1 : u < 0xE0 ? 2 : u < 0xF0 ? 3 : 4;
  }
};

// The form: a text field for each header, the body as text under them.
class MailForm : public ViewController, public TextFieldDelegate {
public:
  std::string className() const override { return "MailComposeFormController"; }
  // Null until loadView runs, so the composer checks isViewLoaded() before touching them.
  Ref<TextField> to, cc, bcc, subject, body;
  Ref<Label> bodyText, note;
  std::function<void()> onLoad, onEdit;
  void loadView() override {
    auto v = make<View>();
    v->initWithFrame(Screen::mainScreen()->applicationFrame());
    v->setBackgroundColor(Color::whiteColor());
    double w = v->bounds().width();
    auto field = [&](double y, const std::string &title) {
      auto f = make<TextField>();
      f->initWithFrame(rectMake(8, y, w - 16, 30));
      f->setFont(Font::systemFontOfSize(15));
      f->setBorderStyle(TextBorderStyle::Line);
      f->setPlaceholder(title);
      f->addTarget(
          nullptr, "edited:", [this](const Ref<Object> &) { edited(); }, ControlEventEditingChanged);
      v->addSubview(f);
      return f;
    };
    to = field(4, "To");
    cc = field(38, "Cc");
    bcc = field(72, "Bcc");
    subject = field(106, "Subject");
    // The body: its text shown on every line it takes, edited through a field over it whose own
    // single line stays out of sight.
    bodyText = make<Label>();
    bodyText->initWithFrame(rectMake(8, 144, w - 16, 260));
    bodyText->setFont(Font::systemFontOfSize(15));
    bodyText->setNumberOfLines(0);
    v->addSubview(bodyText);
    auto bodyField = make<BodyField>();
    bodyField->shown = bodyText;
    body = bodyField;
    body->initWithFrame(bodyText->frame());
    body->setFont(Font::systemFontOfSize(15));
    // Clear, so that the text is not seen twice, once here and once in the label beneath.
    body->setTextColor(Color::clear());
    body->setPlaceholder("");
    body->addTarget(
        nullptr, "edited:", [this](const Ref<Object> &) { edited(); }, ControlEventEditingChanged);
    v->addSubview(body);
    note = make<Label>();
    note->initWithFrame(rectMake(8, 408, w - 16, 44));
    note->setFont(Font::systemFontOfSize(13));
    note->setTextColor(Color::red());
    note->setNumberOfLines(0);
    v->addSubview(note);
    setView(v);
    // Only the body gets this delegate, for its handling of Return.
    body->setDelegate(std::dynamic_pointer_cast<TextFieldDelegate>(self<MailForm>()));
  }
  void viewDidLoad() override {
    // Values set before the view existed reach the fields here, through the composer's refresh().
    if (onLoad)
      onLoad();
  }
  void viewWillAppear(bool animated) override {
    ViewController::viewWillAppear(animated);
    note->setText(program() && program()->isAvailable() ? "" : MailComposeViewController::kNoMailProgramText);
  }
  // Return in the body starts a new line.
  bool textFieldShouldReturn(const Ref<TextField> &f) override {
    if (f == body)
      body->insertText("\n");
    return f != body;
  }
  void edited() {
    // The label does not follow the field by itself; without this copy, typed text would stay
    // invisible.
    if (bodyText && body)
      bodyText->setText(body->text());
    if (onEdit)
      onEdit();
  }
};
} // namespace

void MailComposeViewController::setMailProgram(const Ref<MailProgram> &p) {
  // Null brings back the desktop program, so program() is never left empty.
  program() = p ? p : make<DesktopMailProgram>();
}

bool MailComposeViewController::canSendMail() { return canSend; }
void MailComposeViewController::setCanSendMail(bool b) { canSend = b; }
const std::vector<MailComposeViewController::Mail> &MailComposeViewController::outbox() { return sent(); }
void MailComposeViewController::clearOutbox() { sent().clear(); }

void MailComposeViewController::init() {
  auto form = make<MailForm>();
  form->init();
  form_ = form;
  // The composer owns the form and the form owns these callbacks; a strong reference in them would
  // be a cycle that keeps both alive.
  Weak<MailComposeViewController> weakSelf = self<MailComposeViewController>();
  form->onLoad = [weakSelf] {
    if (auto m = weakSelf.lock())
      m->refresh();
  };
  form->onEdit = [weakSelf] {
    if (auto m = weakSelf.lock())
      m->formEdited_();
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

void MailComposeViewController::refresh() {
  // Taken even when the view is not loaded, so a mail that was only filled in by the caller counts
  // as unchanged.
  given_ = mail_;
  auto form = std::static_pointer_cast<MailForm>(form_);
  if (!form || !form->isViewLoaded())
    return;
  form->to->setText(joined(mail_.to));
  form->cc->setText(joined(mail_.cc));
  form->bcc->setText(joined(mail_.bcc));
  form->subject->setText(mail_.subject);
  form->body->setText(mail_.body);
  form->bodyText->setText(mail_.body);
}

void MailComposeViewController::formEdited_() {
  auto form = std::static_pointer_cast<MailForm>(form_);
  if (!form || !form->isViewLoaded())
    return;
  mail_.to = addresses(form->to->text());
  mail_.cc = addresses(form->cc->text());
  mail_.bcc = addresses(form->bcc->text());
  mail_.subject = form->subject->text();
  mail_.body = form->body->text();
}

void MailComposeViewController::report(MailComposeResult r) {
  if (reported_)
    return;
  // Set before the delegate is called, so a call back into the composer from there cannot report a
  // second time.
  reported_ = true;
  // Keeps the composer alive through the call, even if the delegate drops its last other
  // reference.
  Ref<MailComposeViewController> me = self<MailComposeViewController>();
  if (auto d = mailComposeDelegate())
    d->mailComposeController_didFinishWithResult_error(me, r, "");
}

void MailComposeViewController::send_() {
  if (reported_)
    return;
  if (!canSend)
    return report(MailComposeResult::Failed);
  // A second press while the first hand-over is still pending is ignored, so the mail is not
  // handed over twice.
  if (handingOver_)
    return;
  handingOver_ = true;
  Ref<MailComposeViewController> me = self<MailComposeViewController>();
  // A copy, so edits made while the hand-over is pending change neither what is sent nor what the
  // outbox records.
  Mail mail = mail_;
  program()->handOver(mail, [me, mail](bool taken, const std::string &error) {
    me->handingOver_ = false;
    if (!taken) {
      Log::line("mail: " + error);
      return me->report(MailComposeResult::Failed);
    }
    // Stored before reporting, so the delegate already finds the mail in the outbox.
    sent().push_back(mail);
    me->report(MailComposeResult::Sent);
  });
}

namespace {

// The question Cancel asks when text was typed: "Cancel" goes back to the mail, "Discard"
// cancels it.
class DiscardQuestion : public Object, public AlertViewDelegate {
public:
  // Weak because the composer holds this question in discardQuestion_.
  Weak<MailComposeViewController> composer;
  void alertView_clickedButtonAtIndex(const Ref<AlertView> &alert, long index) override {
    if (index == alert->cancelButtonIndex())
      return;
    if (auto c = composer.lock())
      c->finish_(MailComposeResult::Cancelled);
  }
};

// isHTML is left out, as nothing in the form can change it.
bool sameMail(const MailMessage &a, const MailMessage &b) {
  return a.to == b.to && a.cc == b.cc && a.bcc == b.bcc && a.subject == b.subject && a.body == b.body;
}

} // namespace

void MailComposeViewController::cancel_() {
  if (reported_)
    return;
  // Reads the fields once more, so the comparison sees what they hold now.
  formEdited_();
  if (sameMail(mail_, given_))
    return report(MailComposeResult::Cancelled);
  auto question = make<DiscardQuestion>();
  question->composer = self<MailComposeViewController>();
  // Kept in a member so the question outlives this method and is there when the alert is answered.
  discardQuestion_ = question;
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "Discard this mail?", "", question, LSOr("Cancel", "Cancel"), {"Discard"});
  alert->show();
}

void MailComposeViewController::finish_(MailComposeResult r) {
  // Sent is not reported directly: it starts the hand-over, whose outcome decides between Sent and
  // Failed.
  if (r == MailComposeResult::Sent)
    return send_();
  report(r);
}
