/*
 * Runs a row of tab buttons along the bottom edge and shows one child controller's view with it.
 * The bar only reports a press through onSelect_; the controller checks the index, asks its
 * delegate, changes selectedIndex_ and then tells the bar which item to mark. layoutChildren makes
 * the view tree match selectedIndex_, so the index has to change before it runs. The stored
 * closures hold weak references, since the objects that keep them are themselves held by the bar
 * or the controller.
 */
#include "Platform/ui/TabBarController.h"

#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Screen.h"

#include <algorithm>

namespace {
class TabContainerView : public View {
public:
  std::string className() const override { return "LayoutContainerView"; }
  std::function<void()> layout;
  void layoutSubviews() override {
    if (layout)
      layout();
  }
};
} // namespace

// ---- TabBar --------------------------------------------------------------------------------

void TabBar::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::rgba(0.1, 0.1, 0.1, 1));
}

void TabBar::setItems(const std::vector<Ref<TabBarItem>> &items) {
  items_ = items;
  // A selection that is not in the new list is dropped, not moved to another item;
  // setViewControllers_animated picks the new one right after.
  if (selected_ && std::find(items_.begin(), items_.end(), selected_) == items_.end())
    selected_ = nullptr;
  refresh();
}

void TabBar::setSelectedItem(const Ref<TabBarItem> &item) {
  selected_ = item;
  for (size_t i = 0; i < buttons_.size() && i < items_.size(); ++i)
    buttons_[i]->setSelected(items_[i] == selected_);
}

// Throws the buttons away and builds new ones from the items, so a changed title or image needs no
// separate update path. Button i belongs to item i, which setSelectedItem relies on.
void TabBar::refresh() {
  for (auto &b : buttons_)
    b->removeFromSuperview();
  buttons_.clear();
  Weak<TabBar> weak = self<TabBar>();
  for (size_t i = 0; i < items_.size(); ++i) {
    auto &item = items_[i];
    item->onChange_ = [weak] {
      if (auto t = weak.lock())
        t->refresh();
    };
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setTitle_forState(item->title(), ControlStateNormal);
    b->setTitleColor_forState(Color::lightGray(), ControlStateNormal);
    b->setTitleColor_forState(Color::whiteColor(), ControlStateSelected);
    b->titleLabel()->setFont(Font::boldSystemFontOfSize(10));
    if (item->image())
      b->setImage_forState(item->image(), ControlStateNormal);
    if (item->selectedImage())
      b->setImage_forState(item->selectedImage(), ControlStateSelected);
    b->setSelected(item == selected_);
    b->setTag(item->tag());
    // Captured by value. It stays right because setItems rebuilds the buttons whenever the list
    // changes.
    long index = long(i);
    b->addTarget(
        nullptr, "tabPressed:",
        [weak, index](const Ref<Object> &) {
          auto t = weak.lock();
          if (t && t->onSelect_)
            t->onSelect_(index);
        },
        ControlEventTouchUpInside);
    addSubview(b);
    buttons_.push_back(b);
  }
  layoutSubviews();
}

void TabBar::layoutSubviews() {
  Rect b = bounds();
  if (buttons_.empty())
    return;
  // Left edges are rounded down from the exact share so that the error does not add up: 320 wide
  // with 3 tabs gives edges at 0, 106 and 213, with a width of 106.
  double w = b.width() / double(buttons_.size());
  for (size_t i = 0; i < buttons_.size(); ++i)
    buttons_[i]->setFrame(rectMake(std::floor(w * double(i)), 1, std::floor(w), b.height() - 2));
}

// ---- TabBarController ----------------------------------------------------------------------

Ref<TabBar> TabBarController::tabBar() {
  // Built on first use, because setViewControllers_animated needs the bar even when no view is
  // loaded. This frame is provisional; layoutChildren sets it from the container.
  if (!tabBar_) {
    tabBar_ = make<TabBar>();
    Rect s = Screen::mainScreen()->bounds();
    tabBar_->initWithFrame(rectMake(0, s.height() - TabBar::kHeight, s.width(), TabBar::kHeight));
    Weak<TabBarController> weak = self<TabBarController>();
    tabBar_->onSelect_ = [weak](long i) {
      if (auto t = weak.lock())
        t->userSelectedIndex_(i);
    };
  }
  return tabBar_;
}

void TabBarController::loadView() {
  auto v = make<TabContainerView>();
  v->initWithFrame(Screen::mainScreen()->applicationFrame());
  v->setBackgroundColor(Color::black());
  Weak<TabBarController> weak = self<TabBarController>();
  v->layout = [weak] {
    if (auto t = weak.lock())
      t->layoutChildren();
  };
  // The view must be set before layoutChildren, which returns at once while no view is loaded.
  setView(v);
  v->addSubview(tabBar());
  layoutChildren();
}

