/*
 * Gives the rest of the application its settings, its current screens and some ready-made views
 * and texts. Settings calls go straight to the standard store, and the language lookup reads from
 * that same store. The screen lookups start at the application delegate and give null when it is
 * not there. The view builders take their pictures from the folder getImagePath names, and the
 * guide board also measures its text to choose a font size. The one piece of state kept here is
 * the alert index at the end, held in an atomic.
 */
#include "Classes/core/BaseCommon.h"

#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/UUID.h"
#include "Platform/device/Device.h"
#include "Platform/device/ProcessEnd.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <atomic>
#include <cstdlib>

Value BaseCommon::loadedUserDefault(const std::string &key) { return Settings::standard().get(key); }

void BaseCommon::savedUserDefault_withValue(const std::string &key, const Value &value) {
  Settings::standard().set(key, value); // set() writes the store to disk at once
}

// Null while there is no application delegate, so the result has to be tested before use.
Ref<MainViewController> BaseCommon::searchMainViewController() {
  auto app = LarkwaveAppDelegate::shared();
  return app ? app->mainController() : nullptr;
}

Ref<NavigationController> BaseCommon::rootNavController() {
  auto app = LarkwaveAppDelegate::shared();
  return app ? app->rootNavController() : nullptr;
}

// Goes through rootNavController, so a missing delegate and a missing navigation controller both
// end in null here.
Ref<ViewController> BaseCommon::searchVisibleViewController() {
  auto nav = rootNavController();
  return nav ? nav->visibleViewController() : nullptr;
}

std::string BaseCommon::getImagePath() { return "images"; }

// The button takes exactly the size of its background picture; without the picture the frame is 0
// by 0 and the item has no area to touch.
Ref<BarButtonItem> BaseCommon::baseNavLeftBackButtonWithTitle_target_selector(const std::string &title,
                                                                              const Ref<Object> &target,
                                                                              const std::string &selector,
                                                                              std::function<void()> action) {
  auto image = Image::imageNamed(strFormat("%@/common/btn_back.png", getImagePath()));
  Size size = image ? image->size() : Size{0, 0};
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame(Rect{0, 0, size.width, size.height});
  button->setBackgroundImage_forState(image, ControlStateNormal);
  button->setTitle_forState(title, ControlStateNormal);
  button->setTitleColor_forState(Color::whiteColor(), ControlStateNormal);
  button->titleLabel()->setFont(Font::systemFontOfSize(12));
  // The action is captured by value, so it outlives this call. It is tested at each touch because
  // calling an empty std::function throws.
  button->addTarget(target, selector, [action](const Ref<Object> &) {
    if (action) action();
  }, ControlEventTouchUpInside);
  auto item = make<BarButtonItem>();
  item->initWithCustomView(button);
  return item;
}

Ref<Label> BaseCommon::baseNavCustomTitleView(const std::string &title) {
  auto label = make<Label>();
  label->initWithFrame(Rect{0, 0, 200, 44});
  label->setFont(Font::fontWithName("HelveticaNeue-Bold", 20));
  label->setBackgroundColor(Color::clear());
  label->setTextAlignment(TextAlignment::Center);
  label->setTextColor(Color::whiteColor());
  label->setText(title);
  // A title wider than the 200 points is drawn smaller, from 20 points down to 12, before it is
  // cut.
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumFontSize(12);
  return label;
}

Ref<Label> BaseCommon::pageMessageLabel(const Rect &frame, const std::string &text) {
  auto label = make<Label>();
  label->initWithFrame(frame);
  label->setFont(Font::fontWithName("Helvetica", 16));
  label->setTextColor(Color::whiteColor());
  label->setBackgroundColor(Color::clear());
  label->setTextAlignment(TextAlignment::Center);
  label->setLineBreakMode(LineBreakMode::WordWrap);
  label->setNumberOfLines(0);
  label->setText(text);
  label->setTag(kPageMessageTag);
  return label;
}

double BaseCommon::getFontSizeWithText_limitedHeight(const std::string &text, double limitedHeight) {
  // The largest size whose wrapped text fits the height; the smallest size when none fits.
  for (int size = 14; size >= 6; --size) {
    auto font = Font::fontWithName("Helvetica", size);
    // The height of 100000 is in effect no limit, so the result is the full height of the text
    // wrapped at 250. With a limit of 70, a text measuring 75 at size 14 and 69 at size 13 gives
    // 13.
    Size s = font->sizeWithFont_constrainedToSize_lineBreakMode(text, Size{250, 100000}, LineBreakMode::WordWrap);
    if (s.height <= limitedHeight) return size;
  }
  return 6;
}

