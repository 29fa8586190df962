/*
 * Ties the shared page view to the recommended-app pages and runs the countdown button. Folder and
 * version questions go to PromotionPageManager, while the two hooks decide when the loading view
 * disappears and when the delegate hears of it. The button is independent of the page view: it
 * re-arms a one-second timer until its count is used up, then calls its owner.
 */
#include "Classes/more/PromotionPageView.h"

#include "Classes/more/PromotionPageManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/ActivityIndicatorView.h"

std::string PromotionPageView::contentsFolder() const {
  return PromotionPageManager::sharedManager()->getPromotionDictory();
}

int PromotionPageView::currentVersion() const {
  return PromotionPageManager::sharedManager()->getCurrentVersion();
}

void PromotionPageView::storeVersion(int version) {
  PromotionPageManager::sharedManager()->setCurrentVersion(version);
}

// The running load is stopped before the local copy is loaded, so the two do not compete for the
// web view. The loading view goes even if the local copy is blank, since the version check has
// brought no newer one. The delegate is told last, once the fallback is under way.
void PromotionPageView::versionCheckDidFail() {
  removeLoadingView();
  webView()->stopLoading();
  loadContents();
  if (auto d = delegate())
    d->promotionPageViewFailed(self<PromotionPageView>());
}

void PromotionPageView::pageDidAppear() {
  if (auto d = delegate())
    d->promotionPageViewDidFinishLoad(self<PromotionPageView>());
  // A blank local copy keeps the loading view up although the web view has finished its load.
  if (!PromotionPageManager::sharedManager()->isBlankPage())
    removeLoadingView();
}

void PromotionCloseBarButtonItem::initWithTitle_style_target_action(const std::string &title,
                                                                    BarButtonItemStyle style,
                                                                    const Ref<Object> &target,
                                                                    const std::string &selector,
                                                                    std::function<void()> action) {
  // The base gets no target and no action, which is why a tap has no effect. The owner is kept
  // apart for tick, and the given title is replaced by "3" just below.
  BarButtonItem::initWithTitle_style_target_action(title, style, nullptr, "", nullptr);
  callBackTarget_ = target;
  callBackSelector_ = selector;
  callBack_ = std::move(action);
  limitedIndex_ = 3;
  setTitle(strFormat("%d", limitedIndex_));
  Weak<PromotionCloseBarButtonItem> weak = self<PromotionCloseBarButtonItem>();
  RunLoop::main().performAfter(1.0, make<Object>(), "countDown", [weak] {
    if (auto me = weak.lock())
      me->tick();
  });
}

// Starting from 3, the first tick shows 2, the second shows 1, and the third finds 1 and calls the
// owner, about three seconds after the start. That last tick sets no new timer, so the owner is
// called at most once per countdown, and not at all if it is gone. The weak reference lets a
// discarded button end its countdown early.
void PromotionCloseBarButtonItem::tick() {
  if (limitedIndex_ == 1) {
    if (auto target = callBackTarget_.lock(); target && callBack_)
      callBack_();
    return;
  }
  --limitedIndex_;
  setTitle(strFormat("%d", limitedIndex_));
  Weak<PromotionCloseBarButtonItem> weak = self<PromotionCloseBarButtonItem>();
  RunLoop::main().performAfter(1.0, make<Object>(), "countDown", [weak] {
    if (auto me = weak.lock())
      me->tick();
  });
}
