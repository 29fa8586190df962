// The pieces every flip clock face is built from: the lists of card pictures, making a card or a
// picture beside the cards, turning a card when the time it shows has moved on, the one-second
// timer that drives a face, and the notifications after which a face sets itself to the time.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/ui/Geometry.h"

#include <functional>
#include <string>
#include <vector>

class FlipView;
class Image;
class ImageView;
class Timer;
class View;

class FlipCardSupport {
public:
  // prefix + two digits + suffix for the hours 00 to 23, or 12, 01 ... 11 in 12-hour form.
  static std::vector<std::string> hourNames(const std::string &prefix, const std::string &suffix,
                                            bool twentyFourHour);
  // prefix + two digits + suffix for the minutes 00 to 59.
  static std::vector<std::string> minuteNames(const std::string &prefix, const std::string &suffix);

  // A card of the given frame drawing its pictures from folder, added to parent.
  static Ref<FlipView> addCard(View &parent, const Rect &frame, const std::string &folder);
  // Puts the pictures on the card and shows the one at index, without animation.
  static void showCard(FlipView &card, unsigned index, const std::vector<std::string> &names);
  // An empty picture view of no size, not yet in any view.
  static Ref<ImageView> makePicture();
  // Shows picture at origin in its own size (no size without a picture).
  static void showPicture(ImageView &view, const Ref<Image> &picture, const Point &origin);

  // When now differs from shown: turns card (when there is one) straight to index now - offset,
  // however far that is, records now in shown and answers true.
  static bool flipTo(const Ref<FlipView> &card, unsigned now, unsigned &shown, unsigned offset = 0);
  // When now differs from shown: turns card (when there is one) on by one picture, records now
  // in shown and answers true.
  static bool flipOn(const Ref<FlipView> &card, unsigned now, unsigned &shown);

  // A repeating one-second timer on the current run loop calling tick with face while the screen
  // is shown; the timer holds the face until it is stopped.
  static Ref<Timer> startTicking(const Ref<Object> &face, void (*tick)(Object &face));
  // Invalidates and drops the timer, if any.
  static void stopTicking(Ref<Timer> &timer);

  // Calls action on each return of the application to the foreground, each time the screen is
  // shown again and, with timeZoneToo, on each change of the system time zone; observer is what
  // removeObserver takes away.
  static void observeClockChanges(Object *observer, std::function<void()> action, bool timeZoneToo);
  // The same calling face's action while the face lives.
  template <class T>
  static void observeClockChanges(const Ref<T> &face, void (T::*action)(), bool timeZoneToo) {
    Weak<T> weak = face;
    observeClockChanges(
        face.get(),
        [weak, action] {
          if (auto f = weak.lock())
            ((*f).*action)();
        },
        timeZoneToo);
  }
  // A face going away: it stops observing and its timer stops.
  static void endFace(Object *face, Ref<Timer> &timer);
};
