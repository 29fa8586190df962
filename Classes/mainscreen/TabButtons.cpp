/*
 * Builds a row of picture buttons from a list of names and keeps the selected look on one of them.
 * An initialiser stores its extras and then calls setUp(), which measures the pictures, adds the
 * optional background strip and puts the buttons above it. Later changes find a button or label by
 * its tag, not by a stored pointer. A tap and setCurrentIndex() both go through
 * changeTabButtons(), which reads currentIndex_ as the tab to deselect, so currentIndex_ must be
 * updated after that call.
 */
#include "Classes/mainscreen/TabButtons.h"

#include "Classes/alarm/EffectSoundPlayer.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"

#include <algorithm>
#include <cmath>

namespace {

Ref<Label> makeLabel(const Rect &frame, const Ref<Font> &font, const Color &color) {
  auto label = make<Label>();
  label->initWithFrame(frame);
  label->setFont(font);
  label->setBackgroundColor(Color::clear());
  label->setTextColor(color);
  label->setAdjustsFontSizeToFitWidth(true);
  label->setTextAlignment(TextAlignment::Center);
  return label;
}

} // namespace

// ---- making ----

void TabButtons::initWithPoint_withImages(Point origin, const std::vector<std::string> &images) {
  setUp(origin, images);
}

void TabButtons::initWithPoint_withWidthMargin_withImages(Point origin, double widthMargin,
                                                          const std::vector<std::string> &images) {
  // Stored before setUp(), which lays the row out at once. The fraction is dropped, so 4.7 counts
  // as 4.
  widthMargin_ = long(widthMargin);
  setUp(origin, images);
}

void TabButtons::initWithPoint_withBackMiddle_withImages(Point origin, const std::string &backMiddle,
                                                         const std::vector<std::string> &images) {
  backMiddle_ = backMiddle;
  setUp(origin, images);
}

void TabButtons::initWithPoint_withTabButtonTitle_withBackTop_withBackMiddle_withImages(
    Point origin, const std::string &title, const std::string &backTop, const std::string &backMiddle,
    const std::vector<std::string> &images) {
  tabButtonTitle_ = title;
  backTop_ = backTop;
  backMiddle_ = backMiddle;
  setUp(origin, images);
}

void TabButtons::setUp(Point origin, const std::vector<std::string> &images) {
  View::initWithFrame(Rect{});
  // Without a first name there is no border view and images_ stays empty, so count() is 0 and the
  // index lookups return null.
  if (images.empty() || images.front().empty())
    return;
  images_ = images;
  ptOriginal_ = origin;
  createBorderView();
  createButtons();
}

Ref<Image> TabButtons::picture(const std::string &name, bool selected) {
  return Image::imageNamed("images/" + name + (selected ? "_on" : "") + ".png");
}

void TabButtons::createBorderView() {
  if (borderView_)
    return;
  borderView_ = make<View>();
  borderView_->initWithFrame(Rect{});
  // borderView_ must exist by now, since measuring also adds the strip's pictures to it.
  setBorderViewFrame();
  borderView_->setOpaque(true);
  borderView_->setBackgroundColor(Color::clear());
  borderView_->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin |
                                   AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin);
  addSubview(borderView_);
}

void TabButtons::setBorderViewFrame() {
  double width = 0, tallest = 0;
  for (const auto &name : images_) {
    Size s = Image::sizeOf(picture(name, false));
    width += s.width;
    tallest = std::max(tallest, s.height);
  }
  // Margins lie only between buttons: three pictures 60 wide with a margin of 4 need 180 + 8 =
  // 188.
  width += double(widthMargin_) * double(count() - 1);
  double height = tallest;
  if (!backMiddle_.empty()) {
    auto middle = picture(backMiddle_, false);
    double middleHeight = Image::sizeOf(middle).height;
    // Centres the tallest picture on the strip. With a middle picture 50 high, buttons 30 high and
    // a top picture 20 high, heightMargin_ is 10, backTopHeight_ is 20 and the whole row is 70
    // high; createButtons() then puts the buttons at y 30.
    heightMargin_ = long((middleHeight - tallest) * 0.5);
    Ref<Image> top = backTop_.empty() ? nullptr : picture(backTop_, false);
    backTopHeight_ = long(Image::sizeOf(top).height);
    height = middleHeight + double(backTopHeight_);
    if (top) {
      auto topView = make<ImageView>();
      topView->initWithImage(top);
      borderView_->addSubview(topView);
      auto title =
          makeLabel(topView->frame(), Font::fontWithName("Helvetica", labelFontSize_), Color::black());
      title->setText(tabButtonTitle_);
      borderView_->addSubview(title);
    }
    auto middleView = make<ImageView>();
    middleView->initWithImage(middle);
    Rect f = middleView->frame();
    f.origin.y += double(backTopHeight_);
    middleView->setFrame(f);
    borderView_->addSubview(middleView);
  }
  borderView_->setFrame(Rect{{0, 0}, {width, height}});
  setFrame(Rect{ptOriginal_, {width, height}});
}

