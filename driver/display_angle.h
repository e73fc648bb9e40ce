// The angle convention of the plug-in's orientation map and preview, shared
// with every tool that must write the same values: the engine's angle turned
// into the display convention, and the deviation from the vertical.
#pragma once

#include <cmath>

namespace strialis {

// Display convention: counter-clockwise from the horizontal, up positive, in
// (0, PI], from the engine's theta = atan2(vx, vy) in [0, PI].
inline double DisplayAngle(double theta) {
  constexpr double PI = 3.141592653589793;
  double a = theta + PI * 0.5;
  if (a < PI) a = a + PI;
  if (a > PI) a = a - PI;
  return a;
}

// The deviation switch of the orientation map: |angle - PI/2|, the angle of a
// display-convention direction from the vertical, in [0, PI/2].
inline double DeviationFromVertical(double display_angle) {
  constexpr double PI = 3.141592653589793;
  return std::abs(display_angle - PI * 0.5);
}

}  // namespace strialis
