// Image geometry and compositing. Every operation works out its source
// indices in 64-bit or double arithmetic and tests them against the source
// before reading, so no argument can lead outside a buffer.
#include "toolkit/geometry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace strialis {

namespace {

using i64 = std::int64_t;

constexpr unsigned char kBackground = 64;

// Integer part of v held within int32, NaN as 0: sizes and offsets computed
// from extreme factors stay representable instead of overflowing the cast.
i64 Trunc(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<i64>(v);
}

i64 Pixels(const Image8& im) {
  return static_cast<i64>(im.W) * im.H;
}

void Fill(Image8& im, unsigned char v) {
  if (Pixels(im) > 0) std::memset(im.DT, v, static_cast<std::size_t>(Pixels(im)));
}

// The output rectangle an operation may touch, already within the output.
struct Area {
  i64 w0, w1, h0, h1;
};

// Source index along one axis for output position p of an image of n source
// pixels drawn `size` pixels long from `origin`; -1 when it falls outside.
i64 Sample(i64 p, i64 origin, i64 n, i64 size) {
  if (size <= 0 || n <= 0) return -1;
  const double s = (static_cast<double>(p) - static_cast<double>(origin)) * static_cast<double>(n) /
                   static_cast<double>(size);
  return s >= 0.0 && s < static_cast<double>(n) ? std::min<i64>(static_cast<i64>(s), n - 1) : -1;
}

// Draws In as a Wn x Hn image at (X, Y) into the area of Out, writing fill
// first where it is given. Column indices are the same on every row, so they
// are worked out once.
void Place(const Image8& In, Image8& Out, i64 X, i64 Y, i64 Wn, i64 Hn, Area a,
           const unsigned char* fill) {
  if (a.w0 >= a.w1 || a.h0 >= a.h1) return;
  std::vector<i64> cols(static_cast<std::size_t>(a.w1 - a.w0));
  for (i64 x = a.w0; x < a.w1; ++x) cols[x - a.w0] = Sample(x, X, In.W, Wn);
  for (i64 y = a.h0; y < a.h1; ++y) {
    unsigned char* row = Out.DT + y * Out.W;
    if (fill) std::memset(row + a.w0, *fill, static_cast<std::size_t>(a.w1 - a.w0));
    const i64 sy = Sample(y, Y, In.H, Hn);
    if (sy < 0) continue;
    const unsigned char* src = In.DT + sy * In.W;
    for (i64 x = a.w0; x < a.w1; ++x) {
      const i64 sx = cols[x - a.w0];
      if (sx >= 0) row[x] = src[sx];
    }
  }
}

Area WholeOf(const Image8& im) {
  return {0, im.W, 0, im.H};
}

// 0 is the output's own size, -k the input's size reduced k times.
i64 TargetSize(int n, int out_size, int in_size) {
  if (n == 0) return out_size;
  if (n < 0) return in_size / -static_cast<i64>(n);
  return n;
}

Area ResolveArea(int w0, int w1, int h0, int h1, const Image8& Out) {
  return {std::max(w0, 0), w1 <= 0 || w1 > Out.W ? Out.W : w1, std::max(h0, 0),
          h1 <= 0 || h1 > Out.H ? Out.H : h1};
}

void BlendHalf(Image8& im, const Image8& other) {
  for (i64 k = 0; k < Pixels(im); ++k)
    im.DT[k] = static_cast<unsigned char>((im.DT[k] + other.DT[k]) / 2);
}

Image8 SameSize(const Image8& im) {
  Image8 out;
  Resize(out, im.W, im.H);
  return out;
}

// --- Trapezoid warps -----------------------------------------------------------

// Edge coordinates past this lie far outside any image; holding them here
// keeps every product below within 64 bits.
constexpr i64 kEdgeLimit = i64{1} << 30;

i64 Hold(int v) {
  return std::clamp<i64>(v, -kEdgeLimit, kEdgeLimit);
}

// Edge position at step k of n, running from a (k = 0) toward b (k = n).
i64 Edge(i64 k, i64 n, i64 a, i64 b) {
  return n == 0 ? a : (k * (b - a)) / n + a;
}

// Source index of position p squeezed between edges lo and hi over n pixels;
// lo itself when the edges coincide.
i64 Source(i64 p, i64 lo, i64 hi, i64 n) {
  return hi == lo ? lo : ((p - lo) * n) / (hi - lo);
}

struct Trapezoid {
  bool horizontal;
  bool vertical;
  i64 x0, x1, x2, x3, y0, y1, y2, y3;