void TabBarController::layoutChildren() {
  if (!isViewLoaded())
    return;
  Ref<View> v = view();
  Rect b = v->bounds();
  Ref<ViewController> sel = selectedViewController();
  // A pushed controller that hides the bottom bar hides the tab bar.
  bool hideBar = false;
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(sel))
    for (auto &c : nav->viewControllers())
      if (c != nav->viewControllers().front() && c->hidesBottomBarWhenPushed())
        hideBar = true;
  Ref<TabBar> bar = tabBar();
  bar->setHidden(hideBar);
  bar->setFrame(rectMake(0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight));
  for (auto &c : children_)
    if (c != sel && c->isViewLoaded() && c->view()->superview() == v)
      c->view()->removeFromSuperview();
  if (sel) {
    Ref<View> cv = sel->view();
    cv->setFrame(rectMake(0, 0, b.width(), hideBar ? b.height() : b.height() - TabBar::kHeight));
    if (cv->superview() != v)
      v->insertSubview_belowSubview(cv, bar);
  }
}

void TabBarController::setViewControllers_animated(const std::vector<Ref<ViewController>> &list, bool) {
  // Must be read before children_ is replaced, as the same index may then mean another controller.
  Ref<ViewController> oldSel = selectedViewController();
  bool shown = isAppeared_() || appearing_();
  for (auto &c : children_)
    if (std::find(list.begin(), list.end(), c) == list.end()) {
      if (c->isViewLoaded())
        c->view()->removeFromSuperview();
      c->setParentViewController_(nullptr);
    }
  children_ = list;
  std::vector<Ref<TabBarItem>> items;
  for (auto &c : children_) {
    c->setParentViewController_(self<ViewController>());
    items.push_back(c->tabBarItem());
  }
  tabBar()->setItems(items);
  // An index still in range is kept, even if another child now sits there. Index 2 with a new list
  // of 2 falls back to 0, and an empty list gives -1.
  if (selectedIndex_ < 0 || selectedIndex_ >= long(children_.size()))
    selectedIndex_ = children_.empty() ? -1 : 0;
  Ref<ViewController> sel = selectedViewController();
  tabBar()->setSelectedItem(sel ? sel->tabBarItem() : nullptr);
  // The begin calls come before the views are swapped and the end calls after, with layoutChildren
  // between them. Off screen, the swap happens without either.
  if (sel != oldSel && shown) {
    if (oldSel)
      oldSel->beginAppearance_(false, false);
    if (sel)
      sel->beginAppearance_(true, false);
  }
  layoutChildren();
  if (sel != oldSel && shown) {
    if (oldSel)
      oldSel->endAppearance_(false, false);
    if (sel)
      sel->endAppearance_(true, false);
  }
}

Ref<ViewController> TabBarController::selectedViewController() const {
  if (selectedIndex_ < 0 || selectedIndex_ >= long(children_.size()))
    return nullptr;
  return children_[size_t(selectedIndex_)];
}

void TabBarController::setSelectedIndex(long index) {
  // Choosing the current index again does nothing, so appearance calls are not repeated. The
  // delegate is not asked here; userSelectedIndex_ does that.
  if (index < 0 || index >= long(children_.size()) || index == selectedIndex_)
    return;
  Ref<ViewController> oldSel = selectedViewController();
  selectedIndex_ = index;
  Ref<ViewController> sel = selectedViewController();
  tabBar()->setSelectedItem(sel->tabBarItem());
  bool shown = isAppeared_() || appearing_();
  if (shown) {
    if (oldSel)
      oldSel->beginAppearance_(false, false);
    sel->beginAppearance_(true, false);
  }
  layoutChildren();
  if (shown) {
    if (oldSel)
      oldSel->endAppearance_(false, false);
    sel->endAppearance_(true, false);
  }
}

void TabBarController::userSelectedIndex_(long index) {
  if (index < 0 || index >= long(children_.size()))
    return;
  // Strong references keep the controller and the child alive even if a delegate call replaces the
  // children.
  Ref<TabBarController> me = self<TabBarController>();
  Ref<ViewController> vc = children_[size_t(index)];
  if (auto d = delegate(); d && !d->tabBarController_shouldSelectViewController(me, vc))
    return;
  if (index == selectedIndex_) {
    // Tapping the shown tab takes its navigation stack back to the root.
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc))
      nav->popToRootViewControllerAnimated(true);
  } else {
    setSelectedIndex(index);
  }
  if (auto d = delegate())
    d->tabBarController_didSelectViewController(me, vc);
}

// One child that refuses blocks the rotation; with no children only portrait is allowed.
bool TabBarController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  for (auto &c : children_)
    if (!c->shouldAutorotateToInterfaceOrientation(o))
      return false;
  return !children_.empty() ? true : o == InterfaceOrientation::Portrait;
}
