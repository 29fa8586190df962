/*
 * Draws one card as four half views and turns it by swapping and rotating them. A flip cuts the
 * pictures into halves, gives the hidden views the halves of the coming picture, and queues three
 * delayed stages: fold the upper leaf, unfold the lower one, then reset the views and advance the
 * index. Setting up a list runs the same stages at once with animations off, so both paths end in
 * the same resting state. The stages rely on the halves in imageDic_ having been cut at the
 * present index.
 */
#include "Classes/mainscreen/FlipView.h"

#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

#include <cairo.h>
#include <numbers>

#include <cmath>

namespace {

constexpr long kBackTopTag = 1111, kFrontTopTag = 2222, kBackBottomTag = 3333, kBottomNextTag = 4444;

// The perspective every half view is drawn with: an eye 1000 points away.
Transform3D cardPerspective() {
  Transform3D t = Transform3D::identity();
  t.m34 = -0.001;
  return t;
}

// One horizontal band of a picture, at the picture's own pixel density.
Ref<Image> band(const Ref<Image> &image, bool upper, const std::string &suffix) {
  if (!image || !image->surface())
    return nullptr;
  int pw = image->pixelWidth(), ph = image->pixelHeight();
  // An odd height gives the spare row to the lower band: 101 rows split into 50 and 51. A picture
  // one row high has no upper band, so that half is null.
  int top = ph / 2;
  int height = upper ? top : ph - top;
  if (pw <= 0 || height <= 0)
    return nullptr;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, height);
  cairo_t *cr = cairo_create(s);
  // Shifting the source up by the height of the upper half brings the lower half to the top of the
  // surface; what falls outside is clipped.
  cairo_set_source_surface(cr, image->surface(), 0, upper ? 0 : -top);
  cairo_paint(cr);
  cairo_destroy(cr);
  Ref<Image> out = Image::imageWithSurface(s, image->scale());
  cairo_surface_destroy(s);
  if (out)
    out->setName(image->name() + suffix);
  return out;
}

} // namespace

FlipView::~FlipView() { cancelPendingStages(); }

Ref<ImageView> FlipView::makeHalfView(long tag) {
  auto v = make<ImageView>();
  v->initWithFrame(Rect{});
  v->setTag(tag);
  addSubview(v);
  return v;
}

void FlipView::initWithFrame_withImgPath(const Rect &frame, const std::string &imgPath) {
  View::initWithFrame(frame);
  stageToken_ = make<Object>();
  // The order of making is the stacking order: frontTop_ has to cover backTop_ until it folds
  // away, and bottomNext_ has to unfold over backBottom_.
  backTop_ = makeHalfView(kBackTopTag);
  frontTop_ = makeHalfView(kFrontTopTag);
  backBottom_ = makeHalfView(kBackBottomTag);
  bottomNext_ = makeHalfView(kBottomNextTag);
  imageDic_.clear();
  strImgPath_ = imgPath;
  currentImgIndex_ = 0;
  imageArray_.clear();
}

Ref<ImageView> FlipView::halfView(long tag) const {
  switch (tag) {
  case kBackTopTag:
    return backTop_;
  case kFrontTopTag:
    return frontTop_;
  case kBackBottomTag:
    return backBottom_;
  case kBottomNextTag:
    return bottomNext_;
  default:
    return nullptr;
  }
}

Ref<Image> FlipView::imageDicValue(const std::string &key) const {
  auto it = imageDic_.find(key);
  return it == imageDic_.end() ? nullptr : it->second;
}

std::string FlipView::currentImageName() const {
  if (imageArray_.empty() || currentImgIndex_ == 0)
    return "";
  return imageArray_[currentPosition()];
}

// The index runs one ahead of the picture on show, so with 24 pictures index 24 means position 23
// and index 25 means position 0. Zero is handled apart because subtracting 1 from it would wrap
// the unsigned value.
unsigned FlipView::currentPosition() const {
  if (imageArray_.empty() || currentImgIndex_ == 0)
    return 0;
  return unsigned((currentImgIndex_ - 1) % imageArray_.size());
}

Ref<Image> FlipView::loadImageAtPosition(size_t position) const {
  if (imageArray_.empty())
    return nullptr;
  const std::string &entry = imageArray_[position % imageArray_.size()];
  // A folder relative to the bundle's resources first; otherwise the folder is a full path
  // (a theme's picture folder).
  std::string path = Bundle::resourcePath() + "/" + strImgPath_ + "/" + entry;
  if (!FileManager::fileExists(path))
    path = strImgPath_ + "/" + entry;
  return Image::imageWithContentsOfFile(path);
}

