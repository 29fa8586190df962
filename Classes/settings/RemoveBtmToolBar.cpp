/*
 * Fills a toolbar with one centred picture button that has a text label over it and runs the
 * caller's action when tapped. makeUpRemoveBtn_allRemove may be called repeatedly: the background
 * picture goes in once, found again by its tag, while the bar items are replaced each time. The
 * button carries a tag as well, and removeButton uses it to find the button without a stored
 * pointer.
 */
#include "Classes/settings/RemoveBtmToolBar.h"

#include "Platform/base/Localization.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"

void RemoveBtmToolBar::initWithRemoveToolBar(const Rect &frame) {
  initWithFrame(frame);
  setBackgroundColor(Color::clear());
  setBarStyle(BarStyle::Black);
}

void RemoveBtmToolBar::makeUpRemoveBtn_allRemove(const Ref<Object> &target, const std::string &selector,
                                                 ActionFn action) {
  // One background picture, however often the bar is made up again (each time its tab is built).
  if (!viewWithTag(kBackgroundTag)) {
    auto bar = make<ImageView>();
    bar->initWithImage(Image::imageNamed("images/common/bar_grey.png"));
    bar->setTag(kBackgroundTag);
    // Index 0 keeps the picture behind whatever else the bar holds.
    insertSubview_atIndex(bar, 0);
  }

  auto image = Image::imageNamed("images/common/btn_alldelete.png");
  // The picture sets the size of the container, button and label alike. If it cannot be loaded,
  // all three get a 0 x 0 frame.
  Size s = image ? image->size() : Size{0, 0};
  Rect frame{0, 0, s.width, s.height};
  auto container = make<View>();
  container->initWithFrame(frame);
  container->setBackgroundColor(Color::clear());
  container->setTag(kButtonContainerTag);
  container->addSubview(createUIButton_withNormal_withTag_withTarget_withAction(
      frame, "images/common/btn_alldelete.png", kButtonTag, target, selector, std::move(action)));
  // Added after the button with the same frame, so the text is drawn on top of the picture.
  container->addSubview(createLabel_withText(frame, LS("REMOVE_BUTTON_ALL_ITEM")));

  // Makes a new item on each call, because the bar needs two separate spaces. They share the free
  // width equally, which centres the item between them.
  auto space = [] {
    auto item = make<BarButtonItem>();
    item->initWithBarButtonSystemItem_target_action(BarButtonSystemItem::FlexibleSpace, nullptr, "", nullptr);
    return item;
  };
  auto middle = make<BarButtonItem>();
  middle->initWithCustomView(container);
  // Sets the whole item list, so the container from an earlier call is replaced rather than joined
  // by a second one.
  setItems_animated({space(), middle, space()}, true);
}

Ref<Button> RemoveBtmToolBar::createUIButton_withNormal_withTag_withTarget_withAction(
    const Rect &frame, const std::string &image, long tag, const Ref<Object> &target,
    const std::string &selector, ActionFn action) {
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame(frame);
  button->setBackgroundColor(Color::clear());
  button->setImage_forState(Image::imageNamed(image), ControlStateNormal);
  button->setTag(tag);
  button->addTarget(target, selector, std::move(action), ControlEventTouchUpInside);
  return button;
}

Ref<Label> RemoveBtmToolBar::createLabel_withText(const Rect &frame, const std::string &text) {
  auto label = make<Label>();
  label->initWithFrame(frame);
  label->setBackgroundColor(Color::clear());
  label->setFont(Font::fontWithName("Helvetica-Bold", 14));
  label->setTextColor(Color::whiteColor());
  label->setTextAlignment(TextAlignment::Center);
  label->setText(text);
  return label;
}

Ref<Button> RemoveBtmToolBar::removeButton() const {
  // The button sits inside the container, not directly in the bar, so each subview is searched
  // downwards for the tag. The result is null when no subview holds the tag, and also when the
  // tagged view is not a Button.
  for (const auto &v : subviews())
    if (auto found = v->viewWithTag(kButtonTag))
      return std::dynamic_pointer_cast<Button>(found);
  return nullptr;
}
