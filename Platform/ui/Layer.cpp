/*
 * Keeps a layer's model geometry and look, its place in the layer tree, and the animations that
 * change what is shown without touching the model. The setters here skip equal values and announce
 * a change before storing it, so an animation block can still read the old value. Key-path lookups
 * start from the model and lay the animations over it in insertion order; the presentation getters
 * and transforms read the result. Parents own their sublayers, while children point back weakly.
 * An added animation is copied and timed on the main run loop, and it leaves by finishing or by
 * being removed.
 */
#include "Platform/ui/Layer.h"

#include "Platform/base/RunLoop.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/View.h"
#include "Platform/ui/ViewAnimation.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

Ref<Layer> Layer::layer() { return make<Layer>(); }

// ---- Model values --------------------------------------------------------------------------

void Layer::setBounds(const Rect &r) {
  // Equal bounds return here, so no animation block hears of them and the view gets no size
  // callback.
  if (r == bounds_)
    return;
  willChange("bounds");
  Size old = bounds_.size;
  bounds_ = r;
  // The view is told after the new bounds are stored, so it can read them, and only when the size
  // differs: moving just the origin skips it.
  if (old != r.size)
    if (auto v = view_.lock())
      v->boundsSizeChanged_(old);
}

void Layer::setPosition(Point p) {
  if (p == position_)
    return;
  // Must come before the assignment: layerWillChange gets this layer, and afterwards the old
  // position would be gone.
  willChange("position");
  position_ = p;
}

void Layer::setAnchorPoint(Point p) {
  if (p == anchorPoint_)
    return;
  willChange("anchorPoint");
  anchorPoint_ = p;
}

void Layer::setTransform(const Transform3D &t) {
  if (t == transform_)
    return;
  willChange("transform");
  transform_ = t;
}

void Layer::setSublayerTransform(const Transform3D &t) {
  if (t == sublayerTransform_)
    return;
  willChange("sublayerTransform");
  sublayerTransform_ = t;
}

void Layer::setOpacity(double o) {
  if (o == opacity_)
    return;
  willChange("opacity");
  opacity_ = o;
}

void Layer::setBackgroundColor(const Color &c) {
  if (c == backgroundColor_)
    return;
  willChange("backgroundColor");
  backgroundColor_ = c;
}

namespace {
// Bounding box, in the superlayer, of bounds whose anchor sits at position. It takes values rather
// than reading fields, so it serves both the model frame and the animated one in currentValue.
Rect frameOf(const Rect &bounds, Point position, Point anchor, const Transform3D &t) {
  Point a{bounds.origin.x + anchor.x * bounds.size.width, bounds.origin.y + anchor.y * bounds.size.height};
  // Here the bounds' origin cancels out: a 100 x 50 layer with anchor 0.5, 0.5 at position 60, 40
  // has its frame at 10, 15.
  if (t.isIdentity())
    return {{position.x - anchor.x * bounds.size.width, position.y - anchor.y * bounds.size.height},
            bounds.size};
  Point corners[4] = {{bounds.minX(), bounds.minY()},
                      {bounds.maxX(), bounds.minY()},
                      {bounds.minX(), bounds.maxY()},
                      {bounds.maxX(), bounds.maxY()}};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (auto &c : corners) {
    // Corners are taken relative to the anchor so that the transform turns and scales about it;
    // the position is added afterwards.
    Point q = t.apply(Point{c.x - a.x, c.y - a.y});
    q.x += position.x;
    q.y += position.y;
    x0 = std::min(x0, q.x);
    y0 = std::min(y0, q.y);
    x1 = std::max(x1, q.x);
    y1 = std::max(y1, q.y);
  }
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}
} // namespace

Rect Layer::frame() const { return frameOf(bounds_, position_, anchorPoint_, transform_); }

