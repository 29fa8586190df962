// The station and song-title bar: shows the name of the station (or sound) that plays or the
// title of the song, and scrolls the text from right to left at 25 points a second when it is
// at least as wide as the bar. It is the players' one PlayerDelegate: the bar that registered last gets
// their reports. The view part is VMarqueeTextView; this controller holds the texts and the
// mode and drives the scrolling.
#pragma once

#include "Classes/mainscreen/VMarqueeTextView.h"
#include "Classes/radio/PlayerDelegate.h"

#include <functional>
#include <optional>
#include <string>

class MarqueeLabel;

class CMarqueeTextView : public View, public PlayerDelegate, public VMarqueeTextViewDelegate {
public:
  static constexpr double kScrollSpeed = 25; // points per second
  static constexpr double kStartDelay = 0.6; // after a change of text or mode
  static constexpr double kForegroundStartDelay = 0.5;

  ~CMarqueeTextView() override;
  // style 1: the phone style both screens use; 0: the large-screen style.
  void initWithFrame_viewStyle(const Rect &frame, int viewStyle);
  void layoutSubviews() override;

  // The bar becomes the delegate of all four players (after clearing them); remove clears them.
  void registPlayDelegate();
  void removePlayDelegate();

  // PlayerDelegate.
  void playerInfoWithChannelTitle(const std::optional<std::string> &title) override;
  void playerInfoWithSongTitle(const std::optional<std::string> &title) override;
  void playInputText(const std::string &text) override;
  void playerInfoStopEvent() override;

  // VMarqueeTextViewDelegate.
  void VMarqueeTextView_changeButtonPressed(const Ref<VMarqueeTextView> &view,
                                            const Ref<Button> &button) override;
  void VMarqueeTextView_iphoneStationChangeButton(const Ref<VMarqueeTextView> &view,
                                                  const Ref<Button> &button) override;
  void VMarqueeTextView_iphoneTitleChangeButton(const Ref<VMarqueeTextView> &view,
                                                const Ref<Button> &button) override;
  bool respondsToSelector(const std::string &selector) const override;

  // Entry points for the screens.
  void accessControlChangeCenter();
  void accessControlChangeStation();
  void accessControlChangeSongTitle();
  void accessResetLabelWithSongTitleText(const std::string &title);
  void accessReloadMarqueeText();

  // Scrolling.
  void animationStartTextLabel();
  void animationStopTextLabel();
  // Whether the text is at least as wide as the bar (both widths not 0).
  bool animationCheckStringLength(const std::string &text) const;
  void animationStartTextByLabel_withText(const Ref<MarqueeLabel> &label, const std::string &text);
  void animationStopTextByLabel(const Ref<MarqueeLabel> &label);
  void animationSetOriginPositionToLabel(const Ref<MarqueeLabel> &label);
  void bridgeStartLabelAnimationWithText(const std::string &text);
  void bridgeStopLabelAnimation();
  void commonMarqueeChangeEvents();

  int textStyle() const { return textStyle_; }
  int viewStyle() const { return viewStyle_; }
  const std::string &strStation() const { return strStation_; }
  const std::string &strSongTitle() const { return strSongTitle_; }
  void setStrSongTitle(const std::string &s) { strSongTitle_ = s; }
  int interfaceOrientation() const { return interfaceOrientation_; }
  void setInterfaceOrientation(int o);
  Ref<VMarqueeTextView> marqueeTextView() const { return marqueeTextView_; }
  Ref<MarqueeLabel> textLabel() const;
  // The bar's width: the width of its frame picture.
  double barWidth() const;
  // The width of a text in the label's font.
  double textWidth(const std::string &text) const;

  // What the bar asks the rest of the program: whether something plays (default
  // SoundPlayerManager::checkOtherSoundPlayer) and whether an alarm rings (default the alarm
  // manager's ringing state). Tests replace them; null restores the default.
  static void setPlaybackProbe_(std::function<bool()> probe);
  static void setAlarmRingingProbe_(std::function<bool()> probe);
  static bool somethingPlays_();
  static bool alarmRings_();

private:
  // The four players that report titles and stops.
  static void setDelegateOfThePlayers(const Ref<PlayerDelegate> &delegate);
  void scheduleStart(const std::string &text, double delay);
  void cancelPendingStarts();
  bool isLandscape() const { return interfaceOrientation_ == 3 || interfaceOrientation_ == 4; }
  std::string currentModeText() const { return textStyle_ == 1 ? strSongTitle_ : strStation_; }
  void showText(const std::string &text);

  Ref<VMarqueeTextView> marqueeTextView_;
  int interfaceOrientation_ = 1;
  std::string strSongTitle_;
  std::string strStation_;
  int textStyle_ = 0;
  int viewStyle_ = 1;
};
