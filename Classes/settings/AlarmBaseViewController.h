// The base of the screens that the alarm editing screen opens (name, time, repeat days, option
// choice, sound, recorder). They share the editing screen's alarm dictionary, never a copy:
// each writes its values straight into it, and the editing screen shows them when it
// reappears.
#pragma once

#include "Platform/base/Value.h"
#include "Platform/ui/ViewController.h"

class ImageView;

class AlarmBaseViewController : public ViewController {
public:
  // Keeps the dictionary (shared).
  virtual void initWithAlarmDictonary(const Value &alarmDic);
  void viewDidLoad() override {}
  void didReceiveMemoryWarning() override { ViewController::didReceiveMemoryWarning(); }
  void viewDidUnload() override { ViewController::viewDidUnload(); }
  // Click, then the screen is popped (animated).
  virtual void backBtnPressed(const Ref<Object> &sender);

  // The screen appearance: the title label, the picture back button sending backBtnPressed:,
  // the background over the main screen's bounds, the panel picture at (8, 10).
  void setNavTitleText(const std::string &text);
  void setNavLeftBackButtonItem(const std::string &text);
  void createBackgroundView();
  void createRoundBackgroundView();
  // The standard view with the background and the black navigation bar (the first steps of
  // every alarm sub-screen's loadView).
  void loadBaseView();

  const Value &alarmDic() const { return alarmDic_; }
  Ref<ImageView> bgView() const { return bgView_; }

protected:
  Value alarmDic_;
  Ref<ImageView> bgView_;
};