Ref<Image> FlipView::createUpImage(const Ref<Image> &image) const { return band(image, true, " (upper)"); }

Ref<Image> FlipView::createBottomImage(const Ref<Image> &image) const { return band(image, false, " (lower)"); }

// Cuts the picture at the index and the one after it. On a resting card the index is already one
// past the picture on show, so in a flip the "Front" halves belong to the picture being turned to,
// not to the one being left.
void FlipView::sliceImageForFlip() {
  if (imageArray_.empty()) {
    imageDic_.clear();
    return;
  }
  Ref<Image> shown = loadImageAtPosition(currentImgIndex_ % imageArray_.size());
  Ref<Image> after = loadImageAtPosition((size_t(currentImgIndex_) + 1) % imageArray_.size());
  imageDic_["upFront"] = createUpImage(shown);
  imageDic_["bottomFront"] = createBottomImage(shown);
  imageDic_["upBack"] = createUpImage(after);
  imageDic_["bottomBack"] = createBottomImage(after);
}

void FlipView::prepareFlipAnimation() {
  Size s = bounds().size;
  Rect upper{{0, 0}, {s.width, s.height / 2}};
  Rect lower{{0, s.height / 2}, {s.width, s.height / 2}};
  backTop_->setImage(imageDicValue("upBack"));
  backTop_->setFrame(upper);
  backTop_->setAlpha(1);
  frontTop_->setImage(imageDicValue("upFront"));
  frontTop_->setFrame(upper);
  frontTop_->setAlpha(1);
  backBottom_->setImage(imageDicValue("bottomFront"));
  backBottom_->setFrame(lower);
  backBottom_->setAlpha(1);
  bottomNext_->setImage(imageDicValue("bottomBack"));
  bottomNext_->setFrame(lower);
  bottomNext_->setAlpha(0);
}

void FlipView::flipStateFlipTop() {
  layer()->setSublayerTransform(cardPerspective());
  // The upper leaf turns about the card's middle line, the middle of its lower edge. The frame
  // is set again so that the leaf stays where it lies with its new anchor.
  Rect f = frontTop_->frame();
  frontTop_->layer()->setAnchorPoint({0.5, 1.0});
  frontTop_->setFrame(f);
  auto leaf = frontTop_;
  // A quarter turn leaves the leaf edge-on and so out of sight, uncovering backTop_. At 0.24 s it
  // ends just before the next stage, which is queued 0.25 s after this one.
  View::animateWithDuration(0.24, 0, ViewAnimationOptionCurveEaseIn, [leaf] {
    leaf->layer()->setTransform(Transform3D::makeRotation(-std::numbers::pi / 2, 1, 0, 0));
  });
}

void FlipView::flipStateFlipBottom() {
  Size s = bounds().size;
  Rect lower{{0, s.height / 2}, {s.width, s.height / 2}};
  bottomNext_->setAlpha(1.0);
  layer()->setSublayerTransform(cardPerspective());
  // Edge-on at the middle line first, then down flat over the old lower half.
  bottomNext_->layer()->setTransform(Transform3D::identity());
  bottomNext_->layer()->setAnchorPoint({0.5, 0.0});
  bottomNext_->setFrame(lower);
  bottomNext_->layer()->setTransform(Transform3D::makeRotation(std::numbers::pi / 2, 1, 0, 0));
  auto leaf = bottomNext_;
  View::animateWithDuration(0.24, 0, ViewAnimationOptionCurveEaseOut, [leaf, lower] {
    leaf->layer()->setAnchorPoint({0.5, 0.0});
    leaf->layer()->setTransform(Transform3D::identity());
    leaf->setFrame(lower);
  });
}

