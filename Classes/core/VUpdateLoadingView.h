// The progress overlay of the first-run download (kind 0: the data pack; kind 1: the channel
// list) and of the theme download (kind 2: progress only, driven by its owner). A dark sheet with
// a panel, a bar that fills with the received bytes, a bar head riding on the fill's end, a
// spinning activity indicator and a guide text. Main thread only.
#pragma once

#include "Classes/core/CUpdateAlertView.h"
#include "Platform/ui/View.h"

#include <string>

class ActivityIndicatorView;
class CUpdate241Object;
class ImageView;
class Label;

class VUpdateLoadingViewDelegate {
public:
  virtual ~VUpdateLoadingViewDelegate() = default;
  // The overlay's download ended (kinds 0 and 1).
  virtual void didFinishedUpdateWithState_sortOfUpdate(bool state, int sortOfUpdate) = 0;
};

class VUpdateLoadingView : public View, public CUpdateAlertViewDelegate {
public:
  enum Kind { DataPack = 0, ChannelList = 1, Theme = 2 };

  // Kind 0: starts the download of "data"/"alarmbasic_channel.zip" at once.
  void initUpdateWithFrame_withDelegate(const Rect &frame, const Ref<VUpdateLoadingViewDelegate> &delegate);
  // Kind 1: starts the download of "channelData"/"channelListData" at once.
  void initSpecialWithFrame_withDelegate(const Rect &frame, const Ref<VUpdateLoadingViewDelegate> &delegate);
  // Kind 2: no download; the owner drives the progress and removes the overlay.
  void initThemeWithFrame_withDelegate(const Rect &frame, const Ref<VUpdateLoadingViewDelegate> &delegate);
  // The common set-up of the three above.
  void initWithFrame_withDelegate(const Rect &frame, const Ref<VUpdateLoadingViewDelegate> &delegate);

  // Sets the guide text and makes the label as high as the text needs at its width.
  void setTextLabelWithText(const std::string &text);
  // Shows the fraction (0-1) of the bar; the percent is not used. The bar head follows the
  // fill's end from 2 % on. Values outside 0-1 are taken as the nearest end.
  void updateProgressWithPercent_value(float percent, float fraction);

  void cUpdateCurrentProgressByPercentage_byValue(float percent, float fraction) override;
  void cUpdateAlert_completedUpdate(const Ref<CUpdateAlertView> &downloader, bool success) override;
  bool respondsToSelector(const std::string &selector) const override;

  int sortOfUpdate() const { return sortOfUpdate_; }
  Ref<VUpdateLoadingViewDelegate> updateLoadingDelegate() const { return delegate_.lock(); }

  Ref<CUpdateAlertView> cUpdater() const { return cUpdater_; }
  Ref<CUpdate241Object> c241Updater() const { return c241Updater_; }
  Ref<ImageView> bgImageView() const { return bgImageView_; }
  Ref<View> loadClipView() const { return loadClipView_; }
  double totalLoadingBarWidth() const { return totalLoadingBarWidth_; }
  Ref<ImageView> barImageView() const { return barImageView_; }
  Ref<ActivityIndicatorView> activeIndicator() const { return activeIndicator_; }
  Ref<Label> textLabel() const { return textLabel_; }

private:
  int sortOfUpdate_ = 0;
  Weak<VUpdateLoadingViewDelegate> delegate_;
  Ref<CUpdateAlertView> cUpdater_;
  Ref<CUpdate241Object> c241Updater_;
  Ref<ImageView> bgImageView_;
  Ref<View> loadClipView_;
  double totalLoadingBarWidth_ = 0;
  Ref<ImageView> barImageView_;
  Ref<ActivityIndicatorView> activeIndicator_;
  Ref<Label> textLabel_;
};
