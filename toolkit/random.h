// State of Marsaglia's KISS family of pseudo-random generators (multiply-with-
// carry pair, 3-shift register, congruential generator, lagged-Fibonacci pair
// and a 256-entry table) and settable, which seeds it and fills the table.
#pragma once

#include <array>
#include <cstdint>

namespace strialis {

// Generator state; members start at Marsaglia's published seeds.
struct KissState {
  std::uint32_t z = 362436069;         // first multiply-with-carry half
  std::uint32_t w = 521288629;         // second multiply-with-carry half
  std::uint32_t jsr = 123456789;       // 3-shift register
  std::uint32_t jcong = 380116160;     // linear congruential state
  std::uint32_t a = 224466889;         // lagged-Fibonacci pair, first value
  std::uint32_t b = 7584631;           // lagged-Fibonacci pair, second value
  std::array<std::uint32_t, 256> t{};  // table for the table-based members
};

// The process-wide state that settable seeds. Not locked: callers on several
// threads serialise their use of it.
KissState& KissGlobalState();

// One KISS step: advances s and returns the next value.
std::uint32_t KissStep(KissState& s);

// Seeds the process-wide state (z, w, jsr, jcong, a, b from i1..i6) and fills
// its table with 256 successive KISS steps.
void settable(std::uint32_t i1, std::uint32_t i2, std::uint32_t i3, std::uint32_t i4,
              std::uint32_t i5, std::uint32_t i6);

}  // namespace strialis