void Layer::setFrame(const Rect &r0) {
  Rect r = r0.standardized();
  if (transform_.isIdentity()) {
    // The reverse of frameOf without a transform: a frame at 10, 15 of 100 x 50 with anchor 0.5,
    // 0.5 gives position 60, 40. The bounds keep their origin.
    setPosition({r.origin.x + anchorPoint_.x * r.size.width, r.origin.y + anchorPoint_.y * r.size.height});
    setBounds({bounds_.origin, r.size});
    return;
  }
  // With a transform the frame's size is the transformed one: keep the bounds' size in the
  // same ratio and put the anchor where the frame's matching point is.
  Rect cur = frame();
  Size sz = bounds_.size;
  // A frame without width gives no ratio, so the bounds keep theirs. Otherwise, a 100 wide layer
  // scaled by 2 has a 200 wide frame, and asking for 300 gives 100 * 300 / 200 = 150.
  if (cur.size.width > 0)
    sz.width = bounds_.size.width * r.size.width / cur.size.width;
  if (cur.size.height > 0)
    sz.height = bounds_.size.height * r.size.height / cur.size.height;
  setBounds({bounds_.origin, sz});
  // Resizing moves the frame's corner, as the anchor stays put, so the frame has to be read again
  // after setBounds. The position then shifts by the distance still missing.
  Rect now = frame();
  setPosition({position_.x + (r.origin.x - now.origin.x), position_.y + (r.origin.y - now.origin.y)});
}

// ---- Tree ----------------------------------------------------------------------------------

void Layer::addSublayer(const Ref<Layer> &layer) { insertSublayer_atIndex(layer, sublayers_.size()); }

// Takes the layer out of its present parent first, so it is not listed in two places. A null layer
// or this layer itself is ignored, and an index past the end appends.
void Layer::insertSublayer_atIndex(const Ref<Layer> &layer, size_t index) {
  if (!layer || layer.get() == this)
    return;
  Ref<Layer> keep = layer;
  if (auto sup = layer->superlayer()) {
    auto &v = sup->sublayers_;
    auto it = std::find(v.begin(), v.end(), layer);
    if (it != v.end()) {
      // Within the same parent, taking the layer out moves later siblings down by one. In A, B, C,
      // moving A to index 2 becomes index 1 and gives B, A, C, so A still lands before C.
      if (sup.get() == this && size_t(it - v.begin()) < index)
        --index;
      v.erase(it);
    }
  }
  // Checked after the removal, which may have shortened this same list.
  if (index > sublayers_.size())
    index = sublayers_.size();
  sublayers_.insert(sublayers_.begin() + long(index), layer);
  layer->superlayer_ = self<Layer>();
}

void Layer::insertSublayer_below(const Ref<Layer> &layer, const Ref<Layer> &sibling) {
  auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
  // An unknown sibling puts the layer at index 0. The index is counted with the layer still in the
  // list; insertSublayer_atIndex corrects for its removal.
  insertSublayer_atIndex(layer, it == sublayers_.end() ? 0 : size_t(it - sublayers_.begin()));
}

void Layer::removeFromSuperlayer() {
  auto sup = superlayer();
  if (!sup)
    return;
  // The parent's list may hold the last reference to this layer. Without this one, the erase could
  // destroy the object before superlayer_ is reset.
  Ref<Layer> keep = self<Layer>();
  auto &v = sup->sublayers_;
  v.erase(std::remove(v.begin(), v.end(), keep), v.end());
  superlayer_.reset();
}

// ---- Coordinates ---------------------------------------------------------------------------

Transform3D Layer::transformToSuperlayer(bool presentation) const {
  return transformToSuperlayer(presentation, presentation ? presentationTransform() : transform_);
}

