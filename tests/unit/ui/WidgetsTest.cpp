// The smaller widgets: search bar, web view, date picker, switch, and screen capture.
#include "MailProgramStandIn.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/DatePicker.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/MailComposeViewController.h"
#include "Platform/ui/Renderer.h"
#include "Platform/ui/SearchBar.h"
#include "Platform/ui/Switch.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/Toolbar.h"
#include "Platform/ui/WebView.h"
#include "Platform/ui/Window.h"
#include "UiTestKit.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

using UiWidgetTest = ui_test::WindowFixture;

// Writes each delegate call into one list in arrival order, so a test can compare the whole
// sequence at once, and an extra, missing or misplaced call fails the comparison.
class SearchLog : public Object, public SearchBarDelegate {
public:
  std::vector<std::string> log;
  void searchBarTextDidBeginEditing(const Ref<SearchBar> &) override { log.push_back("begin"); }
  void searchBar_textDidChange(const Ref<SearchBar> &, const std::string &t) override {
    log.push_back("text " + t);
  }
  void searchBarSearchButtonClicked(const Ref<SearchBar> &b) override {
    // Logged before the keyboard is put away, because resigning ends editing and that adds its own
    // entry. This order is what puts "search" ahead of "end" in the expected list.
    log.push_back("search");
    b->resignFirstResponder();
  }
  void searchBarTextDidEndEditing(const Ref<SearchBar> &) override { log.push_back("end"); }
  void searchBarCancelButtonClicked(const Ref<SearchBar> &) override { log.push_back("cancel"); }
};

TEST_F(UiWidgetTest, SearchBarTurnsKeyboardInputIntoDelegateCalls) {
  auto bar = make<SearchBar>();
  bar->initWithFrame(rectMake(0, 0, 320, 44));
  auto d = make<SearchLog>();
  bar->setDelegate(d);
  bar->setShowsCancelButton(true);
  window->addSubview(bar);
  // The tap gives the field the focus, which the static Keyboard calls below depend on: they name
  // no field and act on the focused one. It also produces the "begin" entry.
  ui_test::tap(bar->textField());
  ASSERT_EQ(Keyboard::focusedField(), bar->textField());
  // Keyboard input as the console and the window's keyboard send it.
  Keyboard::insertText("jaz");
  Keyboard::insertText("z");
  Keyboard::deleteBackward();
  // The field's clear button shows while editing over text; it empties the field.
  ASSERT_FALSE(bar->textField()->clearButton()->isHidden());
  // Clearing counts as a text change, so the log gains "text " with nothing after the space.
  ui_test::tap(bar->textField()->clearButton());
  EXPECT_TRUE(bar->textField()->clearButton()->isHidden());
  Keyboard::insertText("jaz");
  Keyboard::returnKey(); // the search key; the delegate puts the keyboard away
  // Without the keyboard the cancel button is disabled: a tap does nothing until a screen
  // enables it again.
  EXPECT_FALSE(bar->cancelButton()->isEnabled());
  // This tap must leave no trace. The expected log holds a single "cancel", which belongs to the
  // tap made after the button is enabled again.
  ui_test::tap(bar->cancelButton());
  bar->cancelButton()->setEnabled(true);
  ui_test::tap(bar->cancelButton());
  EXPECT_EQ(d->log, (std::vector<std::string>{"begin", "text jaz", "text jazz", "text jaz", "text ",
                                              "text jaz", "search", "end", "cancel"}));
  EXPECT_EQ(bar->text(), "jaz");
  EXPECT_EQ(Responder::currentFirstResponder(), nullptr);
  // With no first responder there is nowhere for the text to go, and insertText says so by
  // returning false.
  EXPECT_FALSE(Keyboard::insertText("x"));
}

class WidgetWebLog : public Object, public WebViewDelegate {
public:
  std::vector<std::string> log;
  bool refuseLinks = false;
  bool webView_shouldStartLoadWithRequest_navigationType(const Ref<WebView> &, const std::string &url,
                                                         WebViewNavigationType t) override {
    // Keeps just the part after the last slash, since the temporary folder differs from run to
    // run. A URL without a slash is logged whole, because npos + 1 wraps to 0.
    log.push_back("should " + url.substr(url.rfind('/') + 1));
    // Refuses link clicks alone. A page asked for with loadRequest would still start while
    // refuseLinks is set.
    return !(refuseLinks && t == WebViewNavigationType::LinkClicked);
  }
  void webViewDidStartLoad(const Ref<WebView> &) override { log.push_back("start"); }
  void webViewDidFinishLoad(const Ref<WebView> &w) override { log.push_back("finish " + w->pageTitle()); }
  void webView_didFailLoadWithError(const Ref<WebView> &, const std::string &) override {
    log.push_back("fail");
  }
};