void TabButtons::createButtons() {
  double x = 0;
  Weak<TabButtons> weak = self<TabButtons>();
  for (long i = 0; i < count(); ++i) {
    // The first button starts out selected, matching the initial 0 of currentIndex_.
    auto image = picture(images_[size_t(i)], i == 0);
    Size size = Image::sizeOf(image);
    auto button = Button::buttonWithType(ButtonType::Custom);
    // x sums the widths alone and the margins come from i: with width 60 and margin 4, button 2
    // sits at 120 + 8 = 128.
    button->setFrame(Rect{{x + double(i * widthMargin_), double(heightMargin_ + backTopHeight_)}, size});
    button->setImage_forState(image, ControlStateNormal);
    button->setBackgroundColor(Color::clear());
    button->setEnabled(true);
    // The action captures the row weakly. The row reaches the button through borderView_, so a
    // strong capture would close a reference cycle.
    button->addTarget(
        self<TabButtons>(), "touchesButton:",
        [weak](const Ref<Object> &sender) {
          if (auto me = weak.lock())
            me->touchesButton(cast<Button>(sender));
        },
        ControlEventTouchUpInside);
    button->setTag(kButtonTagBase + i);
    borderView_->addSubview(button);

    auto label = makeLabel(Rect{{0, 0}, size},
                           Font::fontWithName("Helvetica", i == 0 ? labelHighFontSize_ : labelFontSize_),
                           Color::whiteColor());
    label->setText("");
    label->setTag(kLabelTagBase + i);
    button->addSubview(label);
    x += size.width;
  }
}

// ---- the look ----

Ref<Button> TabButtons::buttonAtIndex(long index) const {
  // The range check also keeps the two tag ranges apart: index 1010 would look for 3030, the tag
  // of the first label.
  if (!borderView_ || index < 0 || index >= count())
    return nullptr;
  return cast<Button>(borderView_->viewWithTag(kButtonTagBase + index));
}

Ref<Label> TabButtons::labelAtIndex(long index) const {
  auto button = buttonAtIndex(index);
  return button ? cast<Label>(button->viewWithTag(kLabelTagBase + index)) : nullptr;
}

void TabButtons::setCurrentIndex(long index) {
  if (index == currentIndex_ || index < 0 || index >= count())
    return;
  changeTabButtons(index);
  currentIndex_ = index;
}

void TabButtons::changeTabButtons(long index) {
  auto restyle = [this](long i, bool selected) {
    // For an index outside the row buttonAtIndex() gives null, which keeps images_ from being read
    // out of range.
    if (auto button = buttonAtIndex(i))
      button->setImage_forState(picture(images_[size_t(i)], selected), ControlStateNormal);
    if (auto label = labelAtIndex(i)) {
      label->setTextColor(Color::whiteColor());
      label->setFont(Font::boldSystemFontOfSize(selected ? labelHighFontSize_ : labelFontSize_));
    }
  };
  restyle(currentIndex_, false);
  restyle(index, true);
}

void TabButtons::touchesButton(const Ref<Button> &button) {
  // The click sounds for a tap on the current tab too, though nothing else happens then.
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  if (!button)
    return;
  long index = button->tag() - kButtonTagBase;
  if (index == currentIndex_)
    return;
  changeTabButtons(index);
  // The delegate still sees the previous tab as current.
  if (auto d = delegate())
    d->touchesTabButtons_withTabedBtn(index, self<TabButtons>());
  currentIndex_ = index;
}

// ---- labels ----

void TabButtons::setTabButtonLabels(const std::vector<std::string> &texts) {
  // An empty list leaves the stored texts in place and shows them again.
  if (!texts.empty())
    labelNames_ = texts;
  if (long(labelNames_.size()) > count())
    return;
  for (long i = 0; i < count(); ++i) {
    // The stored list is padded as well: with three buttons and two texts it ends up with three
    // entries, so changeTabButtonIndex_Text() can then set the third.
    if (i >= long(labelNames_.size()))
      labelNames_.emplace_back();
    if (auto label = labelAtIndex(i))
      label->setText(labelNames_[size_t(i)]);
  }
}

std::optional<std::string> TabButtons::getTabButtonIndex(long index) const {
  auto label = labelAtIndex(index);
  if (!label)
    return std::nullopt;
  return label->text();
}

void TabButtons::changeTabButtonIndex_Text(long index, const std::string &text) {
  // Until setTabButtonLabels() has filled labelNames_, this changes nothing, even for an existing
  // button.
  if (index < 0 || index >= count() || index >= long(labelNames_.size()))
    return;
  labelNames_[size_t(index)] = text;
  if (auto label = labelAtIndex(index))
    label->setText(text);
}

void TabButtons::changeFontSize_withHighlightFont(double normal, double highlighted) {
  // Both sizes are kept for changeTabButtons(), which applies the highlighted one at the next
  // change of tab.
  labelFontSize_ = normal;
  labelHighFontSize_ = highlighted;
  for (long i = 0; i < count(); ++i)
    if (auto label = labelAtIndex(i))
      label->setFont(Font::boldSystemFontOfSize(normal));
}