Transform3D Layer::transformToSuperlayer(bool presentation, const Transform3D &tr) const {
  Rect b = presentation ? presentationBounds() : bounds_;
  Point pos = presentation ? presentationPosition() : position_;
  // The anchor in bounds coordinates, origin included: origin 0, 20 and size 100 x 50 put a 0.5,
  // 0.5 anchor at 50, 45.
  Point a{b.origin.x + anchorPoint_.x * b.size.width, b.origin.y + anchorPoint_.y * b.size.height};
  // The move to the anchor, the transform and the move to the position, multiplied out: a move
  // before adds the rows above to the last one, a move after adds the last column to the others.
  Transform3D m = tr;
  m.m41 = -a.x * tr.m11 + -a.y * tr.m21 + tr.m41;
  m.m42 = -a.x * tr.m12 + -a.y * tr.m22 + tr.m42;
  m.m43 = -a.x * tr.m13 + -a.y * tr.m23 + tr.m43;
  m.m44 = -a.x * tr.m14 + -a.y * tr.m24 + tr.m44;
  // For an affine matrix the last column is 0, 0, 0, 1, so only the fourth row moves. With
  // perspective the other rows carry a weight too, and must move with it or the later divide by w
  // would misplace the point.
  auto moveRow = [&pos](double &x, double &y, double w) {
    x += w * pos.x;
    y += w * pos.y;
  };
  moveRow(m.m11, m.m12, m.m14);
  moveRow(m.m21, m.m22, m.m24);
  moveRow(m.m31, m.m32, m.m34);
  moveRow(m.m41, m.m42, m.m44);
  if (auto sup = superlayer()) {
    Transform3D st = presentation ? sup->presentationSublayerTransform() : sup->sublayerTransform_;
    // The superlayer's transform works about its own anchor, hence the moves to that point and
    // back. It is applied last, because only then does m give superlayer coordinates. Skipping the
    // identity saves three matrix products.
    if (!st.isIdentity()) {
      Rect sb = presentation ? sup->presentationBounds() : sup->bounds_;
      Point sa{sb.origin.x + sup->anchorPoint_.x * sb.size.width,
               sb.origin.y + sup->anchorPoint_.y * sb.size.height};
      m = m.concat(Transform3D::makeTranslation(-sa.x, -sa.y, 0))
              .concat(st)
              .concat(Transform3D::makeTranslation(sa.x, sa.y, 0));
    }
  }
  return m;
}

Point Layer::pointToSuperlayer(Point p) const { return transformToSuperlayer().apply(p); }

Point Layer::pointFromSuperlayer(Point p) const {
  Transform3D m = transformToSuperlayer();
  if (m.isAffine())
    return m.inverted().apply(p);
  // Invert the plane homography (rows/columns 1, 2, 4).
  double h[3][3] = {{m.m11, m.m12, m.m14}, {m.m21, m.m22, m.m24}, {m.m41, m.m42, m.m44}};
  double det = h[0][0] * (h[1][1] * h[2][2] - h[1][2] * h[2][1]) -
               h[0][1] * (h[1][0] * h[2][2] - h[1][2] * h[2][0]) +
               h[0][2] * (h[1][0] * h[2][1] - h[1][1] * h[2][0]);
  // A plane seen edge-on collapses to a line and has no inverse; the point then comes back
  // unchanged.
  if (std::fabs(det) < 1e-12)
    return p;
  double inv[3][3];
  // The inverse is the matrix of cofactors, transposed, over the determinant. The point is then
  // multiplied in as the row x, y, 1, matching the row order used above.
  inv[0][0] = (h[1][1] * h[2][2] - h[1][2] * h[2][1]) / det;
  inv[0][1] = (h[0][2] * h[2][1] - h[0][1] * h[2][2]) / det;
  inv[0][2] = (h[0][1] * h[1][2] - h[0][2] * h[1][1]) / det;
  inv[1][0] = (h[1][2] * h[2][0] - h[1][0] * h[2][2]) / det;
  inv[1][1] = (h[0][0] * h[2][2] - h[0][2] * h[2][0]) / det;
  inv[1][2] = (h[0][2] * h[1][0] - h[0][0] * h[1][2]) / det;
  inv[2][0] = (h[1][0] * h[2][1] - h[1][1] * h[2][0]) / det;
  inv[2][1] = (h[0][1] * h[2][0] - h[0][0] * h[2][1]) / det;
  inv[2][2] = (h[0][0] * h[1][1] - h[0][1] * h[1][0]) / det;
  double x = p.x * inv[0][0] + p.y * inv[1][0] + inv[2][0];
  double y = p.x * inv[0][1] + p.y * inv[1][1] + inv[2][1];
  double w = p.x * inv[0][2] + p.y * inv[1][2] + inv[2][2];
  // With w near 0 the point has no finite counterpart on the layer, so the divide is skipped.
  if (std::fabs(w) < 1e-12)
    return p;
  return {x / w, y / w};
}

