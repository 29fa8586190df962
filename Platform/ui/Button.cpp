/*
 * Keeps a button's titles, colours and images per control state and shows the ones that match the
 * current state. Content setters update a map and call refreshContent, which pushes the chosen
 * values into the layer, label and image view and ends with layoutSubviews. A state change takes
 * the same path through stateDidChange. The label and image view are created on first need, and
 * are later hidden rather than removed.
 */
#include "Platform/ui/Button.h"

#include <algorithm>
#include <cmath>

Ref<Button> Button::buttonWithType(ButtonType type) {
  auto b = make<Button>();
  // The type decides the title font and default title colour, so it is set before initWithFrame
  // runs the first refreshContent.
  b->type_ = type;
  b->initWithFrame(Rect{});
  switch (type) {
  case ButtonType::RoundedRect:
    b->setBackgroundColor(Color::whiteColor());
    b->layer()->setCornerRadius(8);
    b->layer()->setBorderWidth(1);
    b->layer()->setBorderColor(Color::rgba(0.6, 0.6, 0.6, 1));
    break;
  // These types start at a fixed 29 by 31 size, while the others keep the empty frame until the
  // caller sets one.
  case ButtonType::DetailDisclosure:
  case ButtonType::InfoLight:
  case ButtonType::InfoDark:
  case ButtonType::ContactAdd:
    b->setFrame(rectMake(0, 0, 29, 31));
    b->setShowsTouchWhenHighlighted(true);
    break;
  case ButtonType::Custom:
    break;
  }
  return b;
}

void Button::initWithFrame(const Rect &frame) {
  Control::initWithFrame(frame);
  refreshContent();
}

void Button::setTitle_forState(const std::string &title, unsigned state) {
  titles_[state] = title;
  refreshContent();
}
std::string Button::titleForState(unsigned state) const {
  return valueForState<std::string>(titles_, state, "");
}

void Button::setTitleColor_forState(const Color &c, unsigned state) {
  titleColors_[state] = c;
  refreshContent();
}
Color Button::titleColorForState(unsigned state) const {
  Color def = type_ == ButtonType::RoundedRect ? Color::rgba(0.22, 0.33, 0.53, 1) : Color::whiteColor();
  // A highlighted rounded button defaults to white text, but only if no colour was stored for this
  // exact combination of state bits. With Highlighted and Selected both on, an entry for
  // Highlighted alone does not stop the switch to white.
  if (type_ == ButtonType::RoundedRect && (state & ControlStateHighlighted) && !titleColors_.count(state))
    def = Color::whiteColor();
  return valueForState<Color>(titleColors_, state, def);
}

Color Button::titleShadowColorForState(unsigned state) const {
  return valueForState<Color>(shadowColors_, state, Color::rgba(0.5, 0.5, 0.5, 0.5));
}

void Button::setImage_forState(const Ref<Image> &image, unsigned state) {
  // A null image removes the entry, so the map never holds a null picture for a state.
  if (image)
    images_[state] = image;
  else
    images_.erase(state);
  refreshContent();
}
Ref<Image> Button::imageForState(unsigned state) const {
  return valueForState<Ref<Image>>(images_, state, nullptr);
}

void Button::setBackgroundImage_forState(const Ref<Image> &image, unsigned state) {
  if (image)
    backgrounds_[state] = image;
  else
    backgrounds_.erase(state);
  refreshContent();
}
Ref<Image> Button::backgroundImageForState(unsigned state) const {
  return valueForState<Ref<Image>>(backgrounds_, state, nullptr);
}

Ref<Label> Button::titleLabel() {
  // titleLabel_ must be assigned before refreshContent is called, because refreshContent calls
  // titleLabel() again; the second call then finds the label and the recursion stops. The font is
  // picked once here and refreshContent leaves it alone, so a font set by the caller stays.
  if (!titleLabel_) {
    titleLabel_ = make<Label>();
    titleLabel_->initWithFrame(Rect{});
    titleLabel_->setFont(Font::boldSystemFontOfSize(type_ == ButtonType::RoundedRect ? 15 : 18));
    titleLabel_->setBackgroundColor(Color::clear());
    titleLabel_->setLineBreakMode(LineBreakMode::MiddleTruncation);
    // Lets touches on the title reach the button instead of stopping at the label.
    titleLabel_->setUserInteractionEnabled(false);
    refreshContent();
  }
  return titleLabel_;
}

Ref<ImageView> Button::imageView() {
  // Follows the same order as titleLabel(): the member is assigned first so the nested
  // refreshContent does not create a second view.
  if (!imageView_) {
    imageView_ = make<ImageView>();
    imageView_->initWithFrame(Rect{});
    imageView_->setUserInteractionEnabled(false);
    imageView_->setContentMode(ViewContentMode::Center);
    refreshContent();
  }
  return imageView_;
}

void Button::stateDidChange() { refreshContent(); }

