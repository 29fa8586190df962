/*
 * Shows the station name or the song title in one label and scrolls it when it is too wide for the
 * bar. Reports from four shared players are stored, but reach the label only if textStyle_ selects
 * them (0 station, 1 song title). A changed text first slides to its resting place; a wide one
 * then gets a delayed start, a first pass out to the left and a repeating loop. The label's scroll
 * generation ties each animation handler to its run, so handlers of an outdated run do nothing.
 */
#include "Classes/mainscreen/CMarqueeTextView.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AvMP3Player.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/MPMusiciPodPlayer.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/mainscreen/MarqueeLabel.h"
#include "Classes/radio/RadioPlayer.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/ImageView.h"

namespace {

// One probe is shared by all bars. While it is empty, somethingPlays_ asks the sound manager
// instead; alarmProbe works the same way with the alarm manager.
std::function<bool()> &playbackProbe() {
  static std::function<bool()> probe;
  return probe;
}

std::function<bool()> &alarmProbe() {
  static std::function<bool()> probe;
  return probe;
}

std::string noSongTitle() { return LS("MAIN_SONG_TITLE_NONE"); }

std::string savedStation() { return Settings::standard().get("currentRadioPlayName").stringValue(); }

const char *kStartSelector = "bridgeStartLabelAnimationWithText:";

} // namespace

void CMarqueeTextView::setPlaybackProbe_(std::function<bool()> probe) { playbackProbe() = std::move(probe); }
void CMarqueeTextView::setAlarmRingingProbe_(std::function<bool()> probe) { alarmProbe() = std::move(probe); }

bool CMarqueeTextView::somethingPlays_() {
  return playbackProbe() ? playbackProbe()() : SoundPlayerManager::checkOtherSoundPlayer();
}

bool CMarqueeTextView::alarmRings_() {
  return alarmProbe() ? alarmProbe()() : AlarmManager::sharedAlarmManager()->isAlarmOnState();
}

CMarqueeTextView::~CMarqueeTextView() {
  NotificationCenter::defaultCenter().removeObserver(this);
  RunLoop::main().cancelPreviousPerformRequests(this);
  // The players hold the bar weakly: from now on they see it as gone.
  if (marqueeTextView_ && marqueeTextView_->textLabel())
    marqueeTextView_->textLabel()->layer()->removeAllAnimations();
}

void CMarqueeTextView::initWithFrame_viewStyle(const Rect &frame, int viewStyle) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::clear());
  setOpaque(false);
  Weak<CMarqueeTextView> weak = self<CMarqueeTextView>();
  auto &nc = NotificationCenter::defaultCenter();
  nc.addObserver(this, kApplicationWillEnterForegroundNotification, [weak](const Notification &) {
    if (auto bar = weak.lock())
      bar->animationStartTextLabel();
  });
  // Scrolling stops in the background; the foreground handler above schedules it anew if something
  // still plays.
  nc.addObserver(this, kApplicationDidEnterBackgroundNotification, [weak](const Notification &) {
    if (auto bar = weak.lock())
      bar->animationStopTextLabel();
  });
  registPlayDelegate();
  textStyle_ = 0;
  viewStyle_ = viewStyle;
  marqueeTextView_ = make<VMarqueeTextView>();
  marqueeTextView_->initWithFrame_viewStyle(Rect{}, viewStyle_);
  marqueeTextView_->setInterfaceOrientation(interfaceOrientation_);
  marqueeTextView_->setViewTextDelegate(Weak<VMarqueeTextViewDelegate>(self<CMarqueeTextView>()));
  addSubview(marqueeTextView_);
  // The saved name fills the bar until a player reports one.
  strStation_ = savedStation();
  strSongTitle_ = noSongTitle();
  textLabel()->setText(strStation_);
}

Ref<MarqueeLabel> CMarqueeTextView::textLabel() const {
  return marqueeTextView_ ? marqueeTextView_->textLabel() : nullptr;
}