Point Layer::convertPoint_toLayer(Point p, const Layer *layer) const {
  // Up to the root, then down to the target.
  const Layer *l = this;
  while (l) {
    // When the target is this layer or an ancestor, the walk ends here and no way down is needed.
    if (l == layer)
      return p;
    auto sup = l->superlayer();
    // The root's own transform is not applied, so p stays in the root's bounds coordinates. That
    // is also the result for a null target.
    if (!sup)
      break;
    p = l->pointToSuperlayer(p);
    l = sup.get();
  }
  if (!layer)
    return p;
  std::vector<const Layer *> chain;
  for (const Layer *t = layer; t; t = t->superlayer().get())
    chain.push_back(t);
  // chain.back() is the target's root; p is in this layer's root coordinates.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // The root is skipped to match the way up, which left its transform out as well. Each later
    // step undoes one layer's transform, from the outermost inwards.
    if (!(*it)->superlayer())
      continue;
    p = (*it)->pointFromSuperlayer(p);
  }
  return p;
}

Point Layer::convertPoint_fromLayer(Point p, const Layer *layer) const {
  // Converting from a layer to this one is the other layer's conversion with this one as the
  // target; only root coordinates need the walk below.
  if (layer)
    return layer->convertPoint_toLayer(p, this);
  // From root coordinates down to this layer.
  std::vector<const Layer *> chain;
  for (const Layer *t = this; t; t = t->superlayer().get())
    chain.push_back(t);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if ((*it)->superlayer())
      p = (*it)->pointFromSuperlayer(p);
  return p;
}

// ---- Key paths -----------------------------------------------------------------------------

namespace {
// Splits at the first dot only, so "bounds.size.width" gives "bounds" and "size.width". Without a
// dot the rest is empty, meaning the whole value.
void splitBase(const std::string &kp, std::string &base, std::string &rest) {
  auto dot = kp.find('.');
  base = dot == std::string::npos ? kp : kp.substr(0, dot);
  rest = dot == std::string::npos ? "" : kp.substr(dot + 1);
}

// An empty rest returns the value itself. A name that does not suit the held type gives an empty
// value, which callers take as no such path.
AnimationValue componentOf(const AnimationValue &v, const std::string &rest) {
  if (rest.empty())
    return v;
  if (auto p = std::get_if<Point>(&v)) {
    if (rest == "x")
      return p->x;
    if (rest == "y")
      return p->y;
    return {};
  }
  if (auto r = std::get_if<Rect>(&v)) {
    if (rest == "origin")
      return r->origin;
    if (rest == "size")
      return r->size;
    if (rest == "origin.x")
      return r->origin.x;
    if (rest == "origin.y")
      return r->origin.y;
    if (rest == "size.width")
      return r->size.width;
    if (rest == "size.height")
      return r->size.height;
    return {};
  }
  if (auto s = std::get_if<Size>(&v)) {
    if (rest == "width")
      return s->width;
    if (rest == "height")
      return s->height;
    return {};
  }
  if (auto t = std::get_if<Transform3D>(&v))
    return transformComponent(*t, rest);
  return {};
}

// The counterpart of componentOf: returns v with one part replaced. Setting "size.width" to 80 in
// a 100 x 50 rectangle gives 80 x 50 with the same origin. An unsuitable part or type leaves a
// point, size or rectangle as it was.
AnimationValue withComponent(const AnimationValue &v, const std::string &rest, const AnimationValue &c) {
  // A whole value of another type is refused. Callers such as presentationLayer use std::get with
  // the model's type, which would throw if the type could change here.
  if (rest.empty())
    return v.index() == c.index() ? c : v;
  auto d = std::get_if<double>(&c);
  if (auto p = std::get_if<Point>(&v)) {
    Point q = *p;
    if (!d)
      return v;
    if (rest == "x")
      q.x = *d;
    else if (rest == "y")
      q.y = *d;
    return q;
  }
  if (auto r = std::get_if<Rect>(&v)) {
    Rect q = *r;
    if (rest == "origin") {
      if (auto pp = std::get_if<Point>(&c))
        q.origin = *pp;
    } else if (rest == "size") {
      if (auto ss = std::get_if<Size>(&c))
        q.size = *ss;
    } else if (d) {
      if (rest == "origin.x")
        q.origin.x = *d;
      else if (rest == "origin.y")
        q.origin.y = *d;
      else if (rest == "size.width")
        q.size.width = *d;
      else if (rest == "size.height")
        q.size.height = *d;
    }
    return q;
  }
  if (auto s = std::get_if<Size>(&v)) {
    Size q = *s;
    if (!d)
      return v;
    if (rest == "width")
      q.width = *d;
    else if (rest == "height")
      q.height = *d;
    return q;
  }
  if (auto t = std::get_if<Transform3D>(&v))
    return transformWithComponent(*t, rest, c);
  return v;
}
} // namespace

