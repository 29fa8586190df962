/*
 * Draws one table row and its controls. Labels, the picture view, accessories and editing buttons
 * are created when asked for, and layoutSubviews then hands out the row's width from both edges
 * inwards, leaving what remains to contentView_. Taps and drags are not acted on here: they go out
 * through stored callbacks, which the owner of the cell supplies. Selection and highlighting both
 * end in refreshLook, and accessory changes in refreshAccessory. An init method must run first,
 * because layout and the label getters use contentView_ without checking it.
 */
#include "Platform/ui/TableViewCell.h"

#include <algorithm>

namespace {
// Least width layoutSubviews reserves for an accessory, so narrow glyphs of different widths take
// equal room and the text ends at the same place in each row.
constexpr double kAccessoryWidth = 20;
// Room for the round edit button; layoutSubviews adds a further 6 before the content starts.
constexpr double kEditControlWidth = 32;

// The accessory pictures are drawn as text glyphs, so no picture files are needed.
Ref<View> makeAccessory(TableViewCellAccessoryType t) {
  // Each call builds a new view, so no two cells share one. The origins are placeholders:
  // layoutSubviews keeps the size given here and works out the position.
  switch (t) {
  case TableViewCellAccessoryType::None:
    return nullptr;
  case TableViewCellAccessoryType::DisclosureIndicator: {
    auto l = make<Label>();
    l->initWithFrame(rectMake(0, 0, 12, 20));
    l->setText("\xE2\x80\xBA"); // ›
    l->setFont(Font::boldSystemFontOfSize(22));
    l->setTextColor(Color::gray());
    l->setBackgroundColor(Color::clear());
    return l;
  }
  case TableViewCellAccessoryType::DetailDisclosureButton: {
    auto b = Button::buttonWithType(ButtonType::DetailDisclosure);
    b->setTitle_forState(">", ControlStateNormal);
    b->setBackgroundColor(Color::rgba(0.2, 0.45, 0.9, 1));
    b->layer()->setCornerRadius(14);
    b->setFrame(rectMake(0, 0, 29, 29));
    return b;
  }
  case TableViewCellAccessoryType::Checkmark: {
    auto l = make<Label>();
    l->initWithFrame(rectMake(0, 0, 16, 20));
    l->setText("\xE2\x9C\x93"); // ✓
    l->setFont(Font::boldSystemFontOfSize(18));
    l->setTextColor(Color::rgba(0.2, 0.3, 0.5, 1));
    l->setBackgroundColor(Color::clear());
    return l;
  }
  }
  // Reached by a value that no case names; the row then shows no accessory.
  return nullptr;
}
} // namespace

void TableViewReorderControl::initWithFrame(const Rect &frame) {
  Control::initWithFrame(frame);
  setBackgroundColor(Color::clear());
  auto grip = make<Label>();
  // The grip starts with no height because the control is also created with none. The flexible
  // height makes it grow by the same amount when layoutSubviews stretches the control to the row,
  // for example from 0 to 44.
  grip->initWithFrame(rectMake(5, 0, 24, 0));
  grip->setText("\xE2\x89\xA1"); // ≡
  grip->setFont(Font::boldSystemFontOfSize(20));
  grip->setTextColor(Color::gray());
  grip->setBackgroundColor(Color::clear());
  grip->setTextAlignment(TextAlignment::Center);
  grip->setAutoresizingMask(AutoresizingFlexibleHeight);
  // Lets a touch on the glyph land on the control itself, which does the tracking.
  grip->setUserInteractionEnabled(false);
  addSubview(grip);
}

// Tells the listener a drag has begun, in window coordinates, which stay steady even if the cell
// moves under the finger. Returning true keeps the tracking going.
bool TableViewReorderControl::beginTrackingWithTouch(const Touch &touch, const Event *) {
  lastWindowPoint_ = touch.locationInView(nullptr);
  if (onDrag_)
    onDrag_(TouchPhase::Began, lastWindowPoint_);
  return true;
}

bool TableViewReorderControl::continueTrackingWithTouch(const Touch &touch, const Event *) {
  lastWindowPoint_ = touch.locationInView(nullptr);
  if (onDrag_)
    onDrag_(TouchPhase::Moved, lastWindowPoint_);
  return true;
}

