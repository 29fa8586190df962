// A view: a rectangle of the screen with its layer, subviews, touches and animations.
#pragma once

#include "Platform/ui/Color.h"
#include "Platform/ui/Geometry.h"
#include "Platform/ui/Layer.h"
#include "Platform/ui/Responder.h"

#include <functional>
#include <string>
#include <vector>

class Window;
class ViewController;

enum class ViewContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight
};

enum AutoresizingMask : unsigned {
  AutoresizingNone = 0,
  AutoresizingFlexibleLeftMargin = 1 << 0,
  AutoresizingFlexibleWidth = 1 << 1,
  AutoresizingFlexibleRightMargin = 1 << 2,
  AutoresizingFlexibleTopMargin = 1 << 3,
  AutoresizingFlexibleHeight = 1 << 4,
  AutoresizingFlexibleBottomMargin = 1 << 5,
};

// Curves of view animations (same numbering as AnimationCurve).
using ViewAnimationCurve = AnimationCurve;

enum ViewAnimationOptions : unsigned {
  ViewAnimationOptionLayoutSubviews = 1 << 0,
  ViewAnimationOptionAllowUserInteraction = 1 << 1,
  ViewAnimationOptionBeginFromCurrentState = 1 << 2,
  ViewAnimationOptionRepeat = 1 << 3,
  ViewAnimationOptionAutoreverse = 1 << 4,
  ViewAnimationOptionCurveEaseInOut = 0 << 16,
  ViewAnimationOptionCurveEaseIn = 1 << 16,
  ViewAnimationOptionCurveEaseOut = 2 << 16,
  ViewAnimationOptionCurveLinear = 3 << 16,
  ViewAnimationOptionTransitionNone = 0 << 20,
  ViewAnimationOptionTransitionFlipFromLeft = 1 << 20,
  ViewAnimationOptionTransitionFlipFromRight = 2 << 20,
  ViewAnimationOptionTransitionCurlUp = 3 << 20,
  ViewAnimationOptionTransitionCurlDown = 4 << 20,
  ViewAnimationOptionTransitionCrossDissolve = 5 << 20,
};

enum class ViewAnimationTransition { None, FlipFromLeft, FlipFromRight, CurlUp, CurlDown };

class View : public Responder {
public:
  View();
  ~View() override;
  // Every view is made with make<T>() and then one of these (or a subclass's own init).
  virtual void initWithFrame(const Rect &frame);
  void init() { initWithFrame(Rect{}); }

  Ref<Layer> layer() const { return layer_; }

  // Geometry (model values). frame is the bounding box of the transformed bounds in the
  // superview; setting it with a non-identity transform keeps the transform.
  Rect frame() const;
  virtual void setFrame(const Rect &frame);
  Rect bounds() const;
  virtual void setBounds(const Rect &bounds);
  Point center() const;
  void setCenter(Point center);
  AffineTransform transform() const;
  void setTransform(const AffineTransform &t);
  void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
  ViewContentMode contentMode() const { return contentMode_; }
  void setContentMode(ViewContentMode m) { contentMode_ = m; }