AnimationValue Layer::modelValue(const std::string &keyPath) const {
  // Read in place: the renderer asks for a few of these for every layer of every frame.
  const std::string_view path = keyPath;
  const size_t dot = path.find('.');
  // Without a dot, find gives npos and substr takes the whole path, so plain and dotted paths
  // share one lookup. An unknown base returns an empty value.
  const std::string_view base = path.substr(0, dot);
  AnimationValue v;
  if (base == "position")
    v = position_;
  else if (base == "bounds")
    v = bounds_;
  else if (base == "anchorPoint")
    v = anchorPoint_;
  else if (base == "opacity")
    v = opacity_;
  else if (base == "transform")
    v = transform_;
  else if (base == "sublayerTransform")
    v = sublayerTransform_;
  else if (base == "backgroundColor")
    v = backgroundColor_;
  else if (base == "zPosition")
    v = zPosition_;
  else if (base == "contentsRect")
    v = contentsRect_;
  else if (base == "cornerRadius")
    v = cornerRadius_;
  else if (base == "borderWidth")
    v = borderWidth_;
  else if (base == "shadowOpacity")
    v = shadowOpacity_;
  else if (base == "frame")
    v = frame();
  else
    return {};
  if (dot == std::string_view::npos)
    return v;
  return componentOf(v, std::string(path.substr(dot + 1)));
}

// Starts from the model's whole base value, overlays the matching animations, and takes out the
// requested part last. That way a request for "position" also sees an animation of "position.x".
AnimationValue Layer::currentValue(const std::string &keyPath, double now) const {
  std::string base, rest;
  splitBase(keyPath, base, rest);
  if (base == "frame") {
    // Derived from the presented parts.
    Rect b = std::get<Rect>(currentValue("bounds", now));
    Point p = std::get<Point>(currentValue("position", now));
    Transform3D t = std::get<Transform3D>(currentValue("transform", now));
    Point a = std::get<Point>(currentValue("anchorPoint", now));
    return componentOf(frameOf(b, p, a, t), rest);
  }
  AnimationValue value = modelValue(base);
  if (std::holds_alternative<std::monostate>(value))
    return {};
  for (auto &[key, anim] : animations_) {
    auto basic = std::dynamic_pointer_cast<BasicAnimation>(anim);
    if (!basic)
      continue;
    std::string abase, arest;
    splitBase(basic->keyPath, abase, arest);
    if (abase != base)
      continue;
    // The animation is handed the model's part, not the value built up so far; stacking happens in
    // withComponent below.
    AnimationValue model = componentOf(modelValue(base), arest);
    AnimationValue v = basic->valueAt(now, model);
    // An empty result means the animation contributes nothing at this time, so what earlier ones
    // gave stays.
    if (std::holds_alternative<std::monostate>(v))
      continue;
    // Only the animated part is replaced. With the model at 10, 20 and "position.x" now at 50, the
    // value is 50, 20; a later animation of "position.y" would keep that 50.
    value = withComponent(value, arest, v);
  }
  return componentOf(value, rest);
}