void TableViewReorderControl::endTrackingWithTouch(const Touch &touch, const Event *) {
  if (onDrag_)
    onDrag_(TouchPhase::Ended, touch.locationInView(nullptr));
}

// A cancel may come without a touch, so the last point stored by begin or continue is reported
// instead.
void TableViewReorderControl::cancelTrackingWithEvent(const Event *) {
  if (onDrag_)
    onDrag_(TouchPhase::Cancelled, lastWindowPoint_);
}

void TableViewCell::initWithFrame(const Rect &frame) {
  // A frame without height is replaced by the standard size, keeping just its origin: 200 x 0 at
  // (5, 10) becomes 320 x 44 at (5, 10).
  View::initWithFrame(frame.size.height > 0 ? frame : Rect{frame.origin, {320, 44}});
  setBackgroundColor(Color::whiteColor());
  contentView_ = make<View>();
  contentView_->initWithFrame(bounds());
  contentView_->setBackgroundColor(Color::clear());
  addSubview(contentView_);
}

void TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                  const std::string &reuseIdentifier) {
  // The style is stored before initWithFrame, so labels created during initialisation already get
  // the right fonts and colours.
  style_ = style;
  reuseIdentifier_ = reuseIdentifier;
  initWithFrame(rectMake(0, 0, 320, 44));
}

// Creates the label on first use with an empty frame; setNeedsLayout is what later gives it a
// size. The style is read just this once, for the font and colours.
Ref<Label> TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = make<Label>();
    textLabel_->initWithFrame(Rect{});
    textLabel_->setBackgroundColor(Color::clear());
    textLabel_->setFont(Font::boldSystemFontOfSize(style_ == TableViewCellStyle::Value2 ? 12 : 18));
    textLabel_->setHighlightedTextColor(Color::whiteColor());
    if (style_ == TableViewCellStyle::Value2) {
      textLabel_->setTextColor(Color::rgba(0.32, 0.4, 0.57, 1));
      textLabel_->setTextAlignment(TextAlignment::Right);
    }
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