Ref<View> BaseCommon::createTableFooterGuideView(const std::string &text, double height) {
  auto board = Image::imageNamed(strFormat("%@/common/bg_textboard.png", getImagePath()));
  Size bs = board ? board->size() : Size{0, 0};
  // Only the height changes; the width stays that of the picture, and the label below is laid out
  // from both.
  if (height > 0)
    bs.height = height; // the picture stretches to the height asked for
  auto view = make<ImageView>();
  view->initWithFrame(Rect{0, 0, bs.width, bs.height});
  view->setImage(board);
  // The text lies below the pin (at y 10, 14 high), so the pin never covers its first line.
  auto label = make<Label>();
  // The margins are 25 at each side, 24 above and 6 below: a board 100 high gives a label 70 high,
  // from y 24 to 94. A board of 30 or less gives height 0 rather than a negative one, and text
  // that has any height then gets size 6.
  label->initWithFrame(Rect{25, 24, bs.width - 50, std::max(0.0, bs.height - 30)});
  label->setText(text);
  label->setTextColor(XRProjectSetting::xrCommonHexColor(std::string("ffe8af")));
  label->setTextAlignment(TextAlignment::Center);
  // The label's frame must be set before this, since its height is the limit for the font size.
  // The measuring width of 250 equals the label's width when the picture is 300 wide.
  label->setFont(
      Font::fontWithName("Helvetica", getFontSizeWithText_limitedHeight(text, label->frame().height())));
  label->setBackgroundColor(Color::clear());
  label->setLineBreakMode(LineBreakMode::WordWrap);
  label->setNumberOfLines(10);
  view->addSubview(label);
  auto tt = Image::imageNamed(strFormat("%@/common/bg_text_tt.png", getImagePath()));
  Size ts = tt ? tt->size() : Size{0, 0};
  auto ttView = make<ImageView>();
  ttView->initWithFrame(Rect{160, 10, ts.width, ts.height});
  ttView->setImage(tt);
  // Added after the label, so the pin lies on top of the board and the text.
  view->addSubview(ttView);
  return view;
}

// True for every major version from 4 up, not for 4 alone.
bool BaseCommon::checkCurrentiOSis4Version() {
  // The major version compared as a number (a one-character test would read "10" as 1).
  return strIntValue(Device::current().systemVersion()) > 3;
}

// The setting is a list in order of preference, so its first entry is the language in use.
std::string BaseCommon::getStringCurrentLanguage() {
  return loadedUserDefault("AppleLanguages").at(0).stringValue();
}

std::string BaseCommon::getCurrentAppVersion() {
  return strFormat("Ver %@", Bundle::infoValue("CFBundleVersion"));
}

// The standard text form has 36 characters; without its four hyphens 32 hex digits remain.
std::string BaseCommon::getUUID() { return strReplace(newUUIDString(), "-", ""); }

// Gives the text for the lowest number from 1 up that is not yet in data; empty data gives number
// 1. The format has to include the number: a text that stays the same and is found in data would
// match again without end.
std::string BaseCommon::getNewIndex_withData(const std::string &format, const Value &data) {
  long n = 1;
  std::string candidate = strFormatCount(format, n);
  for (size_t i = 0; i < data.count();) {
    if (data.at(i).stringValue() == candidate) {
      ++n;
      candidate = strFormatCount(format, n);
      // The search starts over because an entry already passed may equal the new candidate. With
      // entries for 2 and 1 in that order, 1 matches at the second entry, 2 then matches at the
      // first, and 3 passes both and is returned.
      i = 0;
    } else {
      ++i;
    }
  }
  return candidate;
}

void BaseCommon::forceApplicationTerminate() { ProcessEnd::current().endProcess(0); }

namespace {
// Atomic, so one thread can set the index while another reads it without a data race.
std::atomic<long> gSelectedIndex{-1};
}

void UIAlertViewSelectIndex::setSelectedIndex(long index) { gSelectedIndex = index; }
long UIAlertViewSelectIndex::selectedIndex() { return gSelectedIndex; }