AnimationValue Layer::presentationValue(const std::string &keyPath) const {
  // Without animations the picture shows the model (frame included).
  if (animations_.empty())
    return modelValue(keyPath);
  return currentValue(keyPath, Clock::now());
}

Point Layer::presentationPosition() const {
  // Most useful for still layers: the field is returned without building a key path or reading the
  // clock. The other presentation getters take the same shortcut.
  if (animations_.empty())
    return position_;
  auto v = presentationValue("position");
  return std::holds_alternative<Point>(v) ? std::get<Point>(v) : position_;
}

Rect Layer::presentationBounds() const {
  if (animations_.empty())
    return bounds_;
  auto v = presentationValue("bounds");
  return std::holds_alternative<Rect>(v) ? std::get<Rect>(v) : bounds_;
}

double Layer::presentationOpacity() const {
  if (animations_.empty())
    return opacity_;
  auto v = presentationValue("opacity");
  return std::holds_alternative<double>(v) ? std::get<double>(v) : opacity_;
}

Transform3D Layer::presentationTransform() const {
  if (animations_.empty())
    return transform_;
  auto v = presentationValue("transform");
  return std::holds_alternative<Transform3D>(v) ? std::get<Transform3D>(v) : transform_;
}

Transform3D Layer::presentationSublayerTransform() const {
  if (animations_.empty())
    return sublayerTransform_;
  auto v = presentationValue("sublayerTransform");
  return std::holds_alternative<Transform3D>(v) ? std::get<Transform3D>(v) : sublayerTransform_;
}

Ref<Layer> Layer::presentationLayer() const {
  auto p = make<Layer>();
  // The clock is read once, so the animated values in the copy belong to one instant.
  double now = Clock::now();
  auto get = [&](const char *k) { return currentValue(k, now); };
  // Fields are written directly: the setters would report each value to an open animation block as
  // if it were a change. The copy gets no superlayer and no view.
  p->bounds_ = std::get<Rect>(get("bounds"));
  p->position_ = std::get<Point>(get("position"));
  p->anchorPoint_ = std::get<Point>(get("anchorPoint"));
  p->opacity_ = std::get<double>(get("opacity"));
  p->transform_ = std::get<Transform3D>(get("transform"));
  p->sublayerTransform_ = std::get<Transform3D>(get("sublayerTransform"));
  p->backgroundColor_ = std::get<Color>(get("backgroundColor"));
  p->zPosition_ = std::get<double>(get("zPosition"));
  p->contentsRect_ = std::get<Rect>(get("contentsRect"));
  p->hidden_ = hidden_;
  p->masksToBounds_ = masksToBounds_;
  p->contents_ = contents_;
  p->cornerRadius_ = cornerRadius_;
  p->borderWidth_ = borderWidth_;
  p->borderColor_ = borderColor_;
  p->name_ = name_;
  return p;
}

// ---- Animations ----------------------------------------------------------------------------

void Layer::willChange(const char *keyPath) {
  // Outside an animation block a change is simply stored, with nothing announced.
  if (ViewAnimation::isCollecting())
    ViewAnimation::layerWillChange(*this, keyPath);
}

