// The first screen: fetches what a new installation still lacks, then hands over to the main screen.
#pragma once

#include "Platform/ui/ViewController.h"

class CUpdateViewController : public ViewController {
public:
  void loadView() override;
  void viewDidLoad() override;
};