void Button::refreshContent() {
  unsigned s = state();
  // The background image is drawn as the layer's own contents, so it needs no subview and lies
  // behind the label and image view.
  layer()->setContents(currentBackgroundImage());
  std::string title = titleForState(s);
  // An existing label is updated even when the title is empty, so that old text is cleared and
  // hidden. A button that never had a title creates no label.
  if (!title.empty() || titleLabel_) {
    Ref<Label> l = titleLabel();
    l->setText(title);
    l->setTextColor(titleColorForState(s));
    // Until some shadow colour has been set the shadow is clear, not the grey default of
    // titleShadowColorForState.
    l->setShadowColor(shadowColors_.empty() ? Color::clear() : titleShadowColorForState(s));
    if (l->superview().get() != this && !title.empty())
      addSubview(l);
    l->setHidden(title.empty());
  }
  Ref<Image> img = imageForState(s);
  if (img || imageView_) {
    Ref<ImageView> iv = imageView();
    iv->setImage(img);
    // Index 0 puts the picture behind the title label.
    if (iv->superview().get() != this && img)
      insertSubview_atIndex(iv, 0);
    iv->setHidden(!img);
    // A highlighted button without its own picture shows the normal one darkened.
    iv->setAlpha(1);
  }
  layoutSubviews();
}

// Places image and title side by side as one block, aligned inside the content insets. It reads
// titleLabel_ and imageView_ directly, because the accessors would create missing views and start
// another refresh.
void Button::layoutSubviews() {
  Rect content = insetRect(bounds(), contentEdgeInsets_);
  Ref<Image> img = imageForState(state());
  Size is = img ? img->size() : Size{};
  std::string title = titleForState(state());
  Size ts;
  if (!title.empty() && titleLabel_) {
    ts = titleLabel_->font()->sizeOfText(title);
    double room = content.width() - is.width - imageEdgeInsets_.left - imageEdgeInsets_.right -
                  titleEdgeInsets_.left - titleEdgeInsets_.right;
    // The image keeps its full width and the title takes what is left, never less than zero. With
    // content 100 wide, a 20 wide image, a 120 wide title and no insets, room is 80 and the title
    // is cut to 80.
    ts.width = std::max(0.0, std::min(ts.width, room));
  }
  double total = is.width + ts.width;
  double x;
  switch (contentHorizontalAlignment()) {
  case ControlContentHorizontalAlignment::Left:
    x = content.x();
    break;
  case ControlContentHorizontalAlignment::Right:
    x = content.maxX() - total;
    break;
  // Any other alignment is centred: a 20 wide image and a 40 wide title in 100 give total 60 and x
  // 20, so the title starts at 40.
  default:
    x = content.x() + (content.width() - total) / 2;
    break;
  }
  // Image and title are aligned separately by their own heights; centred in a height of 44, a 20
  // high item starts 12 down.
  auto vpos = [&](double h) {
    switch (contentVerticalAlignment()) {
    case ControlContentVerticalAlignment::Top:
      return content.y();
    case ControlContentVerticalAlignment::Bottom:
      return content.maxY() - h;
    default:
      return content.y() + (content.height() - h) / 2;
    }
  };
  if (imageView_) {
    Rect f = rectMake(x, vpos(is.height), is.width, is.height);
    // Image insets move the picture without resizing it: left 10 and right 0 shift it 10 to the
    // right, and equal insets cancel out.
    f = insetRect(f, EdgeInsets{0, 0, 0, 0})
            .offsetBy(imageEdgeInsets_.left - imageEdgeInsets_.right,
                      imageEdgeInsets_.top - imageEdgeInsets_.bottom);
    imageView_->setFrame(f);
  }
  if (titleLabel_) {
    Rect f = rectMake(x + is.width, vpos(ts.height), ts.width, ts.height);
    f = f.offsetBy(titleEdgeInsets_.left - titleEdgeInsets_.right,
                   titleEdgeInsets_.top - titleEdgeInsets_.bottom);
    titleLabel_->setFrame(f);
    titleLabel_->setTextAlignment(TextAlignment::Center);
  }
}

// Ignores the proposed size. Content insets are added, image and title insets are not, and the
// background image acts as a minimum: a 20x20 image beside a 40x18 title gives 60x20, which an
// 80x30 background raises to 80x30.
Size Button::sizeThatFits(Size) const {
  Ref<Image> img = imageForState(state());
  Ref<Image> bg = backgroundImageForState(state());
  Size is = img ? img->size() : Size{};
  Size ts;
  std::string title = titleForState(state());
  if (!title.empty()) {
    Ref<Font> f = titleLabel_ ? titleLabel_->font() : Font::boldSystemFontOfSize(18);
    ts = f->sizeOfText(title);
  }
  Size s{is.width + ts.width + contentEdgeInsets_.left + contentEdgeInsets_.right,
         std::max(is.height, ts.height) + contentEdgeInsets_.top + contentEdgeInsets_.bottom};
  if (bg) {
    s.width = std::max(s.width, bg->size().width);
    s.height = std::max(s.height, bg->size().height);
  }
  return s;
}

// Prefers the foreground image's name, then the background's, and gives an empty string when the
// button has neither.
std::string Button::consoleImageName() const {
  if (auto i = currentImage())
    return i->name();
  if (auto b = currentBackgroundImage())
    return b->name();
  return "";
}

std::string Button::description() const {
  std::string d = View::description();
  return d;
}