TEST_F(UiWidgetTest, WebViewLoadsFilePagesAndAsksAboutLinks) {
  // The process id in the folder name keeps test processes running at the same time out of each
  // other's pages.
  fs::path dir = fs::temp_directory_path() / ("ui-web-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the web view reads it.
  std::ofstream(dir / "index.html")
      << "<html><head><title>Notice</title></head><body>Hello <a href=\"next.html\">"
         "more</a></body></html>";
  auto web = make<WebView>();
  web->initWithFrame(rectMake(0, 0, 320, 416));
  auto d = make<WidgetWebLog>();
  web->setDelegate(d);
  web->loadRequest("file://" + (dir / "index.html").string());
  EXPECT_TRUE(web->isLoading());
  // The load is finished by the run loop and not inside loadRequest, which is why isLoading is
  // still true one line earlier. Advancing by zero seconds is enough to deliver the start and
  // finish calls.
  RunLoop::main().advance(0);
  EXPECT_EQ(d->log, (std::vector<std::string>{"should index.html", "start", "finish Notice"}));
  ASSERT_EQ(web->links().size(), 1u);
  // The page says just "next.html"; the list of links holds it resolved against the folder of the
  // page that was loaded.
  EXPECT_EQ(web->links()[0], "file://" + (dir / "next.html").string());
  // Emptied so that the next comparison sees nothing but the calls caused by the link.
  d->log.clear();
  d->refuseLinks = true;
  web->followLink_(web->links()[0]);
  RunLoop::main().advance(0);
  // A refused link ends with the question: neither a start nor a failure is reported.
  EXPECT_EQ(d->log, (std::vector<std::string>{"should next.html"}));
  d->refuseLinks = false;
  // The same link, now allowed. next.html was never written, so the load begins and then fails.
  web->followLink_(web->links()[0]);
  RunLoop::main().advance(0);
  EXPECT_EQ(d->log.back(), "fail"); // no such file
  EXPECT_TRUE(web->canGoBack());
  fs::remove_all(dir);
}

TEST_F(UiWidgetTest, DatePickerRoundsToTheMinuteIntervalAndReportsUserChanges) {
  auto p = make<DatePicker>();
  p->initWithFrame(rectMake(0, 200, 220, 216));
  p->setDatePickerMode(DatePickerMode::Time);
  p->setTimeZone(TimeZone::gmt());
  p->setMinuteInterval(5);
  int changes = 0;
  p->addTarget(
      nullptr, "changed:", [&](const Ref<Object> &) { ++changes; }, ControlEventValueChanged);
  // Taking off the remainder of a division by 86400 gives the start of the day: 700000000 leaves
  // 73600, so midnight is 699926400. Adding 7 h 32 min 17 s makes 699953537, a time that lies
  // between two five-minute marks.
  double sevenThirtyTwo = 700000000.0 - std::fmod(700000000.0, 86400) + 7 * 3600 + 32 * 60 + 17;
  p->setDate_animated(sevenThirtyTwo, true);
  EXPECT_EQ(p->displayText(), "07:30");
  // Setting the date in code sends no action, even when animated. The action is reserved for
  // changes made by the user, which setDateByUser_ stands for below.
  EXPECT_EQ(changes, 0);
  // Ten minutes later is 07:42:17, which shows as 07:40. Both samples are less than halfway past a
  // five-minute mark, so rounding down and rounding to the nearest mark agree here.
  p->setDateByUser_(sevenThirtyTwo + 600);
  EXPECT_EQ(p->displayText(), "07:40");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(p->frame().height(), DatePicker::kHeight);
}

// The wheels as a person turns them: drags move whole rows, a tap on a row brings it in.
TEST_F(UiWidgetTest, DatePickerWheelsTurnByDragsAndTaps) {
  // Fixes the clock style so that the wheel count and texts do not follow the machine's settings.
  // The override is static and outlives the picker, so the test lifts it at its end.
  DateFormatter::setDevice24HourOverride(true);
  auto p = make<DatePicker>();
  p->initWithFrame(rectMake(0, 200, 220, 216));
  p->setDatePickerMode(DatePickerMode::Time);
  p->setTimeZone(TimeZone::gmt());
  double midnight = 700000000.0 - std::fmod(700000000.0, 86400);
  p->setDate(midnight + 7 * 3600 + 30 * 60);
  window->addSubview(p);
  int changes = 0;
  p->addTarget(
      nullptr, "changed:", [&](const Ref<Object> &) { ++changes; }, ControlEventValueChanged);
  ASSERT_EQ(p->wheels().size(), 2u);
  EXPECT_EQ(p->wheels()[0]->consoleText(), "07");
  // The steps build on each other, each starting from the time the last one left. A drag of 44
  // turns one row, and dragging up moves to later values: -88 takes 07 to 09. Dragging the minutes
  // down 30 rows from 29 wraps to 59 with the hour still 08, and nine rows down from hour 08 wraps
  // to 23.
  struct Step {
    size_t wheel;
    double dy; // a drag by dy, or (when 0) a tap on the row `row` rows below the band
    long row;
    const char *want;
  } steps[] = {
      {0, -88, 0, "09:30"},                           // up two rows
      {0, 44, 0, "08:30"},                            // down one
      {1, 0, 1, "08:31"},                             // the row below the band
      {1, 0, -2, "08:29"},                            // two rows above
      {1, 44 * 30, 0, "08:59"}, {1, -44, 0, "08:00"}, // minutes wrap without moving the hour
      {0, 44 * 9, 0, "23:00"},
  };
  int want = 0;
  for (const auto &s : steps) {
    auto wheel = p->wheels()[s.wheel];
    if (s.dy != 0) {
      ui_test::drag(wheel, 0, s.dy);
    } else {
      // The chosen row lies at the wheel's centre, so a tap a whole number of row heights away
      // lands on the middle of another row. With row = -2 the tap is two rows above, which takes
      // minute 31 to 29.
      Point c = ui_test::centerOf(wheel);
      window->tap({c.x, c.y + double(s.row) * PickerWheel::kRowHeight});
    }
    EXPECT_EQ(p->displayText(), s.want);
    // One gesture sends one action, however many rows it crosses; the drag over 30 rows counts
    // once like the others.
    EXPECT_EQ(changes, ++want);
  }
  // A 12-hour clock has a wheel for the half of the day.
  DateFormatter::setDevice24HourOverride(false);
  // The date is set again after the clock style changes, and the wheels are counted only after
  // that.
  p->setDate(midnight + 7 * 3600);
  ASSERT_EQ(p->wheels().size(), 3u);
  EXPECT_EQ(p->wheels()[2]->consoleText(), "AM");
  Point ampm = ui_test::centerOf(p->wheels()[2]);
  // One row below AM is PM, which moves 07:00 to 19:00. displayText keeps the 24-hour form even
  // while the wheels show a 12-hour clock.
  window->tap({ampm.x, ampm.y + PickerWheel::kRowHeight});
  EXPECT_EQ(p->displayText(), "19:00");
  // Removes the override instead of setting a value, so tests that run later in this process see
  // the device's own style.
  DateFormatter::setDevice24HourOverride(std::nullopt);
}

// The wheel the arrow keys turn is ringed, and the ring moves with the keyboard: Left and Right,
// a touch on another wheel.
TEST_F(UiWidgetTest, TheWheelWithTheKeyboardIsRinged) {
  DateFormatter::setDevice24HourOverride(true);
  auto p = make<DatePicker>();
  p->initWithFrame(rectMake(0, 200, 320, 216));
  p->setDatePickerMode(DatePickerMode::Time);
  p->setDate(700000000.0);
  window->addSubview(p);
  ASSERT_EQ(p->wheels().size(), 2u);
  // Which wheels show the ring on their left edge.
  auto ringed = [&] {
    // Layout comes first, so that the wheel frames read below match what is drawn. Rendering at
    // scale 1 makes one point one pixel, and the frames can then serve as pixel positions.
    window->layoutTree();
    cairo_surface_t *shot = Renderer::renderWindow(*window, 1);
    // Cairo requires a flush before the pixel memory is read directly, as drawing may still be
    // pending.
    cairo_surface_flush(shot);
    std::vector<bool> out;
    for (const auto &w : p->wheels()) {
      Rect f = w->convertRect_toView(w->bounds(), window.get());
      // Samples one pixel inside the wheel's left edge and one row below its middle, away from the
      // band across the centre row.
      int x = int(f.x() + 1), y = int(f.midY() + PickerWheel::kRowHeight);
      uint32_t px = *reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(shot) +
                                                  y * cairo_image_surface_get_stride(shot) + x * 4);
      auto channel = [&](int shift, double want) {
        // Allows a difference of up to 7 of 255 in each channel, so that rounding or slight
        // blending does not hide the ring. The shifts 16, 8 and 0 pick red, green and blue from
        // cairo's 32-bit pixel.
        return std::abs(int((px >> shift) & 0xFF) - int(want * 255)) < 8;
      };
      out.push_back(channel(16, DatePicker::kFocusRing.r) && channel(8, DatePicker::kFocusRing.g) &&
                    channel(0, DatePicker::kFocusRing.b));
    }
    // Released only after the loop, because the pixel pointer belongs to the surface.
    cairo_surface_destroy(shot);
    return out;
  };
  // The steps run in order on the same picker. The first does nothing and checks the starting
  // state; the last drags the second wheel, which must take the ring from the first.
  struct Step {
    std::function<void()> act;
    std::vector<bool> ringed;
  } steps[] = {
      {[] {}, {true, false}}, // the picker the keys turn, at its first wheel
      {[] { Keyboard::arrow(ArrowKey::Right); }, {false, true}},
      {[] { Keyboard::arrow(ArrowKey::Left); }, {true, false}},
      {[&] { ui_test::drag(p->wheels()[1], 0, -44); }, {false, true}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    steps[i].act();
    EXPECT_EQ(ringed(), steps[i].ringed);
  }
  DateFormatter::setDevice24HourOverride(std::nullopt);
}

TEST_F(UiWidgetTest, CountdownWheelsSetTheDurationAndNeverReachZero) {
  auto p = make<DatePicker>();
  p->initWithFrame(rectMake(0, 200, 320, 216));
  p->setDatePickerMode(DatePickerMode::CountDownTimer);
  p->setCountDownDuration(6300 + 25); // whole minutes only
  window->addSubview(p);
  EXPECT_EQ(p->countDownDuration(), 6300);
  EXPECT_EQ(p->displayText(), "1 h 45 min");
  int changes = 0;
  p->addTarget(
      nullptr, "changed:", [&](const Ref<Object> &) { ++changes; }, ControlEventValueChanged);
  // One row down takes 1 h to 0 h and leaves the minutes alone, so 1 h 45 min becomes 45 min. The
  // next drag takes 25 rows off the 45.
  ui_test::drag(p->wheels()[0], 0, 44); // 0 hours
  EXPECT_EQ(p->countDownDuration(), 45 * 60);
  ui_test::drag(p->wheels()[1], 0, 44 * 25); // 20 minutes
  EXPECT_EQ(p->countDownDuration(), 20 * 60);
  ui_test::drag(p->wheels()[1], 0, 44 * 20); // 0:00 springs back to one minute
  EXPECT_EQ(p->countDownDuration(), 60);
  // Three drags, three actions: the spring back from 0:00 to one minute does not add a fourth. The
  // duration set in code came before the target was added, so it could not be counted.
  EXPECT_EQ(changes, 3);
  // The duration does not depend on the zone the wheels show.
  p->setTimeZone(TimeZone::named("Asia/Kolkata"));
  EXPECT_EQ(p->countDownDuration(), 60);
}

TEST_F(UiWidgetTest, SwitchFlipsOnTapAndCaptureMakesAPicture) {
  auto sw = make<Switch>();
  // The 10 x 10 size is deliberately wrong. A switch takes its position from the frame but keeps
  // its own fixed size.
  sw->initWithFrame(rectMake(100, 100, 10, 10));
  EXPECT_EQ(sw->frame().size, (Size{Switch::kWidth, Switch::kHeight}));
  window->addSubview(sw);
  int changes = 0;
  sw->addTarget(
      nullptr, "flip:", [&](const Ref<Object> &) { ++changes; }, ControlEventValueChanged);
  window->tap(sw->frame().center());
  EXPECT_TRUE(sw->isOn());
  EXPECT_EQ(changes, 1);
  sw->setOn(false); // in code: no action
  EXPECT_EQ(changes, 1);
  auto pic = Renderer::captureView(*sw);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->size(), (Size{Switch::kWidth, Switch::kHeight}));
}