  // Source (column, row) of output point (x, y) of a W x H image.
  void Map(i64 x, i64 y, i64 W, i64 H, i64& sx, i64& sy) const {
    sx = horizontal ? Source(x, Edge(y, H, x0, x2), Edge(y, H, x1, x3), W) : x;
    sy = vertical ? Source(y, Edge(x, W, y0, y2), Edge(x, W, y1, y3), H) : y;
  }
};

bool Warp(const Image8& I, Image8& Out, const Trapezoid& t) {
  if (&I == &Out) {
    const Image8 copy(I);
    return Warp(copy, Out, t);
  }
  Resize(Out, I.W, I.H);
  for (i64 y = 0; y < I.H; ++y) {
    for (i64 x = 0; x < I.W; ++x) {
      i64 sx, sy;
      t.Map(x, y, I.W, I.H, sx, sy);
      const bool inside = sx >= 0 && sx < I.W && sy >= 0 && sy < I.H;
      Out.DT[y * I.W + x] = inside ? I.DT[sy * I.W + sx] : 0;
    }
  }
  return true;
}

}  // namespace

bool Crop(const Image8& In, Image8& Out, int posX, int posY) {
  Fill(Out, 0);
  const i64 y_begin = std::clamp<i64>(-static_cast<i64>(posY), 0, Out.H);
  const i64 y_end = std::clamp<i64>(std::min<i64>(In.H - static_cast<i64>(posY), Out.H), 0, Out.H);
  const i64 x_begin = std::clamp<i64>(-static_cast<i64>(posX), 0, Out.W);
  const i64 x_end = std::clamp<i64>(std::min<i64>(In.W - static_cast<i64>(posX), Out.W), 0, Out.W);
  for (i64 y = y_begin; y < y_end; ++y)
    for (i64 x = x_begin; x < x_end; ++x)
      Out.DT[y * Out.W + x] = In.DT[(y + posY) * In.W + x + posX];
  return true;
}

bool MiseAEchelle(const Image8& In, Image8& Out, int X, int Y, int Wn, int Hn, int w0, int w1,
                  int h0, int h1, unsigned char val0) {
  Place(In, Out, X, Y, TargetSize(Wn, Out.W, In.W), TargetSize(Hn, Out.H, In.H),
        ResolveArea(w0, w1, h0, h1, Out), &val0);
  return true;
}

bool MiseAEchelleWithoutInit(const Image8& In, Image8& Out, int X, int Y, int Wn, int Hn, int w0,
                             int w1, int h0, int h1) {
  Place(In, Out, X, Y, TargetSize(Wn, Out.W, In.W), TargetSize(Hn, Out.H, In.H),
        ResolveArea(w0, w1, h0, h1, Out), nullptr);
  return true;
}

bool MiseAEchelleAspectRatio(const Image8& In, Image8& Out) {
  i64 tw = Out.W, th = Out.H, col = 0, row = 0;
  if (In.W != In.H) {
    if (In.W >= In.H) {
      const double rw = static_cast<double>(In.W) / Out.W;
      th = Trunc(In.H / rw);
      row = (Out.H - th) / 2;
    } else {
      const double rh = static_cast<double>(In.H) / Out.H;
      tw = Trunc(In.W / rh);
      col = (Out.W - tw) / 2;
    }
  }
  const unsigned char zero = 0;
  Place(In, Out, col, row, tw, th, WholeOf(Out), &zero);
  return true;
}

bool MiseAEchelle(const Volume8& In, Volume8& Out) {
  const i64 n = Out.W * Out.H * Out.Z;
  if (n == 0) return true;
  if (In.W == 0 || In.H == 0 || In.Z == 0) {
    std::memset(Out.DT, 0, static_cast<std::size_t>(n));
    return true;
  }
  auto axis = [](i64 out_size, i64 in_size) {
    std::vector<i64> map(static_cast<std::size_t>(out_size));
    for (i64 i = 0; i < out_size; ++i)
      map[i] = std::min(static_cast<i64>(static_cast<double>(i) * static_cast<double>(in_size) /
                                         static_cast<double>(out_size)),
                        in_size - 1);
    return map;
  };
  const std::vector<i64> zs = axis(Out.Z, In.Z), ys = axis(Out.H, In.H), xs = axis(Out.W, In.W);
  unsigned char* dst = Out.DT;
  for (i64 z = 0; z < Out.Z; ++z)
    for (i64 y = 0; y < Out.H; ++y) {
      const unsigned char* src = In.DT + (zs[z] * In.H + ys[y]) * In.W;
      for (i64 x = 0; x < Out.W; ++x) *dst++ = src[xs[x]];
    }
  return true;
}

