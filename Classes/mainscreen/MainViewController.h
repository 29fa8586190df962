// The main clock screen.
#pragma once

#include "Platform/ui/ViewController.h"

class MainViewController : public ViewController {
public:
  void loadView() override;
  void viewWillAppear(bool animated) override;
  // Refreshes the alarm and sleep-timer buttons and restarts the alarm watcher (0.8 s later
  // while a notification launch is still handing over its ring).
  void reloadViewWillAppearMethods();
  bool isCallIncoming() const { return callIncoming_; }

private:
  bool callIncoming_ = false;
};
