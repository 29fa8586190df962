// A layer: the drawn part of a view (or a free-standing sublayer). Holds the model values;
// animations added to it give presentation values at the current time.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/Geometry.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class Image;
class View;

class Layer : public Object {
public:
  static Ref<Layer> layer();

  // Geometry. frame is derived from position, bounds, anchorPoint and transform (the bounding
  // box of the transformed bounds in the superlayer); setting it sets position and bounds size.
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect &r);
  Point position() const { return position_; }
  void setPosition(Point p);
  // The point of the bounds (unit coordinates) that sits at position; changing it moves the frame.
  Point anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(Point p);
  double zPosition() const { return zPosition_; }
  Transform3D transform() const { return transform_; }
  void setTransform(const Transform3D &t);
  AffineTransform affineTransform() const { return transform_.affine(); }
  void setAffineTransform(const AffineTransform &t) { setTransform(Transform3D::makeAffine(t)); }
  // Applied to every sublayer (perspective lives here: m34 = -1/eyeDistance).
  Transform3D sublayerTransform() const { return sublayerTransform_; }
  void setSublayerTransform(const Transform3D &t);
  Rect frame() const;
  void setFrame(const Rect &r);

  // Appearance.
  double opacity() const { return opacity_; }
  void setOpacity(double o);
  bool isHidden() const { return hidden_; }
  void setHidden(bool h) { hidden_ = h; }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) { masksToBounds_ = m; }
  Ref<Image> contents() const { return contents_; }
  void setContents(const Ref<Image> &image) { contents_ = image; }
  // Part of the contents shown, in unit coordinates.
  Rect contentsRect() const { return contentsRect_; }
  Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color &c);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r) { cornerRadius_ = r; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w) { borderWidth_ = w; }
  Color borderColor() const { return borderColor_; }
  void setBorderColor(const Color &c) { borderColor_ = c; }
  std::string name() const { return name_; }
  void setName(const std::string &n) { name_ = n; }

  // Tree.
  Ref<Layer> superlayer() const { return superlayer_.lock(); }
  const std::vector<Ref<Layer>> &sublayers() const { return sublayers_; }
  void addSublayer(const Ref<Layer> &layer);
  void insertSublayer_atIndex(const Ref<Layer> &layer, size_t index);
  void insertSublayer_below(const Ref<Layer> &layer, const Ref<Layer> &sibling);
  void removeFromSuperlayer();
  // The view this layer backs (null for a free-standing layer).
  Ref<View> delegateView() const { return view_.lock(); }
  void setDelegateView(const Ref<View> &v) { view_ = v; }

  // Coordinates (model values), through transforms and sublayer transforms of the chain.
  Point convertPoint_toLayer(Point p, const Layer *layer) const;
  Point convertPoint_fromLayer(Point p, const Layer *layer) const;
  // Maps a point of this layer's bounds to its superlayer (affine part of the transform).
  Point pointToSuperlayer(Point p) const;
  Point pointFromSuperlayer(Point p) const;
  // Transform from this layer's bounds coordinates to the superlayer's, 3-D
  // (includes the superlayer's sublayerTransform about its bounds centre).
  Transform3D transformToSuperlayer(bool presentation = false) const;
  // The same with `own` in place of the layer's own transform.
  Transform3D transformToSuperlayer(bool presentation, const Transform3D &own) const;

  // Animations. A new animation under an existing key replaces it (the old one ends not
  // finished). An empty key gets a unique one.
  void addAnimation(const Ref<Animation> &anim, const std::string &key);
  Ref<Animation> animationForKey(const std::string &key) const;
  void removeAnimationForKey(const std::string &key);
  void removeAllAnimations();
  bool hasAnimations() const { return !animations_.empty(); }

  // Key-path values: "position", "position.x", "position.y", "bounds", "bounds.size",
  // "bounds.origin", "bounds.size.width", "bounds.size.height", "anchorPoint", "opacity",
  // "transform", "transform.rotation"(.x/.y/.z), "transform.scale"(.x/.y),
  // "transform.translation"(.x/.y), "sublayerTransform", "backgroundColor", "zPosition".
  AnimationValue modelValue(const std::string &keyPath) const;
  // The value shown at Clock::now() with every running animation applied.
  AnimationValue presentationValue(const std::string &keyPath) const;
  // Presentation shortcuts.
  Point presentationPosition() const;
  Rect presentationBounds() const;
  double presentationOpacity() const;
  Transform3D presentationTransform() const;
  Transform3D presentationSublayerTransform() const;
  // A copy of this layer's own values at Clock::now() (no sublayers).
  Ref<Layer> presentationLayer() const;

  std::string description() const override;

  // Internal: called when an animation ends on a timer or is removed.
  void animationEnded(const Ref<Animation> &anim, bool finished);
  // Whether a running animation drops touches to the view.
  bool blocksInteraction_() const;

private:
  // Told before a property changes (by its key path): an animation block collects it.
  void willChange(const char *keyPath);
  AnimationValue currentValue(const std::string &keyPath, double now) const;

  Rect bounds_;
  Point position_;
  Point anchorPoint_{0.5, 0.5};
  double zPosition_ = 0;
  Transform3D transform_;
  Transform3D sublayerTransform_;
  double opacity_ = 1;
  bool hidden_ = false;
  bool masksToBounds_ = false;
  Ref<Image> contents_;
  Rect contentsRect_{{0, 0}, {1, 1}};
  Color backgroundColor_ = Color::clear();
  double cornerRadius_ = 0;
  double borderWidth_ = 0;
  Color borderColor_ = Color::black();
  double shadowOpacity_ = 0;
  std::string name_;

  Weak<Layer> superlayer_;
  std::vector<Ref<Layer>> sublayers_;
  Weak<View> view_;
  // Insertion order matters: later animations of the same property apply on top.
  std::vector<std::pair<std::string, Ref<Animation>>> animations_;
  uint64_t nextKey_ = 0;
};