void Layer::addAnimation(const Ref<Animation> &anim0, const std::string &key0) {
  if (!anim0)
    return;
  // The layer runs its own copy, as the platform does, so one animation object may be added
  // to several layers.
  Ref<Animation> anim = anim0->copyAnimation();
  if (auto b = std::dynamic_pointer_cast<BasicAnimation>(anim)) {
    // An animation without a key path has nothing to act on. Leaving here, before the removal
    // below, keeps an existing animation under the same key running.
    if (b->keyPath.empty())
      return;
  }
  std::string key = key0.empty() ? "anim-" + std::to_string(++nextKey_) : key0;
  double now = Clock::now();
  // Taken before the old animation under this key is removed. Afterwards the shown value could
  // fall back to the model, and the new animation would start with a jump.
  if (auto b = std::dynamic_pointer_cast<BasicAnimation>(anim))
    b->capturedFrom_ = presentationValue(b->keyPath);
  removeAnimationForKey(key);
  anim->layer_ = self<Layer>();
  anim->key_ = key;
  // A positive beginTime is an absolute time on the same clock; otherwise the start is now. The
  // delay is added either way, so at time 100 a delay of 0.5 starts at 100.5.
  anim->startTime_ = (anim->beginTime > 0 ? anim->beginTime : now) + anim->delay;
  animations_.emplace_back(key, anim);
  if (auto t = std::dynamic_pointer_cast<Transition>(anim))
    Transition::record({t->type, t->subtype, t->duration, anim->startTime_, description()});
  if (auto d = std::dynamic_pointer_cast<AnimationDelegate>(anim->delegate))
    d->animationDidStart(anim);
  double end = anim->endTime();
  // An endless animation gets no timer and stays until it is removed. An end already past is
  // clamped to a wait of 0, so the finish still comes through the run loop.
  if (std::isfinite(end)) {
    // Non-null while the end timer is pending, which is how animationEnded knows there is one to
    // cancel. It makes the animation hold itself, so it must be reset on both ways out.
    anim->endTimer_ = anim;
    Weak<Animation> weak = anim;
    RunLoop::main().performAfter(std::max(0.0, end - now), anim, "animationDidFinish", [weak] {
      auto a = weak.lock();
      if (!a || a->ended_)
        return;
      auto layer = a->layer_.lock();
      a->endTimer_.reset();
      // Taken off the layer before end is called, so whoever is told of the end no longer finds it
      // there. Without removedOnCompletion it stays and keeps affecting the presented value
      // lookup.
      if (layer && a->removedOnCompletion) {
        auto &v = layer->animations_;
        v.erase(std::remove_if(v.begin(), v.end(), [&](auto &e) { return e.second == a; }), v.end());
      }
      a->end(true);
    });
  }
}

Ref<Animation> Layer::animationForKey(const std::string &key) const {
  for (auto &[k, a] : animations_)
    if (k == key)
      return a;
  return nullptr;
}

// Does not touch animations_: the remove methods take the entry out first. An animation that has
// already ended is not told again.
void Layer::animationEnded(const Ref<Animation> &anim, bool finished) {
  if (!anim || anim->ended_)
    return;
  if (anim->endTimer_) {
    // Cancelled so that a removed animation is not also reported as finished when its timer falls
    // due.
    RunLoop::main().cancelPreviousPerformRequests(anim.get());
    anim->endTimer_.reset();
  }
  if (finished) {
    anim->end(true);
    return;
  }
  // A removed animation tells its owner on the next turn of the run loop, so the code that
  // removed it finishes first.
  RunLoop::main().performAfter(0, anim, "animationDidStop", [anim] { anim->end(false); });
}

void Layer::removeAnimationForKey(const std::string &key) {
  for (auto it = animations_.begin(); it != animations_.end(); ++it) {
    if (it->first != key)
      continue;
    // Erasing drops the list's reference, so one is kept for the call below. addAnimation clears a
    // key before using it, so there is at most one match and the search can stop.
    Ref<Animation> a = it->second;
    animations_.erase(it);
    animationEnded(a, false);
    return;
  }
}

void Layer::removeAllAnimations() {
  // The list is emptied before the animations are told, so it is not being walked while
  // animationEnded runs.
  auto all = std::move(animations_);
  animations_.clear();
  for (auto &e : all)
    animationEnded(e.second, false);
}

bool Layer::blocksInteraction_() const {
  double now = Clock::now();
  // The start time is not looked at, so touches are held back during the delay too. An animation
  // kept past its end no longer blocks.
  for (auto &e : animations_)
    if (e.second->blocksInteraction && now < e.second->endTime())
      return true;
  return false;
}

std::string Layer::description() const {
  char buf[256];
  Rect f = frame();
  std::snprintf(buf, sizeof buf, "; frame = (%g %g; %g %g)", f.origin.x, f.origin.y, f.size.width,
                f.size.height);
  std::string d = Object::description();
  // The closing bracket is taken off and put back after the frame, so the frame appears inside the
  // base description.
  if (!d.empty() && d.back() == '>')
    d.pop_back();
  return d + buf + ">";
}
