// Grey-level-and-factors colour conversions and LIP arithmetic. The colour
// form uses 256 as its range and the LIP model 255; both are kept as they are
// because stored factor planes were made with them.
#include "toolkit/colour_lip.h"

#include <cmath>
#include <cstddef>

#include "containers/conversion_rules.h"

namespace strialis {
namespace {

template <typename A, typename B>
bool SameSize(const F2DTModel<A>& a, const F2DTModel<B>& b) {
  // Both width and height must match; the element types may differ, so a byte plane can be checked
  // against a double plane.
  return a.W == b.W && a.H == b.H;
}

std::size_t Pixels(int W, int H) {
  // Both sides are widened before multiplying, so a large W times H cannot overflow int.
  return static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
}

unsigned char Channel(double l, double F, double q) {
  return detail::TruncToByte(l * F - (F - 1.0) * q);
}

}  // namespace

bool RGBNVGConvert(unsigned char IR, unsigned char IG, unsigned char IB, unsigned char& L,
                   double& FR, double& FG, double& FB) {
  const double m = (static_cast<double>(IR) + IG + IB) / 3.0;
  // All three channels are 0 here, where d below would be 0, or all are 255.
  if (m == 0.0 || m == 255.0) {
    L = static_cast<unsigned char>(m);
    FR = FG = FB = 1.0;
    return true;
  }
  L = static_cast<unsigned char>(m);
  const double m2 = m * m;
  // For 0 < m < 256, d is positive. Example: a grey 100 in every channel gives m2 = 10000 and d =
  // 15600, so each factor is (25600 - 10000) / 15600 = 1.
  const double d = 256.0 * m - m2;
  auto factor = [&](unsigned char c) {
    const double f = (256.0 * c - m2) / d;
    return f < 0.0 ? 0.0 : f;
  };
  FR = factor(IR);
  FG = factor(IG);
  FB = factor(IB);
  return true;
}

bool RGBNVGConvert(const F2DTModel<unsigned char>& IR, const F2DTModel<unsigned char>& IG,
                   const F2DTModel<unsigned char>& IB, F2DTModel<unsigned char>& L,
                   F2DTModel<double>& FR, F2DTModel<double>& FG, F2DTModel<double>& FB) {
  // This check comes before any resize, so a false return leaves the outputs as they were.
  if (!SameSize(IG, IR) || !SameSize(IB, IR)) return false;
  if (&L == &IR || &L == &IG || &L == &IB) {
    // L is resized before the planes are read; convert from copies instead.
    const F2DTModel<unsigned char> r(IR), g(IG), b(IB);
    return RGBNVGConvert(r, g, b, L, FR, FG, FB);
  }
  const int W = IR.W, H = IR.H;
  Resize(L, W, H);
  Resize(FR, W, H);
  Resize(FG, W, H);
  Resize(FB, W, H);
  const std::size_t n = Pixels(W, H);
  for (std::size_t k = 0; k < n; ++k)
    RGBNVGConvert(IR.DT[k], IG.DT[k], IB.DT[k], L.DT[k], FR.DT[k], FG.DT[k], FB.DT[k]);
  return true;
}

void NVGRGBConvert(unsigned char L, double FR, double FG, double FB, unsigned char& IR,
                   unsigned char& IG, unsigned char& IB) {
  const double l = L;
  // q is l^2/256. Solving the forward factor for c gives l*F - (F - 1)*q with the mean as l, but L
  // is the truncated mean, so channels can come back a level off.
  const double q = l * l * 0.00390625;
  IR = Channel(l, FR, q);
  IG = Channel(l, FG, q);
  IB = Channel(l, FB, q);
}

bool NVGRGBConvert(const F2DTModel<unsigned char>& L, const F2DTModel<double>& FR,
                   const F2DTModel<double>& FG, const F2DTModel<double>& FB,
                   F2DTModel<unsigned char>& IR, F2DTModel<unsigned char>& IG,
                   F2DTModel<unsigned char>& IB) {
  if (!SameSize(FR, L) || !SameSize(FG, L) || !SameSize(FB, L)) return false;
  // Resizing an output that aliases L would clobber the grey plane before it is read, so L is
  // copied first.
  if (&IR == &L || &IG == &L || &IB == &L) {
    const F2DTModel<unsigned char> grey(L);
    return NVGRGBConvert(grey, FR, FG, FB, IR, IG, IB);
  }
  const int W = L.W, H = L.H;
  Resize(IR, W, H);
  Resize(IG, W, H);
  Resize(IB, W, H);
  const std::size_t n = Pixels(W, H);
  for (std::size_t k = 0; k < n; ++k)
    NVGRGBConvert(L.DT[k], FR.DT[k], FG.DT[k], FB.DT[k], IR.DT[k], IG.DT[k], IB.DT[k]);
  return true;
}

double LIPScale(double val, double L) {
  if (val == 0.0) val = 0.1;
  if (val == 255.0) val = 254.9;
  // At 255 the log would be of 0, so val is adjusted first. Example: LIPScale(127.5, 2) = 255 -
  // 255*0.25 = 191.25.
  return 255.0 - 255.0 * std::exp(L * std::log(1.0 - val / 255.0));
}

double LIPAdd(double val, double val2) {
  // Example: LIPAdd(100, 100) = 200 - 10000/255, about 160.78.
  return val + val2 - val * val2 / 255.0;
}

double LIPSub(double val, double val2) {
  if (val2 > val) return 0.0;
  // This undoes LIPAdd. Example: LIPSub(160.78, 100) = 60.78 * 255 / 155, about 100.
  return (val - val2) * 255.0 / (255.0 - val2);
}

}  // namespace strialis
