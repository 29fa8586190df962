/*
 * Fills in bar button and tab bar items and turns a tap into an action call. The title, image and
 * system-item initializers pack target, selector and function into one TargetAction, which
 * sendAction fires later. Initializers write the fields directly, so unlike the setters they do
 * not run onChange_. A system item stores only its kind, and displayTitle works out the text when
 * asked.
 */
#include "Platform/ui/BarButtonItem.h"

#include "Platform/ui/View.h"

void BarButtonItem::initWithTitle_style_target_action(const std::string &title, BarButtonItemStyle style,
                                                      const Ref<Object> &target, const std::string &selector,
                                                      ActionFn fn) {
  title_ = title;
  style_ = style;
  action_ = TargetAction(target, selector, std::move(fn));
}

void BarButtonItem::initWithImage_style_target_action(const Ref<Image> &image, BarButtonItemStyle style,
                                                      const Ref<Object> &target, const std::string &selector,
                                                      ActionFn fn) {
  image_ = image;
  style_ = style;
  action_ = TargetAction(target, selector, std::move(fn));
}

void BarButtonItem::initWithBarButtonSystemItem_target_action(BarButtonSystemItem item,
                                                              const Ref<Object> &target,
                                                              const std::string &selector, ActionFn fn) {
  isSystem_ = true;
  systemItem_ = item;
  // Only Done gets the Done style; a Save or FlexibleSpace item, for example, becomes Bordered.
  style_ = item == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered;
  action_ = TargetAction(target, selector, std::move(fn));
}

// Touches neither the title nor action_, so the item keeps whatever action it had before.
void BarButtonItem::initWithCustomView(const Ref<View> &view) { customView_ = view; }

void BarButtonItem::sendAction() {
  if (!enabled_)
    return;
  // Holds a strong reference during the call, so an action that drops the last outside reference
  // does not destroy the item while it runs. shared_from_this needs the item to be owned by a Ref
  // already.
  Ref<Object> keep = shared_from_this();
  action_.send(keep);
}

std::string BarButtonItem::displayTitle() const {
  // A title set on a system item wins over the built-in one: a Save item given "Send" shows
  // "Send", and clearing that title brings "Save" back.
  if (!isSystem_ || !title_.empty())
    return title_;
  switch (systemItem_) {
  case BarButtonSystemItem::Done:
    return "Done";
  case BarButtonSystemItem::Cancel:
    return "Cancel";
  case BarButtonSystemItem::Edit:
    return "Edit";
  case BarButtonSystemItem::Save:
    return "Save";
  case BarButtonSystemItem::Add:
    return "+";
  case BarButtonSystemItem::Undo:
    return "Undo";
  case BarButtonSystemItem::Redo:
    return "Redo";
  case BarButtonSystemItem::Compose:
    return "Compose";
  case BarButtonSystemItem::Reply:
    return "Reply";
  case BarButtonSystemItem::Action:
    return "Action";
  case BarButtonSystemItem::Organize:
    return "Organize";
  case BarButtonSystemItem::Bookmarks:
    return "Bookmarks";
  case BarButtonSystemItem::Search:
    return "Search";
  case BarButtonSystemItem::Refresh:
    return "Refresh";
  case BarButtonSystemItem::Stop:
    return "Stop";
  case BarButtonSystemItem::Camera:
    return "Camera";
  case BarButtonSystemItem::Trash:
    return "Trash";
  case BarButtonSystemItem::Play:
    return "Play";
  case BarButtonSystemItem::Pause:
    return "Pause";
  case BarButtonSystemItem::Rewind:
    return "Rewind";
  case BarButtonSystemItem::FastForward:
    return "FastForward";
  case BarButtonSystemItem::FlexibleSpace:
  case BarButtonSystemItem::FixedSpace:
    return "";
  }
  return "";
}

std::string BarButtonItem::description() const {
  std::string d = Object::description();
  // Drops the closing bracket so the title lands inside it: <X> becomes <X; title = 'Done'>.
  if (!d.empty() && d.back() == '>')
    d.pop_back();
  return d + "; title = '" + displayTitle() + "'>";
}

void TabBarItem::initWithTitle_image_tag(const std::string &title, const Ref<Image> &image, long tag) {
  title_ = title;
  image_ = image;
  tag_ = tag;
}
