// The recommended-app pages of the current language (PromotionPageManager), and the countdown
// button of the detail page's modal form.
#pragma once

#include "Classes/more/PageContentsView.h"
#include "Platform/ui/BarButtonItem.h"

class PromotionPageView;

class PromotionPageViewDelegate {
public:
  virtual ~PromotionPageViewDelegate() = default;
  virtual void promotionPageViewDidFinishLoad(const Ref<PromotionPageView> &) {}
  virtual void promotionPageViewFailed(const Ref<PromotionPageView> &) {}
};

class PromotionPageView : public PageContentsView {
public:
  Ref<PromotionPageViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<PromotionPageViewDelegate> &d) { delegate_ = d; }

  std::string contentsFolder() const override;
  std::string packFileName() const override { return extern_PromotionPage_ZipFile; }
  std::string pagesFolderName() const override { return "_promotion"; }
  std::string centerPath() const override { return "/promotion"; }
  std::string defaultThemeID() const override { return "default"; }
  int currentVersion() const override;
  void storeVersion(int version) override;
  bool isPromotion() const override { return true; }

protected:
  void versionCheckDidFail() override;
  void pageDidAppear() override;

private:
  Weak<PromotionPageViewDelegate> delegate_;
};

// A bar button that shows 3, 2, 1 at one-second steps and then hands over to its owner; tapping
// it does nothing.
class PromotionCloseBarButtonItem : public BarButtonItem {
public:
  void initWithTitle_style_target_action(const std::string &title, BarButtonItemStyle style,
                                         const Ref<Object> &target, const std::string &selector,
                                         std::function<void()> action);
  unsigned limitedIndex() const { return limitedIndex_; }

private:
  void tick();
  unsigned limitedIndex_ = 3;
  Weak<Object> callBackTarget_;
  std::string callBackSelector_;
  std::function<void()> callBack_;
};
