#include "Classes/core/CUpdateViewController.h"

#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/core/SettingUpdater.h"
#include "Classes/core/UpdateSyncLarkwave.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Screen.h"

namespace {
bool flag(const char *key) { return Settings::standard().get(key).boolValue(); }
// Settings::set writes the store to disk at once.
void setFlag(const char *key) { Settings::standard().set(key, true); }
} // namespace

void CUpdateViewController::loadView() {
  auto v = make<View>();
  v->initWithFrame(Screen::mainScreen()->bounds());
  v->setBackgroundColor(Color::black());
  bgImageView_ = make<ImageView>();
  bgImageView_->initWithFrame(Rect{0, 0, 320, 480});
  v->addSubview(bgImageView_);
  setView(v);
  // The launch picture is decoded after the launch, and only while this screen still shows: a
  // start for an alarm sets its ring first, and most launches hand over to the main screen at once.
  Weak<CUpdateViewController> weak = self<CUpdateViewController>();
  RunLoop::main().post([weak] {
    auto me = weak.lock();
    if (me && me->bgImageView_->window())
      me->bgImageView_->setImage(Image::imageWithContentsOfFile(Bundle::resourcePath() + "/Default.png"));
  });
}

bool CUpdateViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  return o == InterfaceOrientation::Portrait;
}

void CUpdateViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  auto keep = self<CUpdateViewController>(); // handing over releases this screen
  SettingUpdater::isHaveBasicSoundInDocumentFolder();
  if (!updateDownloadSound() && !update241Data())
    didCheckUpdate();
}

Ref<VUpdateLoadingView> CUpdateViewController::makeOverlay(int kind, const std::string &textKey) {
  auto overlay = make<VUpdateLoadingView>();
  auto delegate = std::static_pointer_cast<VUpdateLoadingViewDelegate>(self<CUpdateViewController>());
  if (kind == VUpdateLoadingView::DataPack)
    overlay->initUpdateWithFrame_withDelegate(view()->bounds(), delegate);
  else
    overlay->initSpecialWithFrame_withDelegate(view()->bounds(), delegate);
  overlay->setTextLabelWithText(LS(textKey));
  view()->addSubview(overlay);
  return overlay;
}

bool CUpdateViewController::updateDownloadSound() {
  if (flag(kSoundDownloadKey))
    return false;
  // The pack carries this version's channel list too.
  setFlag(kChannelListKey);
  if (loadingView_)
    return true;
  // The moving text belongs to an older version's data only; a new install just gets ready.
  loadingView_ = makeOverlay(VUpdateLoadingView::DataPack, UpdateSyncLarkwave::isNeedToUpdate()
                                                               ? "UPDATE_MOVE_SOUNDFILES_GUIDE_MSG"
                                                               : "UPDATE_FIRST_RUN_GUIDE_MSG");
  return true;
}

bool CUpdateViewController::update241Data() {
  if (flag(kChannelListKey))
    return false;
  if (loadingView_)
    return true;
  loadingView_ = makeOverlay(VUpdateLoadingView::ChannelList, "UPDATE_CHANNEL_DATA_GUIDE_MSG");
  return true;
}

void CUpdateViewController::didFinishedUpdateWithState_sortOfUpdate(bool state, int sortOfUpdate) {
  auto keep = self<CUpdateViewController>();
  if (loadingView_) {
    loadingView_->removeFromSuperview();
    loadingView_.reset();
  }
  if (state) {
    if (sortOfUpdate == VUpdateLoadingView::DataPack)
      setFlag(kSoundDownloadKey);
    else if (sortOfUpdate == VUpdateLoadingView::ChannelList)
      setFlag(kChannelListKey);
  }
  // Also after a failed unpack: the main screen takes over without the data, and since the flag
  // stays NO the next launch tries again.
  didCheckUpdate();
}

void CUpdateViewController::didCheckUpdate() {
  auto keep = self<CUpdateViewController>();
  Log::line("CUpdateViewController didCheckUpdate");
  if (auto app = LarkwaveAppDelegate::shared())
    app->loadiPhoneMainViewController();
}
