// The first screen at every launch: when the settings flags say that the first-run data pack
// ("CompletedSoundDownloadState") or this version's channel list ("UpdateSpecial241") is still
// missing, it shows the download overlay and waits for its result; then, or at once when
// nothing is missing, it hands over to the main screen. Portrait only.
#pragma once

#include "Classes/core/VUpdateLoadingView.h"
#include "Platform/ui/ViewController.h"

class ImageView;

class CUpdateViewController : public ViewController, public VUpdateLoadingViewDelegate {
public:
  static constexpr const char *kSoundDownloadKey = "CompletedSoundDownloadState";
  static constexpr const char *kChannelListKey = "UpdateSpecial241";

  void loadView() override;
  void viewDidAppear(bool animated) override;
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override;

  // Starts the data-pack download when it is missing; YES when a download runs.
  bool updateDownloadSound();
  // Starts the channel-list download when it is missing; YES when a download runs.
  bool update241Data();
  void didFinishedUpdateWithState_sortOfUpdate(bool state, int sortOfUpdate) override;
  // Hands over to the main screen.
  void didCheckUpdate();

  Ref<VUpdateLoadingView> loadingView() const { return loadingView_; }

private:
  Ref<VUpdateLoadingView> makeOverlay(int kind, const std::string &textKey);

  Ref<ImageView> bgImageView_;
  Ref<VUpdateLoadingView> loadingView_;
};