// The Default style has no second label, so callers must be ready for null.
Ref<Label> TableViewCell::detailTextLabel() {
  if (style_ == TableViewCellStyle::Default)
    return nullptr;
  if (!detailTextLabel_) {
    detailTextLabel_ = make<Label>();
    detailTextLabel_->initWithFrame(Rect{});
    detailTextLabel_->setBackgroundColor(Color::clear());
    detailTextLabel_->setHighlightedTextColor(Color::whiteColor());
    switch (style_) {
    case TableViewCellStyle::Value1:
      detailTextLabel_->setFont(Font::systemFontOfSize(17));
      detailTextLabel_->setTextColor(Color::rgba(0.22, 0.33, 0.53, 1));
      detailTextLabel_->setTextAlignment(TextAlignment::Right);
      break;
    case TableViewCellStyle::Value2:
      detailTextLabel_->setFont(Font::boldSystemFontOfSize(15));
      break;
    // Subtitle lands here, as Default has already returned above.
    default:
      detailTextLabel_->setFont(Font::systemFontOfSize(14));
      detailTextLabel_->setTextColor(Color::gray());
      break;
    }
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

Ref<ImageView> TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = make<ImageView>();
    imageView_->initWithFrame(Rect{});
    // Centred, not stretched; layoutSubviews sizes the view to the picture anyway.
    imageView_->setContentMode(ViewContentMode::Center);
    contentView_->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
  accessoryType_ = t;
  refreshAccessory();
}

void TableViewCell::setAccessoryView(const Ref<View> &v) {
  accessoryView_ = v;
  refreshAccessory();
}

// Replaces the accessory on screen with the one for the current mode. In either mode a custom view
// wins over the built-in type. It lays out at once, so the content makes room without waiting for
// the next layout pass.
void TableViewCell::refreshAccessory() {
  if (shownAccessory_)
    shownAccessory_->removeFromSuperview();
  shownAccessory_ = nullptr;
  Ref<View> v;
  if (editing_)
    v = editingAccessoryView_ ? editingAccessoryView_ : makeAccessory(editingAccessoryType_);
  else
    v = accessoryView_ ? accessoryView_ : makeAccessory(accessoryType_);
  if (v) {
    // With no custom views set, the button was freshly made above, so repeated refreshes do not
    // pile up targets on it. Buttons supplied by the caller keep their own targets.
    if (auto b = std::dynamic_pointer_cast<Button>(v); b && !accessoryView_ && !editingAccessoryView_) {
      // The cell owns the button and the button owns this closure, so a strong reference would
      // form a cycle and the cell would never be freed.
      Weak<TableViewCell> weak = self<TableViewCell>();
      b->addTarget(
          nullptr, "accessoryButtonTapped:",
          [weak](const Ref<Object> &) {
            auto c = weak.lock();
            if (c && c->onAccessoryButton_)
              c->onAccessoryButton_();
          },
          ControlEventTouchUpInside);
    }
    shownAccessory_ = v;
    addSubview(v);
  }
  setNeedsLayout();
  layoutSubviews();
}

void TableViewCell::setBackgroundView(const Ref<View> &v) {
  if (backgroundView_)
    backgroundView_->removeFromSuperview();
  backgroundView_ = v;
  // Index 0 puts it behind contentView_ and the controls.
  if (v)
    insertSubview_atIndex(v, 0);
  refreshLook();
}

void TableViewCell::refreshLook() {
  // Either state lights the row, so ending a highlight leaves a selected row lit. With selection
  // style None neither changes the look.
  bool lit = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
  if (backgroundView_)
    backgroundView_->setHidden(false);
  if (textLabel_)
    textLabel_->setHighlighted(lit);
  if (detailTextLabel_)
    detailTextLabel_->setHighlighted(lit);
  if (imageView_)
    imageView_->setHighlighted(lit);
  // The platform's own selected look: a blue or gray fill with white text; the cell's own
  // colour comes back when it is no longer lit.
  bool fill = lit;
  // Acts on the change between lit and unlit alone. If a highlighted row then becomes selected,
  // the saved colour is not overwritten by the blue or gray fill.
  if (fill && !litFill_) {
    unlitBackground_ = backgroundColor();
    litFill_ = true;
    setBackgroundColor(selectionStyle_ == TableViewCellSelectionStyle::Gray
                           ? Color::rgba(0.6, 0.6, 0.6, 1)
                           : Color::rgba(0.02, 0.45, 0.93, 1));
  } else if (!fill && litFill_) {
    litFill_ = false;
    setBackgroundColor(unlitBackground_);
  }
}

void TableViewCell::setSelected_animated(bool selected, bool) {
  selected_ = selected;
  refreshLook();
}

void TableViewCell::setHighlighted_animated(bool highlighted, bool) {
  highlighted_ = highlighted;
  refreshLook();
}

// Entering editing creates no buttons; setEditingControls_ does that. Leaving it removes them and
// resets the style, so the indent goes too. The refresh at the end swaps the accessory and lays
// out the row.
void TableViewCell::setEditing_animated(bool editing, bool) {
  if (editing_ == editing)
    return;
  editing_ = editing;
  if (!editing) {
    hideDeleteConfirmation_();
    if (deleteControl_)
      deleteControl_->removeFromSuperview();
    deleteControl_ = nullptr;
    if (reorderControl_)
      reorderControl_->removeFromSuperview();
    reorderControl_ = nullptr;
    editingStyle_ = TableViewCellEditingStyle::None;
  }
  refreshAccessory();
}

// Rebuilds both controls on every call, so a cell given to another row drops the callbacks of its
// former one. An empty callback is allowed. The delete control is placed by layoutSubviews once
// editing_ is set.
void TableViewCell::setEditingControls_(TableViewCellEditingStyle style, bool canMove,
                                        std::function<void()> onDeleteControl,
                                        std::function<void(TouchPhase, Point)> onReorder) {
  editingStyle_ = style;
  if (deleteControl_)
    deleteControl_->removeFromSuperview();
  deleteControl_ = nullptr;
  if (style != TableViewCellEditingStyle::None) {
    deleteControl_ = Button::buttonWithType(ButtonType::Custom);
    deleteControl_->setTitle_forState(style == TableViewCellEditingStyle::Delete ? "\xE2\x88\x92" : "+",
                                      ControlStateNormal);
    deleteControl_->setBackgroundColor(style == TableViewCellEditingStyle::Delete
                                           ? Color::rgba(0.85, 0.1, 0.1, 1)
                                           : Color::rgba(0.1, 0.7, 0.2, 1));
    deleteControl_->layer()->setCornerRadius(11);
    deleteControl_->setFrame(rectMake(0, 0, 22, 22));
    auto fn = std::move(onDeleteControl);
    deleteControl_->addTarget(
        nullptr, "editControlPressed:",
        [fn](const Ref<Object> &) {
          if (fn)
            fn();
        },
        ControlEventTouchUpInside);
    addSubview(deleteControl_);
  }
  if (reorderControl_)
    reorderControl_->removeFromSuperview();
  reorderControl_ = nullptr;
  // Both the table's permission and the cell's own flag are needed for a reorder control.
  if (canMove && showsReorderControl_) {
    reorderControl_ = make<TableViewReorderControl>();
    reorderControl_->initWithFrame(rectMake(0, 0, TableViewReorderControl::kWidth, 0));
    reorderControl_->onDrag_ = std::move(onReorder);
    addSubview(reorderControl_);
  }
  layoutSubviews();
}

void TableViewCell::showDeleteConfirmation_(const std::string &title, std::function<void()> onConfirm) {
  // Keeps at most one confirmation button, however often this is called.
  hideDeleteConfirmation_();
  deleteConfirmation_ = Button::buttonWithType(ButtonType::Custom);
  deleteConfirmation_->setTitle_forState(title, ControlStateNormal);
  deleteConfirmation_->titleLabel()->setFont(Font::boldSystemFontOfSize(14));
  deleteConfirmation_->setBackgroundColor(Color::rgba(0.85, 0.1, 0.1, 1));
  deleteConfirmation_->layer()->setCornerRadius(5);
  // Adds 10 of padding on each side, with a floor of 60: a title 45 wide gives 65, one 30 wide
  // gives 60.
  double w = Font::boldSystemFontOfSize(14)->widthOfText(title) + 20;
  deleteConfirmation_->setFrame(rectMake(0, 0, std::max(w, 60.0), 30));
  auto fn = std::move(onConfirm);
  deleteConfirmation_->addTarget(
      nullptr, "deleteConfirmed:",
      [fn](const Ref<Object> &) {
        if (fn)
          fn();
      },
      ControlEventTouchUpInside);
  addSubview(deleteConfirmation_);
  if (shownAccessory_)
    shownAccessory_->setHidden(true);
  layoutSubviews();
}

void TableViewCell::hideDeleteConfirmation_() {
  if (deleteConfirmation_)
    deleteConfirmation_->removeFromSuperview();
  deleteConfirmation_ = nullptr;
  if (shownAccessory_)
    shownAccessory_->setHidden(false);
}

// Clears just the passing state. Text, picture, accessory and editing controls stay, so whoever
// reuses the cell must set them again for the new row.
void TableViewCell::prepareForReuse() {
  setSelected(false);
  setHighlighted(false);
  hideDeleteConfirmation_();
}

void TableViewCell::layoutSubviews() {
  Rect b = bounds();
  // left and right bound the space still free; each control below takes its share, so the order of
  // these steps decides who sits outermost.
  double left = groupedInset_, right = b.width() - groupedInset_;
  if (backgroundView_)
    backgroundView_->setFrame(b);
  if (editing_ && deleteControl_) {
    deleteControl_->setFrame(rectMake(left + 8, std::floor((b.height() - 22) / 2), 22, 22));
  }
  // The button ends at left + 30 and the content starts at left + 38. A row that can be moved but
  // has style None is not indented.
  if (editing_ && shouldIndentWhileEditing_ && editingStyle_ != TableViewCellEditingStyle::None)
    left += kEditControlWidth + 6;
  if (reorderControl_) {
    reorderControl_->setFrame(
        rectMake(right - TableViewReorderControl::kWidth, 0, TableViewReorderControl::kWidth, b.height()));
    right -= TableViewReorderControl::kWidth;
  }
  if (deleteConfirmation_) {
    // The button takes the place of the accessory (which it hides) and narrows the content.
    Rect f = deleteConfirmation_->frame();
    deleteConfirmation_->setFrame(
        rectMake(right - f.width() - 8, std::floor((b.height() - f.height()) / 2), f.width(), f.height()));
    right -= f.width() + 16;
  } else if (shownAccessory_) {
    Rect f = shownAccessory_->frame();
    double w = std::max(f.width(), kAccessoryWidth);
    // Aligns the accessory to the right of its reserved width. In a 320 x 44 row a 12 x 20 arrow
    // gets x = 320 - 20 - 10 + 8 = 298 and y = 12, and the content ends at 290.
    shownAccessory_->setFrame(rectMake(right - w - 10 + (w - f.width()),
                                       std::floor((b.height() - f.height()) / 2), f.width(), f.height()));
    right -= w + 10;
  }
  left += double(indentationLevel_) * indentationWidth_;
  // Clamped at zero, since deep indentation or many controls can push left past right.
  contentView_->setFrame(rectMake(left, 0, std::max(0.0, right - left), b.height()));
  Rect c = contentView_->bounds();
  // From here on positions are relative to contentView_. A picture 29 wide moves the text start
  // from 10 to 49; without a picture the text takes its place.
  double x = 10;
  if (imageView_ && imageView_->image()) {
    Size is = imageView_->image()->size();
    imageView_->setFrame(rectMake(x, std::floor((c.height() - is.height) / 2), is.width, is.height));
    x += is.width + 10;
  } else if (imageView_) {
    imageView_->setFrame(Rect{});
  }
  double w = std::max(0.0, c.width() - x - 10);
  switch (style_) {
  case TableViewCellStyle::Default:
    if (textLabel_)
      textLabel_->setFrame(rectMake(x, 0, w, c.height()));
    break;
  case TableViewCellStyle::Value1: {
    // The detail text gets its full width first, up to all of w, and the title takes the rest less
    // a gap of 6. With w = 270 and a detail of 80, the title is 184 wide and the detail starts at
    // x + 190.
    double dw =
        detailTextLabel_ ? std::min(w, detailTextLabel_->font()->widthOfText(detailTextLabel_->text())) : 0;
    if (textLabel_)
      textLabel_->setFrame(rectMake(x, 0, std::max(0.0, w - dw - 6), c.height()));
    if (detailTextLabel_)
      detailTextLabel_->setFrame(rectMake(x + w - dw, 0, dw, c.height()));
    break;
  }
  // A fixed title column of 67 and a gap of 6 line up the details of rows that have the same text
  // start.
  case TableViewCellStyle::Value2:
    if (textLabel_)
      textLabel_->setFrame(rectMake(x, 0, 67, c.height()));
    if (detailTextLabel_)
      detailTextLabel_->setFrame(rectMake(x + 73, 0, std::max(0.0, w - 73), c.height()));
    break;
  case TableViewCellStyle::Subtitle: {
    // In a 44 high row the title covers 2 to 24 and the detail 22 to 42, leaving 2 free at top and
    // bottom.
    double h = std::floor(c.height() / 2);
    if (textLabel_)
      textLabel_->setFrame(rectMake(x, 2, w, h));
    if (detailTextLabel_)
      detailTextLabel_->setFrame(rectMake(x, h, w, c.height() - h - 2));
    break;
  }
  }
}

// Reads the field, not textLabel(), so asking for the text does not create a label.
std::string TableViewCell::consoleText() const { return textLabel_ ? textLabel_->text() : ""; }

std::vector<std::string> TableViewCell::consoleFlags() const {
  std::vector<std::string> f;
  if (selected_)
    f.push_back("selected");
  if (highlighted_)
    f.push_back("highlighted");
  // A custom accessory view hides the built-in check mark, so such a row is not reported as
  // checked. The type is read even while editing, when another accessory may be showing.
  if (accessoryType_ == TableViewCellAccessoryType::Checkmark && !accessoryView_)
    f.push_back("checked");
  if (editing_)
    f.push_back("editing");
  return f;
}
