// Tests of the chunked volume: table layout, the chunk boundary on a real
// volume past 2^28 elements, failure part way through Resize, conversions.
#include "containers/super_model.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "containers/complex_parts.h"

namespace strialis {
namespace {

constexpr std::int64_t kChunk = std::int64_t{1} << 28;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename T>
void Fill(SuperF3DTModel<T>& m, int W, int H, int Z, const std::vector<T>& values) {
  Resize(m, W, H, Z);
  for (std::size_t i = 0; i < values.size(); ++i) m(static_cast<std::int64_t>(i)) = values[i];
}

template <typename T>
std::vector<T> Elements(const SuperF3DTModel<T>& m) {
  std::vector<T> r;
  for (std::int64_t p = 0; p < m.W * m.H * m.Z; ++p) r.push_back(m(p));
  return r;
}

TEST(SuperF3DTModel, NewContainerHasNoTable) {
  SuperF3DTModel<double> m;
  EXPECT_EQ(m.GetsizeDT(), 0);
  EXPECT_EQ(m.DT, nullptr);
  EXPECT_EQ(m.W * m.H * m.Z, 0);
  // Converting it is harmless and gives a sized, empty destination.
  SuperF3DTModel<int> r;
  EXPECT_TRUE(SF3DtoSF3I(m, r));
  EXPECT_EQ(r.GetsizeDT(), 1);
}

TEST(SuperF3DTModel, ResizeBuildsTheChunkTable) {
  struct Row {
    std::string name;
    int W, H, Z;
    int sizeDT;
  };
  const Row rows[] = {
      {"SmallVolume", 10, 10, 10, 1},
      {"ZeroWidth", 0, 5, 5, 1},
      {"SingleVoxel", 1, 1, 1, 1},
  };
  SuperF3DTModel<float> m;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Resize(m, r.W, r.H, r.Z);
    EXPECT_EQ(m.GetsizeDT(), r.sizeDT);
    EXPECT_EQ(m.W, r.W);
    EXPECT_EQ(m.H, r.H);
    EXPECT_EQ(m.Z, r.Z);
    EXPECT_EQ(m.Wstride, 8 * r.W);
    ASSERT_NE(m.DT, nullptr);
    EXPECT_NE(m.DT[m.GetsizeDT() - 1], nullptr);
  }
}

TEST(SuperF3DTModel, ComplexElementsStartAtZero) {
  SuperF3DTModel<CompX> m;
  Create(m, 4, 3, 2);
  for (std::int64_t p = 0; p < 24; ++p) {
    EXPECT_EQ(m(p).Re, 0.0);
    EXPECT_EQ(m(p).Im, 0.0);
  }
}

TEST(SuperF3DTModel, InvalidSizesThrowAndLeaveAnEmptyContainer) {
  SuperF3DTModel<int> m;
  Resize(m, 2, 2, 2);
  EXPECT_THROW(Resize(m, -1, 2, 2), std::bad_alloc);
  EXPECT_EQ(m.GetsizeDT(), 0);
  EXPECT_EQ(m.DT, nullptr);
  EXPECT_EQ(m.W, 0);
  // W*H*Z past 64 bits, and 2^60 elements (2^32 chunks, more than the
  // table's 32-bit count can hold).
  EXPECT_THROW(Resize(m, INT32_MAX, INT32_MAX, INT32_MAX), std::bad_alloc);
  EXPECT_THROW(Resize(m, 1 << 30, 1 << 30, 1), std::bad_alloc);
  EXPECT_EQ(m.GetsizeDT(), 0);
}

TEST(SuperF3DTModel, SetsizeDTCannotUnbalanceTheRelease) {
  // Under LeakSanitizer a release driven by the reported count would leak the
  // chunks here, or free chunks that do not exist.
  SuperF3DTModel<unsigned char> m;
  Resize(m, 4, 4, 4);
  m.SetsizeDT(0);
  EXPECT_EQ(m.GetsizeDT(), 0);
  Resize(m, 2, 2, 2);
  m.SetsizeDT(5);
}

TEST(returnpossuperF3DT, SplitsIntoChunkAndOffset) {
  struct Row {
    std::string name;
    std::int64_t position;
    int chunk;
    std::int64_t offset;
  };
  const Row rows[] = {
      {"Origin", 0, 0, 0},
      {"LastOfFirstChunk", kChunk - 1, 0, kChunk - 1},
      {"FirstOfSecondChunk", kChunk, 1, 0},
      {"SecondOfSecondChunk", kChunk + 1, 1, 1},
      {"FarChunk", 5 * kChunk + 7, 5, 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int pos = -1;
    std::int64_t u = -1;
    EXPECT_TRUE(returnpossuperF3DT(r.position, pos, u));
    EXPECT_EQ(pos, r.chunk);
    EXPECT_EQ(u, r.offset);
  }
}

// The conversions walk volumes chunk by chunk with this; its split has to
// match the table Resize builds.
TEST(SuperF3DTModel, ChunkWalkVisitsEveryPositionOnce) {
  using Visit = std::pair<int, std::int64_t>;
  struct Row {
    std::string name;
    std::int64_t n;
    std::vector<Visit> expected;
  };
  const Row rows[] = {
      {"Empty", 0, {}},
      {"WithinOneChunk", 1000, {{0, 1000}}},
      {"ExactlyOneChunk", kChunk, {{0, kChunk}}},
      {"OneAndABit", kChunk + 5, {{0, kChunk}, {1, 5}}},
      {"ThreeAndOne", 3 * kChunk + 1, {{0, kChunk}, {1, kChunk}, {2, kChunk}, {3, 1}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<Visit> seen;
    detail::ForEachChunk(r.n, [&](int k, std::int64_t count) { seen.emplace_back(k, count); });
    EXPECT_EQ(seen, r.expected);
  }
}

// A real volume past one chunk: 16384 x 16385 bytes is 2^28 + 16384 elements.
TEST(SuperF3DTModel, VolumeCrossesTheChunkBoundary) {
  SuperF3DTModel<unsigned char> m;
  Resize(m, 16384, 16385, 1);
  ASSERT_EQ(m.GetsizeDT(), 2);
  EXPECT_EQ(&m(kChunk - 1), m.DT[0] + (kChunk - 1));
  EXPECT_EQ(&m(kChunk), m.DT[1]);
  const std::int64_t last = kChunk + 16383;
  m(kChunk - 1) = 7;
  m(kChunk) = 8;
  m(last) = 9;
  EXPECT_EQ(m.DT[0][kChunk - 1], 7);
  EXPECT_EQ(m.DT[1][0], 8);
  EXPECT_EQ(m.DT[1][16383], 9);

  // Exactly 2^28 elements still get a second, empty chunk.
  Resize(m, 16384, 16384, 1);
  EXPECT_EQ(m.GetsizeDT(), 2);
  EXPECT_NE(m.DT[1], nullptr);
}

// One byte per element, with its own array allocation: it counts the chunks
// that are live and can be told to fail the next one, so a Resize fails part
// way through its table. Chunks are never touched, so they cost no memory.
struct Probe {
  static inline int live = 0;
  static inline int fail_after = -1;
  unsigned char v;
  static void* operator new[](std::size_t n) {
    if (fail_after == 0) throw std::bad_alloc();
    --fail_after;
    ++live;
    return ::operator new[](n);
  }
  static void operator delete[](void* p) {
    --live;
    ::operator delete[](p);
  }
};

TEST(SuperF3DTModel, FailureInALaterChunkReleasesTheEarlierOnes) {
  SuperF3DTModel<Probe> m;
  Resize(m, 10, 1, 1);
  EXPECT_EQ(Probe::live, 1);
  // 16384 x 49153 is three full chunks and a partial one; the third fails.
  Probe::fail_after = 2;
  EXPECT_THROW(Resize(m, 16384, 49153, 1), std::bad_alloc);
  EXPECT_EQ(Probe::live, 0);
  EXPECT_EQ(m.GetsizeDT(), 0);
  EXPECT_EQ(m.DT, nullptr);
  EXPECT_EQ(m.W, 0);

  Probe::fail_after = -1;
  Resize(m, 16384, 49153, 1);
  EXPECT_EQ(m.GetsizeDT(), 4);
  EXPECT_EQ(Probe::live, 4);
}

TEST(SF3Conversions, WidenAndPairFollowTheFlatRules) {
  SuperF3DTModel<unsigned char> uc;
  Fill<unsigned char>(uc, 3, 1, 2, {0, 1, 2, 3, 200, 255});
  SuperF3DTModel<int> i;
  SuperF3DTModel<float> f;
  SuperF3DTModel<double> d;
  SuperF3DTModel<CompX> cx;
  EXPECT_TRUE(SF3UCtoSF3I(uc, i));
  EXPECT_EQ(Elements(i), (std::vector<int>{0, 1, 2, 3, 200, 255}));
  EXPECT_EQ(i.W, 3);
  EXPECT_EQ(i.Z, 2);
  EXPECT_TRUE(SF3UCtoSF3F(uc, f));
  EXPECT_EQ(Elements(f), (std::vector<float>{0, 1, 2, 3, 200, 255}));
  EXPECT_TRUE(SF3UCtoSF3D(uc, d));
  EXPECT_EQ(Elements(d), (std::vector<double>{0, 1, 2, 3, 200, 255}));
  EXPECT_TRUE(SF3UCtoSF3CX(uc, cx));
  EXPECT_EQ(cx(5).Re, 255.0);
  EXPECT_EQ(cx(5).Im, 0.0);

  Fill<int>(i, 2, 1, 1, {16777217, -3});
  EXPECT_TRUE(SF3ItoSF3F(i, f));
  EXPECT_EQ(Elements(f), (std::vector<float>{16777216.0f, -3.0f}));
  EXPECT_TRUE(SF3ItoSF3D(i, d));
  EXPECT_EQ(Elements(d), (std::vector<double>{16777217.0, -3.0}));
  Fill<float>(f, 1, 1, 1, {0.1f});
  EXPECT_TRUE(SF3FtoSF3D(f, d));
  EXPECT_EQ(Elements(d), (std::vector<double>{static_cast<double>(0.1f)}));
}

TEST(SF3Conversions, NarrowingFollowsTheFlatRules) {
  SuperF3DTModel<double> d;
  SuperF3DTModel<float> f;
  SuperF3DTModel<int> i;
  Fill<double>(d, 3, 2, 1, {1e10, -1e10, 2.7, -2.7, kNaN, 1e300});
  EXPECT_TRUE(SF3DtoSF3I(d, i));
  EXPECT_EQ(Elements(i), (std::vector<int>{INT32_MAX, INT32_MIN, 2, -2, 0, INT32_MAX}));
  EXPECT_TRUE(SF3DtoSF3F(d, f));
  const std::vector<float> fl = Elements(f);
  EXPECT_EQ(fl[0], 1e10f);
  EXPECT_EQ(fl[2], 2.7f);
  EXPECT_TRUE(std::isnan(fl[4]));
  EXPECT_EQ(fl[5], FLT_MAX);
  Fill<float>(f, 1, 1, 2, {3e9f, -3.9f});
  EXPECT_TRUE(SF3FtoSF3I(f, i));
  EXPECT_EQ(Elements(i), (std::vector<int>{INT32_MAX, -3}));
}

TEST(SF3Conversions, MinMaxToBytesKeepsTheSourcePrecisionOfTheScale) {
  SuperF3DTModel<unsigned char> out;
  SuperF3DTModel<int> i;
  Fill<int>(i, 3, 1, 2, {0, 5, 10, 25, 25, 0});
  EXPECT_TRUE(SF3ItoSF3UC(i, out));
  EXPECT_EQ(Elements(out), (std::vector<unsigned char>{0, 51, 102, 254, 254, 0}));
  // The same 0 and 7: double scale gives 255, single-precision scale 254.
  SuperF3DTModel<double> d;
  Fill<double>(d, 1, 1, 3, {0.0, 7.0, kNaN});
  EXPECT_TRUE(SF3DtoSF3UC(d, out));
  EXPECT_EQ(Elements(out), (std::vector<unsigned char>{0, 255, 0}));
  SuperF3DTModel<float> f;
  Fill<float>(f, 3, 1, 1, {0.0f, 7.0f, 3.5f});
  EXPECT_TRUE(SF3FtoSF3UC(f, out));
  EXPECT_EQ(Elements(out), (std::vector<unsigned char>{0, 254, 127}));
  Fill<int>(i, 2, 2, 1, {42, 42, 42, 42});
  EXPECT_TRUE(SF3ItoSF3UC(i, out));
  EXPECT_EQ(Elements(out), (std::vector<unsigned char>{0, 0, 0, 0}));
}

TEST(SF3Conversions, ComplexPartsAndRealRange) {
  SuperF3DTModel<CompX> cx;
  Fill<CompX>(cx, 3, 1, 1, {CompX(1, 100), CompX(-2, 0), CompX(3, -4)});
  SuperF3DTModel<double> d;
  EXPECT_TRUE(GetRe(cx, d));
  EXPECT_EQ(Elements(d), (std::vector<double>{1, -2, 3}));
  EXPECT_TRUE(GetIm(cx, d));
  EXPECT_EQ(Elements(d), (std::vector<double>{100, 0, -4}));
  EXPECT_TRUE(GetMod(cx, d));
  EXPECT_EQ(Elements(d), (std::vector<double>{std::sqrt(10001.0), 2, 5}));
  double vmin = 0, vmax = 0;
  EXPECT_TRUE(GetMinMaxCompX(cx, vmin, vmax));
  EXPECT_EQ(vmin, -2);
  EXPECT_EQ(vmax, 3);
  SuperF3DTModel<CompX> none;
  EXPECT_TRUE(GetMinMaxCompX(none, vmin, vmax));
  EXPECT_EQ(vmin, DBL_MAX);
  EXPECT_EQ(vmax, -DBL_MAX);
}

}  // namespace
}  // namespace strialis
