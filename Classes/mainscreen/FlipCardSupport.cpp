/*
 * Builds the picture lists and cards of the flip clock faces and runs the timer and the
 * notifications that keep them on time. A face owns the value each card shows and passes it by
 * reference; the flip functions compare it with the new value, turn the card and store it, so a
 * tick without a change turns nothing. The timer rests once it finds the screen hidden, so after
 * that a face must be set to the time again and given a fresh timer, which the notifications
 * registered here make possible.
 */
#include "Classes/mainscreen/FlipCardSupport.h"

#include "Classes/mainscreen/FlipView.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Screen.h"

#include <cmath>
#include <cstdio>

namespace {

std::string cardName(const std::string &prefix, const std::string &suffix, unsigned n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", n);
  return prefix + buf + suffix;
}

} // namespace

std::vector<std::string> FlipCardSupport::hourNames(const std::string &prefix, const std::string &suffix,
                                                    bool twentyFourHour) {
  std::vector<std::string> v;
  if (twentyFourHour) {
    for (unsigned h = 0; h < 24; ++h)
      v.push_back(cardName(prefix, suffix, h));
  } else {
    // Index 0 stands for hour 0, which a 12-hour clock writes as 12, so that picture comes first
    // and 1 to 11 follow at their own index.
    v.push_back(cardName(prefix, suffix, 12));
    for (unsigned h = 1; h < 12; ++h)
      v.push_back(cardName(prefix, suffix, h));
  }
  return v;
}

std::vector<std::string> FlipCardSupport::minuteNames(const std::string &prefix, const std::string &suffix) {
  std::vector<std::string> v;
  for (unsigned m = 0; m < 60; ++m)
    v.push_back(cardName(prefix, suffix, m));
  return v;
}

Ref<FlipView> FlipCardSupport::addCard(View &parent, const Rect &frame, const std::string &folder) {
  auto card = make<FlipView>();
  card->initWithFrame_withImgPath(frame, folder);
  parent.addSubview(card);
  return card;
}

void FlipCardSupport::showCard(FlipView &card, unsigned index, const std::vector<std::string> &names) {
  card.setCurrentImgIndex(index);
  card.makeUpFlipView(names);
}

Ref<ImageView> FlipCardSupport::makePicture() {
  auto view = make<ImageView>();
  view->initWithFrame(Rect{});
  return view;
}

void FlipCardSupport::showPicture(ImageView &view, const Ref<Image> &picture, const Point &origin) {
  view.setImage(picture);
  view.setFrame(Rect{origin, picture ? picture->size() : Size{}});
  view.setHidden(false);
}

// The subtraction is unsigned, so now must be at least offset. With offset 1, a value going from 7
// to 1 turns the card to index 0 and leaves 1 in shown.
bool FlipCardSupport::flipTo(const Ref<FlipView> &card, unsigned now, unsigned &shown, unsigned offset) {
  if (now == shown)
    return false;
  if (card)
    card->flipToImgIndex(now - offset);
  // Recorded even without a card, so one change is reported once and not again on each tick.
  shown = now;
  return true;
}

bool FlipCardSupport::flipOn(const Ref<FlipView> &card, unsigned now, unsigned &shown) {
  if (now == shown)
    return false;
  if (card)
    card->flip();
  shown = now;
  return true;
}

Ref<Timer> FlipCardSupport::startTicking(const Ref<Object> &face, void (*tick)(Object &face)) {
  // The face travels as the timer's target, so the callback captures only the function pointer and
  // adds no second reference to the face.
  Ref<Timer> timer = Timer::scheduledTimer(
      1.0, face, "flipClock:",
      [tick](Timer &t) {
        // Nothing computed while no one may see the face: the timer rests, and the face, set to
        // the time when the screen shows again, ticks from then on.
        if (!Screen::mainScreen()->isShown())
          t.setFireDate(HUGE_VAL); // rests: wakes no one until it is given a fire date again
        else if (auto target = t.target())
          tick(*target);
      },
      true);
  timer->fireOnTheClock(); // with the other clocks, as each second begins
  return timer;
}

// Works on the caller's own reference and empties it, so a second call finds null and does
// nothing.
void FlipCardSupport::stopTicking(Ref<Timer> &timer) {
  if (timer) {
    timer->invalidate();
    timer.reset();
  }
}

void FlipCardSupport::observeClockChanges(Object *observer, std::function<void()> action, bool timeZoneToo) {
  auto call = [action](const Notification &) { action(); };
  auto &nc = NotificationCenter::defaultCenter();
  if (timeZoneToo)
    nc.addObserver(observer, TimeZone::DidChangeNotification, call);
  nc.addObserver(observer, kApplicationWillEnterForegroundNotification, call);
  nc.addObserver(observer, Screen::kDidShowNotification, call);
}

void FlipCardSupport::endFace(Object *face, Ref<Timer> &timer) {
  NotificationCenter::defaultCenter().removeObserver(face);
  stopTicking(timer);
}
