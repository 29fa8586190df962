#include "FlipHMView.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/mainscreen/FlipView.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/ui/Image.h"

#include <cstdio>

namespace {

std::string cardName(unsigned n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "h_%02u.png", n);
  return buf;
}

} // namespace

std::vector<std::string> FlipHMView::hourImages(bool twentyFourHour) {
  std::vector<std::string> v;
  if (twentyFourHour) {
    for (unsigned h = 0; h < 24; ++h)
      v.push_back(cardName(h));
  } else {
    v.push_back(cardName(12));
    for (unsigned h = 1; h < 12; ++h)
      v.push_back(cardName(h));
  }
  return v;
}

std::vector<std::string> FlipHMView::minuteImages() {
  std::vector<std::string> v;
  for (unsigned m = 0; m < 60; ++m)
    v.push_back(cardName(m));
  return v;
}

std::vector<std::string> FlipHMView::ampmImages() {
  std::vector<std::string> v(12, "h_am.png");
  v.insert(v.end(), 12, "h_pm.png");
  return v;
}

FlipHMView::~FlipHMView() {
  NotificationCenter::defaultCenter().removeObserver(this);
  if (flipTimer_)
    flipTimer_->invalidate();
}

void FlipHMView::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  Weak<FlipHMView> weak = self<FlipHMView>();
  auto rebuild = [weak](const Notification &) {
    if (auto clock = weak.lock())
      clock->doChangeFlipHMVView();
  };
  auto &nc = NotificationCenter::defaultCenter();
  nc.addObserver(this, kApplicationWillEnterForegroundNotification, rebuild);
  nc.addObserver(this, TimeZone::DidChangeNotification, rebuild);
  strFolderName_ = "images_ipad/flip_h";
  createFlipHourMinView();
}

void FlipHMView::cancelFlipHMVTimer() {
  if (flipTimer_)
    flipTimer_->invalidate();
  flipTimer_.reset();
}

void FlipHMView::doChangeFlipHMVView() { createFlipHourMinView(); }

Ref<FlipView> FlipHMView::makeCard(const std::string &sizePicture) {
  Ref<Image> size = Image::imageNamed(strFolderName_ + "/" + sizePicture);
  auto card = make<FlipView>();
  card->initWithFrame_withImgPath(Rect{{0, 0}, size ? size->size() : Size{}}, strFolderName_);
  addSubview(card);
  return card;
}

void FlipHMView::createFlipHourMinView() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
  hour_ = unsigned(c.hour);
  min_ = unsigned(c.minute);
  createFlipClockHour();
  createFlipClockMin();
  createFlipAMPMClock();
  check24Hour();
  cancelFlipHMVTimer();
  flipTimer_ = Timer::scheduledTimer(
      1.0, self<FlipHMView>(), "flipClock:",
      [](Timer &t) {
        if (auto clock = std::dynamic_pointer_cast<FlipHMView>(t.target()))
          clock->flipClock();
      },
      true);
  setNeedsLayout();
}

void FlipHMView::createFlipClockHour() {
  if (!flipHourView_)
    flipHourView_ = makeCard("h_00.png");
  flipHourView_->setCurrentImgIndex(hour_);
  flipHourView_->makeUpFlipView(hourImages(NSDateModule::timeIs24HourFormat()));
}

void FlipHMView::createFlipClockMin() {
  if (!flipMinView_)
    flipMinView_ = makeCard("h_00.png");
  flipMinView_->setCurrentImgIndex(min_);
  flipMinView_->makeUpFlipView(minuteImages());
}

void FlipHMView::createFlipAMPMClock() {
  if (!flipAMPMView_)
    flipAMPMView_ = makeCard("h_am.png");
  flipAMPMView_->setCurrentImgIndex(hour_);
  flipAMPMView_->makeUpFlipView(ampmImages());
  flipAMPMView_->setHidden(true);
}

void FlipHMView::check24Hour() {
  if (flipAMPMView_)
    flipAMPMView_->setHidden(NSDateModule::timeIs24HourFormat());
}

void FlipHMView::layoutSubviews() {
  View::layoutSubviews();
  locX_ = 0;
  locXMargin_ = (interfaceOrientation_ == 3 || interfaceOrientation_ == 4) ? 40 : 60;
  if (flipHourView_) {
    Rect f = flipHourView_->frame();
    flipHourView_->setFrame(Rect{0, 0, f.width(), f.height()});
    locX_ += float(f.width()) + locXMargin_;
  }
  if (flipAMPMView_) {
    Rect f = flipAMPMView_->frame();
    flipAMPMView_->setFrame(Rect{0, 0, f.width(), f.height()});
  }
  if (flipMinView_) {
    Rect f = flipMinView_->frame();
    flipMinView_->setFrame(Rect{locX_, f.y(), f.width(), f.height()});
  }
}

void FlipHMView::flipClock() {
  DateComponents c = NSDateModule::currentDateComponentWithDate(Clock::now());
  if (unsigned(c.hour) != hour_) {
    if (flipHourView_)
      flipHourView_->flip();
    if (flipAMPMView_)
      flipAMPMView_->flip();
    hour_ = unsigned(c.hour);
  }
  if (unsigned(c.minute) != min_) {
    if (flipMinView_)
      flipMinView_->flip();
    min_ = unsigned(c.minute);
  }
}