// Only marks the layout as due; layoutSubviews hands the value on to the inner bar.
void CMarqueeTextView::setInterfaceOrientation(int o) {
  interfaceOrientation_ = o;
  setNeedsLayout();
}

void CMarqueeTextView::layoutSubviews() {
  auto themes = ThemeImageManager::defaultThemeImageManager();
  marqueeTextView_->setInterfaceOrientation(interfaceOrientation_);
  // The bar takes its pictures again: the theme or the orientation may have changed while its
  // size stayed.
  marqueeTextView_->setNeedsLayout();
  // In style 1 only the size is set here, and the text is left as it is. The other style also puts
  // the text back in place or restarts its scrolling.
  if (viewStyle_ == 1) {
    Rect r = themes->getCGRectWithUID_interfaceOrientation("text_channel", interfaceOrientation_);
    marqueeTextView_->setFrame(Rect{{0, 0}, r.size});
  } else {
    Rect r = themes->getCGRectWithUID_interfaceOrientation("txt_display", interfaceOrientation_);
    marqueeTextView_->setFrame(Rect{{0, 0}, r.size});
    // The inner bar must be laid out before the text is placed, because the scrolling code
    // measures against its current width.
    marqueeTextView_->layoutIfNeeded();
    if (somethingPlays_())
      commonMarqueeChangeEvents();
    else
      animationSetOriginPositionToLabel(textLabel());
  }
}

bool CMarqueeTextView::respondsToSelector(const std::string &selector) const {
  return selector == "VMarqueeTextView:changeButtonPressed:" ||
         selector == "VMarqueeTextView:iphoneStationChangeButton:" ||
         selector == "VMarqueeTextView:iphoneTitleChangeButton:" || selector == "playerInfoWithChannelTitle:" ||
         selector == "playerInfoWithSongTitle:" || selector == "playInputText:" ||
         selector == "playerInfoStopEvent" || View::respondsToSelector(selector);
}

// ---- players ----

void CMarqueeTextView::registPlayDelegate() {
  // Clears the delegate on the shared players first, whichever object held it, and then sets this
  // bar on all four.
  removePlayDelegate();
  setDelegateOfThePlayers(self<CMarqueeTextView>());
}

void CMarqueeTextView::removePlayDelegate() { setDelegateOfThePlayers(nullptr); }

// Each player holds its delegate weakly.
void CMarqueeTextView::setDelegateOfThePlayers(const Ref<PlayerDelegate> &delegate) {
  RadioPlayer::sharedRadioPlayer()->setRadioPlayerDelegate(delegate);
  AvSoundPlayer::sharedAvSoundPlayer()->setAvPlayerDelegate(delegate);
  AvMP3Player::defaultAvMP3Player()->setPlayInfoDelegate(delegate);
  MPMusiciPodPlayer::defaultMPMusiciPodPlayer()->setPlayInfoDelegate(delegate);
}

// The inner bar is laid out again because its label has a new text; placing and scrolling are left
// to the caller.
void CMarqueeTextView::showText(const std::string &text) {
  textLabel()->setText(text);
  marqueeTextView_->setNeedsLayout();
}

void CMarqueeTextView::playerInfoWithChannelTitle(const std::optional<std::string> &title) {
  // Reports that arrive when nothing plays are dropped, so a late one cannot replace the text set
  // by playerInfoStopEvent.
  if (!somethingPlays_())
    return;
  // Without a title the last name stays. The name is stored even in song title mode, so that a
  // later switch to the station shows the current one.
  if (title)
    strStation_ = *title;
  if (textStyle_ != 0)
    return;
  if (auto b = marqueeTextView_->changeBtn())
    b->setSelected(false);
  showText(strStation_);
  animationSetOriginPositionToLabel(textLabel());
  if (animationCheckStringLength(strStation_))
    scheduleStart(strStation_, kStartDelay);
}