void FacteurAspectRatio(const Volume8& In, const Volume8& Out, int& Wn, int& Hn, int& Zn, int& X,
                        int& Y, int& ZZ) {
  const i64 W = In.W, H = In.H, Z = In.Z;
  const i64 Wo = Out.W, Ho = Out.H, Zo = Out.Z;
  i64 wn = Wo, hn = Ho, zn = Zo, x = 0, y = 0, zz = 0;
  if (!(W == H && H == Z)) {
    const double rw = static_cast<double>(W) / Wo;
    const double rh = static_cast<double>(H) / Ho;
    const double rz = static_cast<double>(Z) / Zo;
    // Depth dominant: the offsets come out negative (division by minus two).
    wn = Trunc(W / rz);
    x = (Wo - wn) / -2;
    hn = Trunc(H / rz);
    y = (Ho - hn) / -2;
    if (W >= H && W >= Z) {
      wn = Wo;
      x = 0;
      hn = Trunc(H / rw);
      y = (Ho - hn) / 2;
      zn = Trunc(Z / rw);
      zz = (Zo - zn) / 2;
    }
    if (H >= W && H >= Z) {
      hn = Ho;
      y = 0;
      wn = Trunc(W / rh);
      x = (Wo - wn) / 2;
      zn = Trunc(Z / rh);
      zz = (Zo - zn) / 2;
    }
  }
  auto narrow = [](i64 v) { return static_cast<int>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); };
  Wn = narrow(wn);
  Hn = narrow(hn);
  Zn = narrow(zn);
  X = narrow(x);
  Y = narrow(y);
  ZZ = narrow(zz);
}

bool ZoomBlur(Image8& In, int X, int Y, double vscale, int nbite) {
  if (nbite < 1) return true;
  Image8 tmp = SameSize(In);
  double s = 1.0;
  for (int k = 0; k < nbite; ++k) {
    s *= vscale;
    const i64 px = Trunc(-static_cast<double>(X) * (s - 1)),
              py = Trunc(-static_cast<double>(Y) * (s - 1));
    MiseAEchelle(In, tmp, static_cast<int>(px), static_cast<int>(py),
                 static_cast<int>(Trunc(In.W * s)), static_cast<int>(Trunc(In.H * s)), 0, -1, 0, -1,
                 kBackground);
    BlendHalf(In, tmp);
  }
  return true;
}

bool MotionBlur(Image8& In, int vX, int vY, int nbite) {
  if (nbite < 1) return true;
  Image8 tmp = SameSize(In);
  for (i64 i = 1; i <= nbite; ++i) {
    const i64 px = -(i * vX) / nbite, py = -(i * vY) / nbite;
    MiseAEchelle(In, tmp, static_cast<int>(px), static_cast<int>(py), -1, -1, 0, -1, 0, -1,
                 kBackground);
    BlendHalf(In, tmp);
  }
  return true;
}

namespace {
bool SideBySideFits(const Image8& PI0, const Image8& PI1, const Image8& R) {
  return PI0.H == R.H && PI1.H == R.H && static_cast<i64>(PI0.W) + PI1.W == R.W;
}
}  // namespace

bool Duo(const Image8& PI0, const Image8& PI1, Image8& R) {
  if (!SideBySideFits(PI0, PI1, R)) return false;
  const unsigned char bg = kBackground;
  Place(PI0, R, 0, 0, PI0.W, PI0.H, {0, PI0.W, 0, R.H}, &bg);
  Place(PI1, R, PI0.W, 0, PI1.W, PI1.H, {PI0.W, R.W, 0, R.H}, &bg);
  return true;
}

bool CoteACote(const Image8& PI0, const Image8& PI1, Image8& R) {
  if (!SideBySideFits(PI0, PI1, R)) return false;
  for (i64 y = 0; y < R.H; ++y) {
    unsigned char* row = R.DT + y * R.W;
    if (PI0.W > 0) std::memcpy(row, PI0.DT + y * PI0.W, static_cast<std::size_t>(PI0.W));
    if (PI1.W > 0) std::memcpy(row + PI0.W, PI1.DT + y * PI1.W, static_cast<std::size_t>(PI1.W));
  }
  return true;
}

