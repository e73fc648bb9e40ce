// CompX: the toolkit's complex number, a plain pair of doubles.
// Its arithmetic lives with the orientation module; here is only the value type
// that grids, containers and FDA files carry.
#pragma once

namespace strialis {

struct CompX {
  double Re;
  double Im;

  CompX() : Re(0.0), Im(0.0) {}
  CompX(double a) : Re(a), Im(0.0) {}  // NOLINT: a real number is a complex one
  CompX(double re, double im) : Re(re), Im(im) {}
  void init(double a, double b) {
    Re = a;
    Im = b;
  }
};

}  // namespace strialis