TEST_F(UiWidgetTest, ToolbarSharesItsWidthOutAndItsButtonsSendTheItemsActions) {
  auto bar = make<Toolbar>();
  bar->initWithFrame(rectMake(0, 436, 320, 44));
  window->addSubview(bar);
  // Makes a bar item whose action calls fn. The callback is copied into the action because the
  // action outlives this call, and it may be empty, as it is for the flexible spaces.
  auto item = [](BarButtonSystemItem kind, std::function<void()> fn = {}) {
    auto i = make<BarButtonItem>();
    i->initWithBarButtonSystemItem_target_action(kind, nullptr, "pressed:", [fn](const Ref<Object> &) {
      if (fn)
        fn();
    });
    return i;
  };
  auto box = make<View>();
  box->initWithFrame(rectMake(0, 0, 100, 30));
  auto custom = make<BarButtonItem>();
  custom->initWithCustomView(box);
  int done = 0;
  auto doneItem = item(BarButtonSystemItem::Done, [&] { ++done; });
  bar->setItems_animated(
      {item(BarButtonSystemItem::FlexibleSpace), custom, item(BarButtonSystemItem::FlexibleSpace), doneItem},
      true);
  window->layoutTree();
  // The flexible spaces share what the custom view and the button leave.
  auto doneButton = std::dynamic_pointer_cast<Button>(bar->itemViews()[3]);
  // The cast gives null if the fourth view is not a button, so the test has to stop here before
  // using it. Views are indexed like the items, with the spaces counted too.
  ASSERT_NE(doneButton, nullptr);
  EXPECT_EQ(doneButton->currentTitle(), "Done");
  // The bar keeps 6 points at its left end and 6 after each item. If the button were 50 wide, 320
  // - 6 - 106 - 56 leaves 152, or 76 for each space: the box starts at 82 and the button ends at
  // 314, which is 320 - 6.
  double free = 320 - 6 - (100 + 6) - (doneButton->frame().width() + 6);
  EXPECT_NEAR(box->frame().x(), 6 + free / 2, 1);
  EXPECT_NEAR(doneButton->frame().maxX(), 320 - 6, 1);
  ui_test::tap(doneButton);
  EXPECT_EQ(done, 1);
  // A disabled item's button is disabled and sends nothing.
  doneItem->setEnabled(false);
  // Looked up again after the item changed, so the check holds whether the bar keeps its button or
  // builds a new one.
  doneButton = std::dynamic_pointer_cast<Button>(bar->itemViews()[3]);
  EXPECT_FALSE(doneButton->isEnabled());
  ui_test::tap(doneButton);
  EXPECT_EQ(done, 1);
}