void CMarqueeTextView::playerInfoWithSongTitle(const std::optional<std::string> &title) {
  if (!somethingPlays_())
    return;
  // A missing or empty title becomes the "no title" text, so an earlier song's title does not
  // linger. It is stored before the mode is tested, as with the station.
  strSongTitle_ = (title && !title->empty()) ? *title : noSongTitle();
  if (textStyle_ != 1)
    return;
  if (auto b = marqueeTextView_->changeBtn())
    b->setSelected(true);
  showText(strSongTitle_);
  animationSetOriginPositionToLabel(textLabel());
  if (animationCheckStringLength(strSongTitle_))
    scheduleStart(strSongTitle_, kStartDelay);
}

void CMarqueeTextView::playInputText(const std::string &text) {
  // The text is shown in either mode without being stored, so the next mode switch or matching
  // report replaces it. No scrolling is scheduled for it.
  if (text.empty())
    return;
  showText(text);
  animationSetOriginPositionToLabel(textLabel());
}

void CMarqueeTextView::playerInfoStopEvent() {
  strStation_ = savedStation();
  std::string text;
  // Style 1 stays in its mode after a stop, and the song title is cleared only if it is the one on
  // show. The other style clears the title and always returns to the station.
  if (viewStyle_ == 1) {
    if (textStyle_ == 1) {
      strSongTitle_ = noSongTitle();
      text = strSongTitle_;
    } else {
      text = strStation_;
    }
  } else {
    strSongTitle_ = noSongTitle();
    textStyle_ = 0;
    text = strStation_;
  }
  // A start still waiting would bring back the old text, as it carries its own copy.
  cancelPendingStarts();
  if (auto b = marqueeTextView_->changeBtn())
    b->setSelected(false);
  showText(text);
  animationStopTextByLabel(textLabel());
  animationSetOriginPositionToLabel(textLabel());
}

// ---- mode ----

void CMarqueeTextView::VMarqueeTextView_iphoneStationChangeButton(const Ref<VMarqueeTextView> &,
                                                                  const Ref<Button> &) {
  textStyle_ = 0;
  // Only style 1 in portrait has a separate background for each mode.
  if (viewStyle_ == 1 && !isLandscape())
    marqueeTextView_->setBackgroundUID("text_channel");
  showText(strStation_);
  commonMarqueeChangeEvents();
}

void CMarqueeTextView::VMarqueeTextView_iphoneTitleChangeButton(const Ref<VMarqueeTextView> &, const Ref<Button> &) {
  textStyle_ = 1;
  if (viewStyle_ == 1 && !isLandscape())
    marqueeTextView_->setBackgroundUID("text_title");
  showText(strSongTitle_);
  commonMarqueeChangeEvents();
}

void CMarqueeTextView::VMarqueeTextView_changeButtonPressed(const Ref<VMarqueeTextView> &, const Ref<Button> &) {
  // The mode changes before currentModeText is read, and the button is selected exactly in song
  // title mode.
  textStyle_ = textStyle_ == 0 ? 1 : 0;
  showText(currentModeText());
  if (auto b = marqueeTextView_->changeBtn())
    b->setSelected(textStyle_ == 1);
  commonMarqueeChangeEvents();
}

// Null arguments are fine here and in the next method, because the two handlers never look at
// them.
void CMarqueeTextView::accessControlChangeStation() { VMarqueeTextView_iphoneStationChangeButton(nullptr, nullptr); }

void CMarqueeTextView::accessControlChangeSongTitle() { VMarqueeTextView_iphoneTitleChangeButton(nullptr, nullptr); }

// Replaces title and label text but not the mode: called in station mode, it shows the title until
// the next station text.
void CMarqueeTextView::accessResetLabelWithSongTitleText(const std::string &title) {
  if (title.empty())
    return;
  strSongTitle_ = title;
  showText(title);
}

void CMarqueeTextView::accessReloadMarqueeText() { animationSetOriginPositionToLabel(textLabel()); }