// Brings the card to rest on the picture cut as "Front" and hides the halves of the one after it
// for the next turn. In a list of 60, a flip begun at index 5 ends with picture 5 on show and the
// index at 6, from which currentPosition gives 5.
void FlipView::flipStateReady() {
  Size s = bounds().size;
  Rect upper{{0, 0}, {s.width, s.height / 2}};
  Rect lower{{0, s.height / 2}, {s.width, s.height / 2}};
  backTop_->setImage(nullptr);
  backBottom_->setImage(nullptr);
  frontTop_->setImage(nullptr);
  bottomNext_->setImage(nullptr);
  currentImgIndex_ += 1;

  backTop_->setImage(imageDicValue("upBack"));
  backTop_->setFrame(upper);

  frontTop_->setImage(imageDicValue("upFront"));
  // The rotation has to be undone before the frame is set, because a frame describes the layer as
  // transformed.
  frontTop_->layer()->setTransform(Transform3D::identity());
  frontTop_->layer()->setAnchorPoint({0.5, 1.0});
  frontTop_->setFrame(upper);

  backBottom_->setImage(imageDicValue("bottomFront"));
  backBottom_->setFrame(lower);
  backBottom_->setAlpha(1.0);

  bottomNext_->setImage(imageDicValue("bottomBack"));
  bottomNext_->layer()->setTransform(Transform3D::identity());
  bottomNext_->layer()->setAnchorPoint({0.5, 0.0});
  bottomNext_->setFrame(lower);
  bottomNext_->setAlpha(0);
  flipping_ = false;
}

void FlipView::cancelPendingStages() {
  if (stageToken_)
    RunLoop::main().cancelPreviousPerformRequests(stageToken_.get());
  flipping_ = false;
}

// Puts the card at rest at once: no stage pending, no leaf turning.
void FlipView::finishAtOnce() {
  // Remembered here because cancelPendingStages clears flipping_. Only a flip that had started may
  // be completed; running flipStateReady on a resting card would push its index on by one.
  bool wasFlipping = flipping_;
  cancelPendingStages();
  for (auto &v : {backTop_, frontTop_, backBottom_, bottomNext_})
    v->layer()->removeAllAnimations();
  if (wasFlipping) {
    bool enabled = View::areAnimationsEnabled();
    View::setAnimationsEnabled(false);
    flipStateReady();
    View::setAnimationsEnabled(enabled);
  }
}

void FlipView::makeUpFlipView(const std::vector<std::string> &images) {
  // A flip under way is dropped without advancing the index, so the list is shown at the index the
  // owner has set.
  cancelPendingStages();
  for (auto &v : {backTop_, frontTop_, backBottom_, bottomNext_})
    v->layer()->removeAllAnimations();
  imageArray_ = images;
  if (imageArray_.empty()) {
    imageDic_.clear();
    for (auto &v : {backTop_, frontTop_, backBottom_, bottomNext_})
      v->setImage(nullptr);
    return;
  }
  sliceImageForFlip();
  prepareFlipAnimation();
  // The three stages at once and without animation: the card simply rests on the picture.
  bool enabled = View::areAnimationsEnabled();
  View::setAnimationsEnabled(false);
  flipStateFlipTop();
  flipStateFlipBottom();
  flipStateReady();
  View::setAnimationsEnabled(enabled);
}

void FlipView::flip() {
  if (flipping_)
    finishAtOnce();
  sliceImageForFlip();
  // The leaves that turn show the picture the card moves to: the upper half uncovered behind
  // the folding leaf and the lower half that unfolds.
  backTop_->setImage(imageDicValue("upFront"));
  bottomNext_->setImage(imageDicValue("bottomFront"));
  // The index changes only in the last stage, so until then currentPosition still reports the
  // picture being left.
  flipping_ = true;
  Weak<FlipView> weak = self<FlipView>();
  auto &loop = RunLoop::main();
  loop.performAfter(0.25, stageToken_, "flipStateFlipTop", [weak] {
    if (auto card = weak.lock())
      card->flipStateFlipTop();
  });
  loop.performAfter(0.5, stageToken_, "flipStateFlipBottom", [weak] {
    if (auto card = weak.lock())
      card->flipStateFlipBottom();
  });
  loop.performAfter(0.75, stageToken_, "flipStateReady", [weak] {
    if (auto card = weak.lock())
      card->flipStateReady();
  });
}

void FlipView::flipToImgIndex(unsigned position) {
  if (imageArray_.empty())
    return;
  // Finishing first moves the index on, so the test below compares the target with the picture
  // that flip was heading for; asking for the same one again starts no second turn.
  if (flipping_)
    finishAtOnce();
  unsigned n = unsigned(imageArray_.size());
  unsigned target = position % n;
  if (currentImgIndex_ > 0 && currentPosition() == target)
    return;
  // The list position the next flip would turn to. Adding n before subtracting it keeps the
  // unsigned sum from wrapping. With 24 pictures, index 3 and target 1, the step is (1 + 24 - 3) %
  // 24 = 22; the index becomes 25, and 25 % 24 is picture 1.
  unsigned next = currentImgIndex_ % n;
  // Skip ahead to the target; the index keeps growing.
  currentImgIndex_ += (target + n - next) % n;
  flip();
}