// Every view of a kind under root, in tree order; and the texts of its labels.
template <class T> void collect(const Ref<View> &root, std::vector<Ref<T>> &out) {
  // The root itself is tested too, and subclasses of T match. A parent comes before its children
  // and siblings keep their order, which is what lets a caller pick a field by its index.
  if (auto t = std::dynamic_pointer_cast<T>(root))
    out.push_back(t);
  for (const auto &sub : root->subviews())
    collect(sub, out);
}
template <class T> std::vector<Ref<T>> subviewsOfType(const Ref<View> &root) {
  std::vector<Ref<T>> out;
  collect(root, out);
  return out;
}
// A multiset keeps repeated texts, so count tells how many labels show a text and not merely
// whether one does.
std::multiset<std::string> labelTexts(const Ref<View> &root) {
  std::multiset<std::string> out;
  for (const auto &l : subviewsOfType<Label>(root))
    out.insert(l->text());
  return out;
}

class MailResult : public Object, public MailComposeViewControllerDelegate {
public:
  std::vector<MailComposeResult> results;
  void mailComposeController_didFinishWithResult_error(const Ref<MailComposeViewController> &c,
                                                       MailComposeResult r, const std::string &) override {
    results.push_back(r);
    // Closing the composer is left to the delegate. The later check that the host has no modal
    // controller depends on this call.
    c->dismissModalViewControllerAnimated(false);
  }
};