// Repeats the current mode's button action, which sets the text and background again and starts a
// new scroll if the text is wide enough.
void CMarqueeTextView::accessControlChangeCenter() {
  if (!somethingPlays_())
    return;
  animationSetOriginPositionToLabel(textLabel());
  if (textStyle_ == 0) {
    accessControlChangeStation();
  } else if (textStyle_ == 1) {
    accessResetLabelWithSongTitleText(strSongTitle_);
    accessControlChangeSongTitle();
  }
}

void CMarqueeTextView::commonMarqueeChangeEvents() {
  auto label = textLabel();
  if (!somethingPlays_()) {
    animationSetOriginPositionToLabel(label);
    return;
  }
  // A moving label is only stopped, since the handlers of its ended animation put it back at rest.
  // A resting label has no such handler and is placed directly.
  if (label->isAnimating())
    animationStopTextByLabel(label);
  else
    animationSetOriginPositionToLabel(label);
  if (animationCheckStringLength(label->text()))
    scheduleStart(label->text(), kStartDelay);
}

// ---- scrolling ----

double CMarqueeTextView::barWidth() const {
  return marqueeTextView_ ? marqueeTextView_->bgGradiantView()->frame().size.width : 0;
}

// Gives 0 without a label, font or text, which animationCheckStringLength takes as nothing to
// scroll.
double CMarqueeTextView::textWidth(const std::string &text) const {
  auto label = textLabel();
  if (!label || !label->font() || text.empty())
    return 0;
  return label->font()->sizeOfText(text).width;
}

bool CMarqueeTextView::animationCheckStringLength(const std::string &text) const {
  // A text at least as wide as the bar scrolls.
  marqueeTextView_->layoutIfNeeded();
  double w = textWidth(text), bar = barWidth();
  // With a bar of 200, a text of 200 scrolls and one of 199 rests. A width of 0 on either side
  // means not measurable yet and never scrolls.
  return w != 0 && bar != 0 && w >= bar;
}

// At most one start is waiting at a time, so the newest text wins and the delay counts from the
// last request.
void CMarqueeTextView::scheduleStart(const std::string &text, double delay) {
  cancelPendingStarts();
  Weak<CMarqueeTextView> weak = self<CMarqueeTextView>();
  RunLoop::main().performAfter(delay, self<CMarqueeTextView>(), kStartSelector, [weak, text] {
    if (auto bar = weak.lock())
      bar->bridgeStartLabelAnimationWithText(text);
  });
}

void CMarqueeTextView::cancelPendingStarts() { RunLoop::main().cancelPreviousPerformRequests(this, kStartSelector); }

void CMarqueeTextView::bridgeStartLabelAnimationWithText(const std::string &text) {
  // Asked when the delay has run out, not when the start was scheduled, because an alarm may have
  // begun in between.
  if (alarmRings_())
    return;
  cancelPendingStarts();
  animationStartTextByLabel_withText(textLabel(), text);
}

