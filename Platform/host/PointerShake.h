// A shake of the pointer (the mouse, or a finger on a touch screen) over the window, as vigorous
// as shaking a phone: quick strokes left and right. Each change of direction that ends a stroke
// of at least a sixth of the window's width, made within kStrokeTime of the stroke's start (the
// last change of direction, or where the pointer began to move), is one shake. A pointer that
// rests for kStrokeTime starts afresh, and a back-off smaller than a fiftieth of the width is
// the hand's tremor, not a turn; so a slow or small movement never shakes.
#pragma once

class PointerShake {
public:
  static constexpr double kStrokeShare = 1.0 / 6;
  static constexpr double kStrokeTime = 0.3;
  static constexpr double kTremorShare = 1.0 / 50;

  // The pointer is at x (window units) at `seconds` in a window `width` wide: true when this
  // move turns a quick, long enough stroke back, which is one shake.
  bool move(double x, double seconds, double width);
  void reset() { moving_ = false; }

private:
  bool moving_ = false;
  int direction_ = 0;  // +1 right, -1 left, 0 not yet moving either way
  double startX_ = 0;  // where the current stroke began
  double startAt_ = 0; // and when
  double farX_ = 0;    // the farthest the stroke has come
  double farAt_ = 0;   // and when
  double lastAt_ = 0;  // the last move
};