bool Mix(const Image8& IM0, const Image8& IM1, Image8& IMR, int opa) {
  if (opa < 0 || opa > 100) return false;
  const int W = std::max(IM0.W, IM1.W), H = std::max(IM0.H, IM1.H);
  Image8 r;
  Resize(r, W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool in0 = x < IM0.W && y < IM0.H, in1 = x < IM1.W && y < IM1.H;
      const int a = in0 ? IM0.DT[static_cast<i64>(y) * IM0.W + x] : 0;
      const int b = in1 ? IM1.DT[static_cast<i64>(y) * IM1.W + x] : 0;
      r.DT[static_cast<i64>(y) * W + x] =
          static_cast<unsigned char>(in0 && in1 ? (a * (100 - opa) + b * opa) / 100 : a + b);
    }
  // Built aside: IMR may be one of the inputs.
  IMR = r;
  return true;
}

bool Quatro(const Image8& PI0, const Image8& PI1, const Image8& PI2, const Image8& PI3, Image8& R) {
  const i64 top = static_cast<i64>(PI0.W) + PI1.W, bottom = static_cast<i64>(PI2.W) + PI3.W;
  const i64 left = static_cast<i64>(PI0.H) + PI2.H, right = static_cast<i64>(PI3.H) + PI1.H;
  if (top != bottom || top != R.W || left != right || left != R.H) return false;
  // Each image sits at offsets of its own size, which tiles R exactly when
  // the four are of one size; whatever they leave uncovered is background.
  Fill(R, kBackground);
  Place(PI0, R, 0, 0, PI0.W, PI0.H, {0, PI0.W, 0, PI0.H}, nullptr);
  Place(PI1, R, PI1.W, 0, PI1.W, PI1.H, {std::min(PI1.W, R.W), R.W, 0, PI1.H}, nullptr);
  Place(PI2, R, 0, PI2.H, PI2.W, PI2.H, {0, PI2.W, std::min(PI2.H, R.H), R.H}, nullptr);
  Place(PI3, R, PI3.W, PI3.H, PI3.W, PI3.H, {std::min(PI3.W, R.W), R.W, std::min(PI3.H, R.H), R.H},
        nullptr);
  return true;
}

bool ParalaxeX(const Image8& I, Image8& Out, int x0, int x1, int x2, int x3) {
  return Warp(I, Out, {true, false, Hold(x0), Hold(x1), Hold(x2), Hold(x3), 0, 0, 0, 0});
}

bool ParalaxeY(const Image8& I, Image8& Out, int y0, int y1, int y2, int y3) {
  return Warp(I, Out, {false, true, 0, 0, 0, 0, Hold(y0), Hold(y1), Hold(y2), Hold(y3)});
}

bool ParalaxeXY(const Image8& I, Image8& Out, int x0, int x1, int x2, int x3, int y0, int y1,
                int y2, int y3) {
  return Warp(
      I, Out,
      {true, true, Hold(x0), Hold(x1), Hold(x2), Hold(x3), Hold(y0), Hold(y1), Hold(y2), Hold(y3)});
}

bool ParalaxeXY(int x, int y, int& xf, int& yf, int W, int H, int x0, int x1, int x2, int x3,
                int y0, int y1, int y2, int y3) {
  const Trapezoid t{true,     true,     Hold(x0), Hold(x1), Hold(x2),
                    Hold(x3), Hold(y0), Hold(y1), Hold(y2), Hold(y3)};
  i64 sx, sy;
  t.Map(Hold(x), Hold(y), Hold(W), Hold(H), sx, sy);
  xf = static_cast<int>(std::clamp<i64>(sx, INT32_MIN, INT32_MAX));
  yf = static_cast<int>(std::clamp<i64>(sy, INT32_MIN, INT32_MAX));
  return true;
}

double IPL(double a0, double a1, double x) {
  return (a1 - a0) * x + a0;
}

bool Extract(const Image8& In, Image8& Out, int x0, int y0, int x1, int y1, int x2, int y2, int x3,
             int y3) {
  for (i64 j = 0; j < Out.H; ++j) {
    const double t = static_cast<double>(j) / Out.H;
    const double lx = IPL(x0, x2, t), ly = IPL(y0, y2, t);
    const double rx = IPL(x1, x3, t), ry = IPL(y1, y3, t);
    for (i64 i = 0; i < Out.W; ++i) {
      const double s = static_cast<double>(i) / Out.W;
      const double px = IPL(lx, rx, s), py = IPL(ly, ry, s);
      const bool inside = px >= 0.0 && px < In.W && py >= 0.0 && py < In.H;
      Out.DT[j * Out.W + i] =
          inside ? In.DT[static_cast<i64>(py) * In.W + static_cast<i64>(px)] : 0;
    }
  }
  return true;
}

}  // namespace strialis