void CMarqueeTextView::animationStartTextByLabel_withText(const Ref<MarqueeLabel> &label, const std::string &text) {
  if (!label)
    return;
  // The new number must be taken before it is read below: it cuts off the handlers of earlier
  // runs, and this run's handlers compare against it.
  label->nextScrollGeneration();
  unsigned generation = label->scrollGeneration();
  label->setIsAnimating(true);
  label->setText(text);
  double w = textWidth(text);
  double bar = barWidth();
  Rect f = label->frame();
  // The frame gets exactly the text's width, so that x = -w takes the whole text just past the
  // left edge.
  f.size.width = w;
  label->setFrame(f);
  Weak<MarqueeLabel> weakLabel = label;
  Weak<CMarqueeTextView> weakBar = self<CMarqueeTextView>();
  const unsigned options = ViewAnimationOptionCurveLinear | ViewAnimationOptionAllowUserInteraction;
  // When the loop ends it was stopped: an unmarked label goes back to its start.
  auto loopEnded = [weakLabel, weakBar, generation](bool) {
    auto l = weakLabel.lock();
    auto b = weakBar.lock();
    if (l && b && l->scrollGeneration() == generation && !l->isAnimating())
      b->animationSetOriginPositionToLabel(l);
  };
  // The first pass begins wherever the label rests and runs only once. It is kept apart from the
  // loop, which has to begin at the bar's right edge.
  View::animateWithDuration(
      w / kScrollSpeed, 0, options,
      [label, w] {
        Rect to = label->frame();
        to.origin.x = -w;
        label->setFrame(to);
      },
      [weakLabel, weakBar, generation, w, bar, options, loopEnded](bool) {
        auto l = weakLabel.lock();
        auto b = weakBar.lock();
        // A label put back at its start or scrolled again meanwhile is no longer ours.
        if (!l || !b || l->scrollGeneration() != generation)
          return;
        // The label jumps to the right edge before the loop starts, because each repeat begins
        // again from the position held at that moment.
        Rect at = l->frame();
        at.origin.x = bar;
        l->setFrame(at);
        // The label was stopped during the first pass, so it goes to rest instead of entering the
        // loop.
        if (!l->isAnimating()) {
          b->animationSetOriginPositionToLabel(l);
          return;
        }
        // The time grows with the distance, so long and short texts move equally fast. A text of
        // 300 in a bar of 200 travels from 200 to -300, which is 500 points and at 50 points a
        // second takes 10 seconds.
        View::animateWithDuration(
            (w + bar) / kScrollSpeed, 0, options | ViewAnimationOptionRepeat,
            [l, w] {
              Rect to = l->frame();
              to.origin.x = -w;
              l->setFrame(to);
            },
            loopEnded);
      });
}

void CMarqueeTextView::animationStopTextByLabel(const Ref<MarqueeLabel> &label) {
  if (!label)
    return;
  // The mark is cleared before the animations are removed, because their handlers read it to tell
  // a stop from a normal end. The generation stays the same, so those handlers still count as
  // current and bring the label to rest.
  label->setIsAnimating(false);
  label->layer()->removeAllAnimations();
}

void CMarqueeTextView::bridgeStopLabelAnimation() { animationStopTextByLabel(textLabel()); }

void CMarqueeTextView::animationStopTextLabel() {
  auto label = textLabel();
  if (label && label->isAnimating())
    animationStopTextByLabel(label);
}

void CMarqueeTextView::animationSetOriginPositionToLabel(const Ref<MarqueeLabel> &label) {
  if (!label)
    return;
  // The label rests from now on; an animation still running on it belongs to the old text.
  label->nextScrollGeneration();
  // Without the new generation above, the handlers ended by removeAllAnimations would find an
  // unmarked label of their own run and call this method again.
  label->setIsAnimating(false);
  label->layer()->removeAllAnimations();
  Rect f = label->frame();
  f.size.width = textWidth(label->text());
  // The text starts invisible at the bar's right edge, then slides and fades in to its resting
  // place, 10 from the left in style 0 and 5 otherwise.
  f.origin.x = barWidth();
  label->setFrame(f);
  label->setAlpha(0);
  double restX = viewStyle_ == 0 ? 10 : 5;
  View::animateWithDuration(0.5, 0, ViewAnimationOptionCurveEaseInOut, [label, restX] {
    Rect to = label->frame();
    to.origin.x = restX;
    label->setFrame(to);
    label->setAlpha(1);
  });
}

void CMarqueeTextView::animationStartTextLabel() {
  if (!somethingPlays_() || alarmRings_())
    return;
  // Taken from the mode and not from the label, so a text set by playInputText is not the one that
  // scrolls after a return to the foreground.
  std::string text = currentModeText();
  if (!text.empty() && animationCheckStringLength(text))
    scheduleStart(text, kForegroundStartDelay);
}