// The composer's fields are the mail: what is typed into them is what the mail program gets.
// A mail program that refuses it, or none at all, makes Send fail (the form says so first).
TEST_F(UiWidgetTest, MailComposerHandsTheMailAsEditedToTheMailProgram) {
  enum class Program { Takes, Refuses, Missing };
  for (Program kind : {Program::Takes, Program::Refuses, Program::Missing}) {
    SCOPED_TRACE(int(kind));
    // The outbox is static and would otherwise carry the mail of the first round into the next
    // two, which expect it to be empty.
    MailComposeViewController::clearOutbox();
    auto program = make<RecordingMailProgram>();
    program->refuses = kind == Program::Refuses;
    program->available = kind != Program::Missing;
    MailComposeViewController::setMailProgram(program);
    auto host = make<ViewController>();
    host->init();
    window->setRootViewController(host);
    auto mail = make<MailComposeViewController>();
    mail->init();
    auto d = make<MailResult>();
    mail->setMailComposeDelegate(d);
    mail->setSubject("Larkwave");
    mail->setToRecipients({"help@example.com"});
    mail->setMessageBody_isHTML("Hello", false);
    host->presentModalViewController_animated(mail, false);
    window->layoutTree();
    auto form = mail->topViewController()->view();
    auto fields = subviewsOfType<TextField>(form);
    // Stops the test on any other count, since the fields are addressed by position from here on.
    ASSERT_EQ(fields.size(), 5u); // To, Cc, Bcc, Subject, body
    EXPECT_EQ(fields[0]->text(), "help@example.com");
    EXPECT_EQ(fields[3]->text(), "Larkwave");
    EXPECT_EQ(labelTexts(form).count(MailComposeViewController::kNoMailProgramText),
              kind == Program::Missing ? 1u : 0u);
    // Typed as a person types: a second recipient, more subject, a second line in the body.
    auto typeInto = [&](const Ref<TextField> &f, const std::string &text) {
      ui_test::tap(f);
      Keyboard::insertText(text);
    };
    typeInto(fields[0], ", second@example.com");
    typeInto(fields[3], " today");
    // Types nothing: the call is there for its tap, which moves the focus to the body so that
    // Return and "Bye" go there. The result is "Hello", a line break and "Bye".
    typeInto(fields[4], "");
    Keyboard::returnKey();
    Keyboard::insertText("Bye");
    EXPECT_EQ(Keyboard::focusedField(), fields[4]) << "Return in the body is a new line";
    auto send = mail->navigationBar()->rightView();
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->consoleText(), "Send");
    // The button sits inside the navigation bar, so its bounds are converted to window coordinates
    // before the window is tapped.
    window->tap(send->convertRect_toView(send->bounds(), nullptr).center());
    if (kind == Program::Takes) {
      EXPECT_EQ(d->results, (std::vector<MailComposeResult>{MailComposeResult::Sent}));
      ASSERT_EQ(program->taken.size(), 1u);
      EXPECT_EQ(program->taken[0].to, (std::vector<std::string>{"help@example.com", "second@example.com"}));
      EXPECT_EQ(program->taken[0].subject, "Larkwave today");
      EXPECT_EQ(program->taken[0].body, "Hello\nBye");
      EXPECT_EQ(MailComposeViewController::outbox().size(), 1u);
    } else {
      EXPECT_EQ(d->results, (std::vector<MailComposeResult>{MailComposeResult::Failed}));
      // A program that refuses the mail does not list it as taken, so both failing cases end with
      // the same empty lists.
      EXPECT_TRUE(program->taken.empty());
      EXPECT_TRUE(MailComposeViewController::outbox().empty());
    }
    EXPECT_EQ(host->modalViewController(), nullptr);
    // Drops the keyboard focus so the next round does not begin with a field of the composer just
    // closed.
    ui_test::resignFirstResponder();
  }
  // The mail program is static as well. Without this, the unavailable one from the last round
  // would stay in place for later tests.
  MailComposeViewController::setMailProgram(make<RecordingMailProgram>());
}

} // namespace
