#include "orientation/integer_rank.h"

namespace strialis {
namespace {

using U128 = unsigned __int128;

std::uint64_t Magnitude(std::int64_t v) {
  // Through unsigned arithmetic, so that INT64_MIN's magnitude needs no
  // signed negation.
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// A product of three int64 magnitudes is below 2^189 and the determinant has
// six terms, so one side's sum stays below 2^192.
struct U192 {
  std::uint64_t w[3] = {0, 0, 0};

  void AddTriple(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    const U128 ab = static_cast<U128>(a) * b;
    const U128 lo = static_cast<U128>(static_cast<std::uint64_t>(ab)) * c;
    const U128 hi = static_cast<U128>(static_cast<std::uint64_t>(ab >> 64)) * c;
    const U128 mid = (lo >> 64) + static_cast<std::uint64_t>(hi);
    const std::uint64_t p[3] = {
        static_cast<std::uint64_t>(lo), static_cast<std::uint64_t>(mid),
        static_cast<std::uint64_t>(hi >> 64) + static_cast<std::uint64_t>(mid >> 64)};
    std::uint64_t carry = 0;
    for (int k = 0; k < 3; ++k) {
      const U128 s = static_cast<U128>(w[k]) + p[k] + carry;
      w[k] = static_cast<std::uint64_t>(s);
      carry = static_cast<std::uint64_t>(s >> 64);
    }
  }
  bool operator==(const U192& o) const {
    return w[0] == o.w[0] && w[1] == o.w[1] && w[2] == o.w[2];
  }
};

__int128 Product(std::int64_t a, std::int64_t b) {
  // At most 2^126 in magnitude: no overflow for any pair.
  return static_cast<__int128>(a) * b;
}

}  // namespace

int IntegerTensorRank(const std::int64_t s[6]) {
  const std::int64_t xx = s[0], yy = s[1], zz = s[2], xy = s[3], xz = s[4], yz = s[5];
  if (xx == 0 && yy == 0 && zz == 0 && xy == 0 && xz == 0 && yz == 0) return 0;
  // Rank 1 exactly when every 2 x 2 minor vanishes (the adjugate is zero);
  // comparing the two products of each minor never overflows, where their
  // difference could.
  if (Product(yy, zz) == Product(yz, yz) && Product(xx, zz) == Product(xz, xz) &&
      Product(xx, yy) == Product(xy, xy) && Product(xy, zz) == Product(xz, yz) &&
      Product(xy, yz) == Product(yy, xz) && Product(xx, yz) == Product(xy, xz))
    return 1;
  // det = xx yy zz + 2 xy xz yz - xx yz^2 - yy xz^2 - zz xy^2, each term's
  // magnitude added to the side its sign puts it on: det = 0 when the sides
  // are equal.
  U192 side[2];
  auto term = [&](bool minus, std::int64_t a, std::int64_t b, std::int64_t c) {
    const bool negative = minus != ((a < 0) != ((b < 0) != (c < 0)));
    side[negative].AddTriple(Magnitude(a), Magnitude(b), Magnitude(c));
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
