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
  // Zero limbs are skipped, so that sums of 64 bits cost a few products.
  Wide Times(U128 b) const {
    Wide r;
    int used = 6;
    while (used > 0 && w[used - 1] == 0) --used;
    const std::uint64_t bl[2] = {static_cast<std::uint64_t>(b),
                                 static_cast<std::uint64_t>(b >> 64)};
    for (int j = 0; j < 2; ++j) {
      if (bl[j] == 0) continue;
      std::uint64_t carry = 0;
      int k = j;
      for (int i = 0; i < used && k < 6; ++i, ++k) {
        // At most (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1.
        const U128 t = static_cast<U128>(w[i]) * bl[j] + r.w[k] + carry;
        r.w[k] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
      }
      for (; carry != 0 && k < 6; ++k) {
        const U128 t = static_cast<U128>(r.w[k]) + carry;
        r.w[k] = static_cast<std::uint64_t>(t);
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

// Rank 1 exactly when every 2 x 2 minor vanishes (the adjugate is zero):
// the two products of each compared in 128 bits, which hold them where their
// difference might not fit. Rank 2 when the determinant vanishes: its six
// terms, below 2^189 each, added in 192 bits to the side their sign puts
// them on, and the sides compared.
int IntegerTensorRank(const std::int64_t s[6]) {
  const std::int64_t xx = s[0], yy = s[1], zz = s[2], xy = s[3], xz = s[4], yz = s[5];
  if ((xx | yy | zz | xy | xz | yz) == 0) return 0;
  auto product = [](std::int64_t a, std::int64_t b) { return static_cast<ExactSum>(a) * b; };
  if (product(yy, zz) == product(yz, yz) && product(xx, zz) == product(xz, xz) &&
      product(xx, yy) == product(xy, xy) && product(xy, zz) == product(xz, yz) &&
      product(xy, yz) == product(yy, xz) && product(xx, yz) == product(xy, xz))
    return 1;
  // det = xx yy zz + 2 xy xz yz - xx yz^2 - yy xz^2 - zz xy^2.
  std::uint64_t side[2][3] = {};
  auto term = [&](bool minus, std::int64_t a, std::int64_t b, std::int64_t c) {
    const bool negative = minus != ((a < 0) != ((b < 0) != (c < 0)));
    auto magnitude = [](std::int64_t v) {
      return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    };
    const U128 ab = static_cast<U128>(magnitude(a)) * magnitude(b);
    const std::uint64_t mc = magnitude(c);
    const U128 lo = static_cast<U128>(static_cast<std::uint64_t>(ab)) * mc;
    const U128 hi = static_cast<U128>(static_cast<std::uint64_t>(ab >> 64)) * mc;
    const U128 mid = (lo >> 64) + static_cast<std::uint64_t>(hi);
    const std::uint64_t p[3] = {
        static_cast<std::uint64_t>(lo), static_cast<std::uint64_t>(mid),
        static_cast<std::uint64_t>(hi >> 64) + static_cast<std::uint64_t>(mid >> 64)};
    std::uint64_t* w = side[negative];
    std::uint64_t carry = 0;
    for (int k = 0; k < 3; ++k) {
      const U128 t = static_cast<U128>(w[k]) + p[k] + carry;
      w[k] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
  };
  term(false, xx, yy, zz);
  term(false, xy, xz, yz);
  term(false, xy, xz, yz);
  term(true, xx, yz, yz);
  term(true, yy, xz, xz);
  term(true, zz, xy, xy);
  const bool singular =
      side[0][0] == side[1][0] && side[0][1] == side[1][1] && side[0][2] == side[1][2];
  return singular ? 2 : 3;
}

int IntegerTensorRank(const ExactSum s[6]) {
  std::int64_t narrow[6];
  bool fits = true;
  for (int k = 0; k < 6; ++k) {
    fits &= s[k] >= INT64_MIN && s[k] <= INT64_MAX;
    narrow[k] = static_cast<std::int64_t>(s[k]);
  }
  if (fits) return IntegerTensorRank(narrow);
  // As above, the products in 256 bits and the determinant's terms in 384.
  const ExactSum xx = s[0], yy = s[1], zz = s[2], xy = s[3], xz = s[4], yz = s[5];
  if (SameProduct(yy, zz, yz, yz) && SameProduct(xx, zz, xz, xz) && SameProduct(xx, yy, xy, xy) &&
      SameProduct(xy, zz, xz, yz) && SameProduct(xy, yz, yy, xz) && SameProduct(xx, yz, xy, xz))
    return 1;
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
