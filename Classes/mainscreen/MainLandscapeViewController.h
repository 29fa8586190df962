// The clock screen shown while the device is held sideways: the theme's landscape background,
// the station and song-title bar with two buttons that choose what it shows, and the theme's
// clock face, all from the current theme's landscape layout list, dimmed like the main screen.
// The main screen presents it when the device turns to landscape and dismisses it when the
// device turns back, taking over the bar's text style.
#pragma once

#include "Platform/ui/ViewController.h"

#include <string>

class AnalogClockView;
class Button;
class CMarqueeTextView;
class FlipClockLand_Th02;
class ImageView;
class View;

class MainLandscapeModalViewDelegate {
public:
  virtual ~MainLandscapeModalViewDelegate() = default;
  // The device turned back to portrait; the bar showed the station (0) or the song title (1).
  virtual void dismissMainLandscapeViewControllerWithTextStyle(int) {}
};

class MainLandscapeViewController : public ViewController {
public:
  ~MainLandscapeViewController() override;
  // What the bar shows (0 station name, 1 song title) and the song title the main screen had.
  void initWithTextStyle_withSongTitle(int textStyle, const std::string &songTitle);

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidUnload() override;
  // Sideways only; asked about portrait it hands the bar's text style back to its delegate
  // (once, however often it is asked).
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override;

  void createCommonThemeView();
  void makeUpCommonThemeView();
  void createFirstThemeView();
  void createSecondThemeView();
  void createBrightView();
  // Puts the two buttons and the bar into the handed-over text style.
  void marqueeBtnController();
  void stationButtonPressed(const Ref<Object> &sender);
  void titleButtonPressed(const Ref<Object> &sender);
  // Restarts the flip clock when there is one.
  void refreshFlipClock();

  int marqueeTextStyle() const { return marqueeTextStyle_; }
  const std::string &strSongTitle() const { return strSongTitle_; }
  void setStrSongTitle(const std::string &t) { strSongTitle_ = t; }
  Ref<MainLandscapeModalViewDelegate> modalDelegate() const { return modalDelegate_.lock(); }
  void setModalDelegate(const Ref<MainLandscapeModalViewDelegate> &d) { modalDelegate_ = d; }

  // The views (null while not made).
  Ref<FlipClockLand_Th02> flipClock() const { return flipClock_; }
  Ref<AnalogClockView> analogClock() const { return analogClock_; }
  Ref<ImageView> bgImgView() const { return bgImgView_; }
  Ref<Button> btnTitle() const { return btnTitle_; }
  Ref<Button> btnStation() const { return btnStation_; }
  Ref<CMarqueeTextView> marqueeTextView() const { return marqueeTextView_; }
  Ref<View> brightView() const { return brightView_; }

private:
  void pauseClocks();
  // The button of the bar's text and the bar itself to the station name or the song title.
  void showStationInBar();
  void showSongTitleInBar();

  Ref<FlipClockLand_Th02> flipClock_;
  Ref<AnalogClockView> analogClock_;
  Ref<ImageView> bgImgView_;
  Ref<Button> btnTitle_;
  Ref<Button> btnStation_;
  Ref<CMarqueeTextView> marqueeTextView_;
  Ref<View> brightView_;
  int marqueeTextStyle_ = 0;
  std::string strSongTitle_;
  Weak<MainLandscapeModalViewDelegate> modalDelegate_;
  // The style was handed back: the screen is on its way out.
  bool handedBack_ = false;
};
