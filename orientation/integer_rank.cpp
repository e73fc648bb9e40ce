#include "orientation/integer_rank.h"

#include <cstdint>

namespace strialis {
namespace {

__extension__ using U128 = unsigned __int128;

U128 Magnitude(ExactSum v) {
  // Through unsigned arithmetic, so that the most negative value's magnitude
  // needs no signed negation.
  return v < 0 ? U128{0} - static_cast<U128>(v) : static_cast<U128>(v);
}

// An unsigned number of six 64-bit limbs, the lowest first: a product of
// three 127-bit magnitudes is below 2^381 and the determinant has six terms,
// so each side of it stays below 2^384.
struct Wide {
  std::uint64_t w[6] = {0, 0, 0, 0, 0, 0};

  explicit Wide(U128 v) {
    w[0] = static_cast<std::uint64_t>(v);
    w[1] = static_cast<std::uint64_t>(v >> 64);
  }
  Wide() = default;

  // Limbs pushed past the sixth are dropped: the bounds above keep them 0.
  Wide Times(U128 b) const {
    Wide r;
    const std::uint64_t bl[2] = {static_cast<std::uint64_t>(b),
                                 static_cast<std::uint64_t>(b >> 64)};
    for (int j = 0; j < 2; ++j) {
      std::uint64_t carry = 0;
      for (int i = 0; i + j < 6; ++i) {
        // At most (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1.
        const U128 t = static_cast<U128>(w[i]) * bl[j] + r.w[i + j] + carry;
        r.w[i + j] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
      }
    }
    return r;
  }
  void Add(const Wide& b) {
    std::uint64_t carry = 0;
    for (int i = 0; i < 6; ++i) {
      const U128 t = static_cast<U128>(w[i]) + b.w[i] + carry;
      w[i] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
  }
  bool IsZero() const { return (w[0] | w[1] | w[2] | w[3] | w[4] | w[5]) == 0; }
  bool operator==(const Wide& o) const {
    for (int i = 0; i < 6; ++i)
      if (w[i] != o.w[i]) return false;
    return true;
  }
};

// a b == c d, exactly.
bool SameProduct(ExactSum a, ExactSum b, ExactSum c, ExactSum d) {
  const Wide ab = Wide(Magnitude(a)).Times(Magnitude(b));
  const Wide cd = Wide(Magnitude(c)).Times(Magnitude(d));
  if (ab.IsZero() || cd.IsZero()) return ab.IsZero() && cd.IsZero();
  return ((a < 0) != (b < 0)) == ((c < 0) != (d < 0)) && ab == cd;
}

}  // namespace

int IntegerTensorRank(const ExactSum s[6]) {
  const ExactSum xx = s[0], yy = s[1], zz = s[2], xy = s[3], xz = s[4], yz = s[5];
  if (xx == 0 && yy == 0 && zz == 0 && xy == 0 && xz == 0 && yz == 0) return 0;
  // Rank 1 exactly when every 2 x 2 minor vanishes (the adjugate is zero).
  if (SameProduct(yy, zz, yz, yz) && SameProduct(xx, zz, xz, xz) && SameProduct(xx, yy, xy, xy) &&
      SameProduct(xy, zz, xz, yz) && SameProduct(xy, yz, yy, xz) && SameProduct(xx, yz, xy, xz))
    return 1;
  // det = xx yy zz + 2 xy xz yz - xx yz^2 - yy xz^2 - zz xy^2, each term's
  // magnitude added to the side its sign puts it on: det = 0 when the sides
  // are equal.
  Wide side[2];
  auto term = [&](bool minus, ExactSum a, ExactSum b, ExactSum c) {
    const bool negative = minus != ((a < 0) != ((b < 0) != (c < 0)));
    side[negative].Add(Wide(Magnitude(a)).Times(Magnitude(b)).Times(Magnitude(c)));
  };
  term(false, xx, yy, zz);
  term(false, xy, xz, yz);
  term(false, xy, xz, yz);
  term(true, xx, yz, yz);
  term(true, yy, xz, xz);
  term(true, zz, xy, xy);
  return side[0] == side[1] ? 2 : 3;
}

}  // namespace strialis
