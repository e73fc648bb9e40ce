// The colour rules of cLUT and the building and application of its tables.
// Rules are evaluated once per table entry; application is a lookup per byte.
#include "toolkit/lut.h"

#include <cstdint>
#include <cstring>

namespace strialis {

namespace {

// Channel values past a byte wrap as a byte store does; 64-bit products keep
// positions far outside the table from overflowing on the way.
unsigned char Byte(std::int64_t v) {
  return static_cast<unsigned char>(v);
}

// Integer part of a channel value in [0, 1] scaled to 255. Out-of-range
// positions give values outside [0, 1]; they are clamped before the
// conversion only as far as keeping it defined.
unsigned char Channel(double v) {
  const double scaled = v * 255.0;
  if (scaled <= -1e15 || scaled >= 1e15) return 0;
  return Byte(static_cast<std::int64_t>(scaled));
}

void Complement(unsigned char& r, unsigned char& g, unsigned char& b) {
  r = static_cast<unsigned char>(255 - r);
  g = static_cast<unsigned char>(255 - g);
  b = static_cast<unsigned char>(255 - b);
}

}  // namespace

int cLUT::Convert(int x) const {
  if (x < Min) return 0;
  if (x > Max) return Nb - 1;
  // Here Min <= x <= Max; an empty range leaves only x == Min, the first position.
  if (Max == Min) return 0;
  const double pos = (static_cast<double>(x) - Min) * (static_cast<double>(Nb) - 1.0) /
                     (static_cast<double>(Max) - Min);
  if (pos < 0.0) return 0;
  if (pos >= static_cast<double>(Nb)) return Nb - 1;
  return static_cast<int>(pos);
}

bool cLUT::LUTMatlabJet(int ind, unsigned char& icr, unsigned char& icg, unsigned char& icb) const {
  const double t = ind / 255.0;
  if (t <= 0.1) {
    icr = 0;
    icg = 0;
    icb = Channel(4 * t + 0.6);
  } else if (t <= 0.4) {
    icr = 0;
    icg = Channel((t - 0.1) / 0.3);
    icb = 255;
  } else if (t <= 0.6) {
    const double s = (t - 0.4) / 0.2;
    icr = Channel(s);
    icg = 255;
    icb = Channel(1 - s);
  } else if (t <= 0.9) {
    icr = 255;
    icg = Channel(1 - (t - 0.6) / 0.3);
    icb = 0;
  } else if (t <= 1.0) {
    icr = Channel(1 - (t - 0.9) * 5);
    icg = 0;
    icb = 0;
  }
  return true;
}

bool cLUT::LUTMatlabJetInv(int ind, unsigned char& icr, unsigned char& icg,
                           unsigned char& icb) const {
  LUTMatlabJet(Nb - 1 - ind, icr, icg, icb);
  Complement(icr, icg, icb);
  return true;
}

bool cLUT::LUT3DGlowInv(int ind, unsigned char& icr, unsigned char& icg, unsigned char& icb) const {
  const std::int64_t i = ind;
  if (i < 50) {
    icr = Byte(i * 225 / 50);
    icg = Byte(i * 225 / 150);
    icb = Byte(i / 2);
  } else if (i < 150) {
    icr = 225;
    icg = Byte(i * 225 / 150);
    icb = Byte(i / 2);
  } else {
    const std::int64_t k = i - 150;
    icr = Byte(k * 30 / 105 + 225);
    icg = icr;
    icb = Byte(k * 180 / 105 + 75);
  }
  return true;
}

bool cLUT::LUT3DGlow(int ind, unsigned char& icr, unsigned char& icg, unsigned char& icb) const {
  LUT3DGlowInv(Nb - 1 - ind, icr, icg, icb);
  Complement(icr, icg, icb);
  return true;
}

bool cLUT::LUTCyclique(int ind, unsigned char& icr, unsigned char& icg, unsigned char& icb) const {
  const std::int64_t i = ind;
  if (i <= 64) {
    const unsigned char v = Byte(i * 255 / 64);
    icr = v;
    icg = 0;
    icb = v;
  } else if (i <= 128) {
    const unsigned char v = Byte((i - 64) * 255 / 64);
    icr = static_cast<unsigned char>(255 - v);
    icg = v;
    icb = 255;
  } else if (i <= 192) {
    const unsigned char v = Byte((i - 128) * 255 / 64);
    icr = v;
    icg = 255;
    icb = static_cast<unsigned char>(255 - v);
  } else if (i <= 256) {
    // The product is negative here: truncation toward zero is what makes
    // position 255 a faint (4, 4, 0) rather than black.
    const unsigned char v = Byte((192 - i) * 255 / 64 + 255);
    icr = v;
    icg = v;
    icb = 0;
  }
  return true;
}

bool cLUT::DefineLUT(int type) {
  Resize(TabR, Nb);
  Resize(TabG, Nb);
  Resize(TabB, Nb);
  // Entries that no rule defines (an unknown code, jet past 255) read as 0
  // rather than as whatever the allocation held.
  std::memset(TabR.DT, 0, static_cast<std::size_t>(Nb));
  std::memset(TabG.DT, 0, static_cast<std::size_t>(Nb));
  std::memset(TabB.DT, 0, static_cast<std::size_t>(Nb));
  Type = type;
  if (type < 0 || type > 6) return true;
  for (int i = 0; i < Nb; ++i) {
    const int c = Convert(i);
    unsigned char& r = TabR.DT[i];
    unsigned char& g = TabG.DT[i];
    unsigned char& b = TabB.DT[i];
    switch (type) {
      case 0:
        r = g = b = Byte(c);
        break;
      case 1:
        r = g = b = Byte(Nb - 1 - c);
        break;
      case 2:
        LUT3DGlow(c, r, g, b);
        break;
      case 3:
        LUT3DGlowInv(c, r, g, b);
        break;
      case 4:
        LUTMatlabJet(c, r, g, b);
        break;
      case 5:
        LUTMatlabJetInv(c, r, g, b);
        break;
      default:
        LUTCyclique(c, r, g, b);
        break;
    }
  }
  return true;
}

bool cLUT::Application(F2DTModel<unsigned char>& IR, F2DTModel<unsigned char>& IG,
                       F2DTModel<unsigned char>& IB) const {
  if (IG.W != IR.W || IG.H != IR.H || IB.W != IR.W || IB.H != IR.H) return false;
  if (Type == 0 && Max == Nb - 1 && Min == 0) return false;
  // Every byte value indexes the tables: shorter tables (a range never built
  // with DefineLUT, or an Nb below 256) would be read past their end.
  if (TabR.W < 256 || TabG.W < 256 || TabB.W < 256) return false;
  const std::int64_t n = static_cast<std::int64_t>(IR.W) * IR.H;
  for (std::int64_t k = 0; k < n; ++k) {
    IR.DT[k] = TabR.DT[IR.DT[k]];
    IG.DT[k] = TabG.DT[IG.DT[k]];
    IB.DT[k] = TabB.DT[IB.DT[k]];
  }
  return true;
}

}  // namespace strialis