  // Appearance.
  double alpha() const;
  void setAlpha(double a);
  bool isHidden() const;
  void setHidden(bool h);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  Color backgroundColor() const;
  void setBackgroundColor(const Color &c);
  bool clipsToBounds() const;
  void setClipsToBounds(bool b);
  long tag() const { return tag_; }
  void setTag(long t) { tag_ = t; }
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool b) { userInteractionEnabled_ = b; }
  void setMultipleTouchEnabled(bool b) { multipleTouchEnabled_ = b; }

  // Hierarchy. superview is a back reference; subviews are held, back to front.
  Ref<View> superview() const { return superview_.lock(); }
  const std::vector<Ref<View>> &subviews() const { return subviews_; }
  void addSubview(const Ref<View> &view);
  void insertSubview_atIndex(const Ref<View> &view, long index);
  void insertSubview_belowSubview(const Ref<View> &view, const Ref<View> &sibling);
  void insertSubview_aboveSubview(const Ref<View> &view, const Ref<View> &sibling);
  void removeFromSuperview();
  void bringSubviewToFront(const Ref<View> &view);
  void sendSubviewToBack(const Ref<View> &view);
  bool isDescendantOfView(const View *view) const;
  // This view or the first descendant (depth first) with the tag.
  Ref<View> viewWithTag(long tag);
  // The window the view is in (null when not in one).
  Ref<Window> window() const;

  // Hooks (default: nothing).
  virtual void willMoveToSuperview(const Ref<View> &newSuperview);
  virtual void didMoveToSuperview();
  virtual void willMoveToWindow(const Ref<Window> &newWindow);
  virtual void didMoveToWindow();
  virtual void didAddSubview(const Ref<View> &subview);
  virtual void willRemoveSubview(const Ref<View> &subview);

  // Layout. setNeedsLayout marks the view (and its superviews as having a marked view below);
  // layoutIfNeeded runs layoutSubviews now on marked views of this subtree; the window lays out
  // marked views before each render and touch, entering only subtrees with a mark.
  void setNeedsLayout();
  void layoutIfNeeded();
  virtual void layoutSubviews();
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();
  // Custom drawing: a view that draws sets this; the renderer then calls drawRect with a
  // current GraphicsContext (see Renderer.h).
  virtual bool drawsContent() const { return false; }
  virtual void drawRect(const Rect &rect);
  // For a view that draws: a digest of everything its drawRect reads besides its bounds, so that
  // the window is not drawn again where it did not change; 0 when it cannot tell (then it is
  // drawn again at every frame).
  virtual uint64_t drawnContentDigest() const { return 0; }
  // Whether the view's picture changes with time alone (a spinner turning, pictures cycling),
  // not only when something sets it: the window is then drawn on every frame while it shows.
  virtual bool isAnimatingContent() const { return false; }
  void setNeedsDisplay() {}

  // Coordinates. A null view means the window.
  Point convertPoint_toView(Point p, const View *view) const;
  Point convertPoint_fromView(Point p, const View *view) const;
  Rect convertRect_toView(const Rect &r, const View *view) const;

  // Hit testing: the deepest visible, interactive descendant containing the point (in this
  // view's coordinates). Hidden views, alpha < 0.01 and disabled interaction are skipped. A view
  // whose animation takes no touches holds the point off: none is hit, not even what it covers.
  virtual Ref<View> hitTest(Point p, const Event *event = nullptr);
  virtual bool pointInside(Point p, const Event *event = nullptr) const;

  Responder *nextResponder() const override;
  // Internal: the layer's bounds size changed (autoresizing, layout).
  void boundsSizeChanged_(Size oldSize);
  // The controller whose view this is (set by ViewController).
  Ref<ViewController> viewController() const { return viewController_.lock(); }
  void setViewController_(const Ref<ViewController> &vc) { viewController_ = vc; }

  // "<Class: 0x...; frame = (x y; w h); ...>".
  std::string description() const override;
  // The mouse wheel turned over the view (points each way; positive dy is the wheel turned
  // away): true when the view took it (the window then looks no further up the tree).
  virtual bool turnByWheel_(double, double) { return false; }
  // A key as a command (Keyboard::command): true when the view took it.
  virtual bool keyCommand_(const std::string &) { return false; }
  // What the console shows as a view's text or title, and its image name ("" when none).
  virtual std::string consoleText() const { return ""; }
  virtual std::string consoleImageName() const { return ""; }
  // Extra console flags ("selected", "disabled", "on"...), empty by default.
  virtual std::vector<std::string> consoleFlags() const { return {}; }
  // Whether the view and every superview are shown (not hidden, alpha >= 0.01) in a window.
  bool isVisibleOnScreen() const;

  // ---- View animations -----------------------------------------------------------------
  // Property changes inside `animations` take effect at once in the model; the layers animate
  // from their presentation values. completion(finished) runs from a run-loop timer at the end,
  // with false when an animation was removed or replaced by a newer one.
  static void animateWithDuration(double duration, double delay, unsigned options,
                                  const std::function<void()> &animations,
                                  std::function<void(bool)> completion = {});
  static void animateWithDuration(double duration, const std::function<void()> &animations,
                                  std::function<void(bool)> completion = {});
  static void transitionWithView(const Ref<View> &view, double duration, unsigned options,
                                 const std::function<void()> &animations,
                                 std::function<void(bool)> completion = {});
  // Animation blocks (begin...commit); may nest, the outermost commit starts them.
  static void beginAnimations(const std::string &animationID = "", void *context = nullptr);
  static void commitAnimations();
  static void setAnimationDuration(double d);
  // The delegate is kept alive until the block's animations stop.
  static void setAnimationDelegate(const Ref<Object> &delegate);
  // animationDidStop:finished:context: of the delegate.
  static void setAnimationDidStopSelector(
      std::function<void(const std::string &animationID, bool finished, void *context)> fn);
  static void setAnimationsEnabled(bool enabled);
  static bool areAnimationsEnabled();
  // Default duration of an animation block.
  static constexpr double kDefaultAnimationDuration = 0.2;

protected:
  // Subclasses may draw their own content: the renderer asks every view for it.
  friend class Renderer;

private:
  void insertSubviewImpl(const Ref<View> &view, long index);
  // Whether the layer of the subview at the index is where a move of it to there puts it: just
  // below the next subview's layer, or on top.
  bool layerInSubviewOrder(long index) const;
  void notifyWindowChange(const Ref<Window> &oldWindow, const Ref<Window> &newWindow, bool did);
  void autoresizeSubviews(Size oldSize);
  void layoutTree();
  // Marks the superviews as having a view below that needs layout.
  void markSuperviewsForLayout();
  bool hasLayoutMark() const { return needsLayout_ || subviewNeedsLayout_; }

  Ref<Layer> layer_;
  Weak<View> superview_;
  std::vector<Ref<View>> subviews_;
  Weak<ViewController> viewController_;
  long tag_ = 0;
  bool userInteractionEnabled_ = true;
  bool multipleTouchEnabled_ = false;
  bool opaque_ = true;
  bool needsLayout_ = true;
  // Some view below needs layout (the walk enters only subtrees with this or needsLayout_).
  bool subviewNeedsLayout_ = false;
  bool autoresizesSubviews_ = true;
  unsigned autoresizingMask_ = AutoresizingNone;
  ViewContentMode contentMode_ = ViewContentMode::ScaleToFill;
  friend class Window;
};
