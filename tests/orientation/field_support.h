// Running the flat, streamed and region forms of the orientation field on
// images of any sample type, and comparing fields bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "orientation/strialis.h"

namespace strialis::field_support {

template <class T>
struct Image {
  int W = 0, H = 0;
  std::vector<T> data;  // row after row

  Image() = default;
  Image(int w, int h, T fill = T{}) : W(w), H(h), data(static_cast<std::size_t>(w) * h, fill) {}
  T& at(int x, int y) { return data[static_cast<std::size_t>(y) * W + x]; }
  const T& at(int x, int y) const { return data[static_cast<std::size_t>(y) * W + x]; }
  std::vector<const T*> Rows() const {
    std::vector<const T*> rows(static_cast<std::size_t>(H));
    for (int y = 0; y < H; ++y) rows[y] = data.data() + static_cast<std::size_t>(y) * W;
    return rows;
  }
};

// The four maps, and the smoothed tensor when the field came through a sink.
struct Field {
  int W = 0, H = 0;
  std::vector<double> theta, vx, vy, conf, jxx, jyy, jxy;

  double At(const std::vector<double>& map, int x, int y) const {
    return map[static_cast<std::size_t>(y) * W + x];
  }
};

template <class T>
Field Flat(const Image<T>& im, int tailleV, int workers = 0,
           const StrialisSettings& settings = {}) {
  Field f;
  f.W = im.W;
  f.H = im.H;
  const std::size_t n = im.data.size();
  f.theta.assign(n, -9);
  f.vx.assign(n, -9);
  f.vy.assign(n, -9);
  f.conf.assign(n, -9);
  const auto rows = im.Rows();
  StrialisRows(rows.data(), im.W, im.H, tailleV, f.theta.data(), f.vx.data(), f.vy.data(),
               f.conf.data(), workers, settings);
  return f;
}

// The ordered streamed form, checking that every row comes once, in order.
template <class T>
Field Streamed(const Image<T>& im, int tailleV, const StrialisSettings& settings = {}) {
  Field f;
  f.W = im.W;
  f.H = im.H;
  const std::size_t n = im.data.size();
  for (auto* map : {&f.theta, &f.vx, &f.vy, &f.conf, &f.jxx, &f.jyy, &f.jxy}) map->assign(n, -9);
  const auto rows = im.Rows();
  int next = 0;
  StrialisRows(
      rows.data(), im.W, im.H, tailleV,
      [&](const StrialisRow& row) {
        EXPECT_EQ(row.y, next);
        next = row.y + 1;
        const std::size_t at = static_cast<std::size_t>(row.y) * im.W;
        std::copy_n(row.theta, im.W, f.theta.begin() + at);
        std::copy_n(row.vx, im.W, f.vx.begin() + at);
        std::copy_n(row.vy, im.W, f.vy.begin() + at);
        std::copy_n(row.conf, im.W, f.conf.begin() + at);
        std::copy_n(row.jxx, im.W, f.jxx.begin() + at);
        std::copy_n(row.jyy, im.W, f.jyy.begin() + at);
        std::copy_n(row.jxy, im.W, f.jxy.begin() + at);
      },
      settings);
  EXPECT_EQ(next, im.H);
  return f;
}

// Bitwise equality of two maps; reports the first pixel that differs.
inline testing::AssertionResult SameBits(const std::string& what, const std::vector<double>& a,
                                         const std::vector<double>& b, int W) {
  if (a.size() != b.size()) return testing::AssertionFailure() << what << ": sizes differ";
  if (std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0)
    return testing::AssertionSuccess();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
      return testing::AssertionFailure() << what << " differs at (" << i % W << ", " << i / W
                                         << "): " << a[i] << " instead of " << b[i];
  return testing::AssertionSuccess();
}

// The four maps, and the tensor too when both fields carry it.
inline void ExpectSameField(const Field& got, const Field& want) {
  EXPECT_TRUE(SameBits("theta", got.theta, want.theta, want.W));
  EXPECT_TRUE(SameBits("vx", got.vx, want.vx, want.W));
  EXPECT_TRUE(SameBits("vy", got.vy, want.vy, want.W));
  EXPECT_TRUE(SameBits("conf", got.conf, want.conf, want.W));
  if (!got.jxx.empty() && !want.jxx.empty()) {
    EXPECT_TRUE(SameBits("jxx", got.jxx, want.jxx, want.W));
    EXPECT_TRUE(SameBits("jyy", got.jyy, want.jyy, want.W));
    EXPECT_TRUE(SameBits("jxy", got.jxy, want.jxy, want.W));
  }
}

}  // namespace strialis::field_support
