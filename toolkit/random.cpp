// KISS generator state and seeding. All arithmetic is on uint32_t, so every
// overflow wraps modulo 2^32 as the generator's definition requires.
#include "toolkit/random.h"

namespace strialis {

KissState& KissGlobalState() {
  static KissState state;
  return state;
}

std::uint32_t KissStep(KissState& s) {
  s.jsr ^= s.jsr << 17;
  s.jsr ^= s.jsr >> 13;
  s.z = 36969u * (s.z & 65535u) + (s.z >> 16);
  s.w = 18000u * (s.w & 65535u) + (s.w >> 16);
  s.jcong = 69069u * s.jcong + 1234567u;
  s.jsr ^= s.jsr << 5;
  return (((s.z << 16) + s.w) ^ s.jcong) + s.jsr;
}

void settable(std::uint32_t i1, std::uint32_t i2, std::uint32_t i3, std::uint32_t i4,
              std::uint32_t i5, std::uint32_t i6) {
  KissState& s = KissGlobalState();
  s.z = i1;
  s.w = i2;
  s.jsr = i3;
  s.jcong = i4;
  s.a = i5;
  s.b = i6;
  for (std::uint32_t& entry : s.t) entry = KissStep(s);
}

}  // namespace strialis
