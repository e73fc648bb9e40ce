// Rank-deficient structure tensors in the volume field: ramps, sheets of one
// axis and flat volumes, whose zero eigenvalues come out of the eigen step as
// rounding noise that the coherency must not read as structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "orientation/integer_rank.h"
#include "orientation/volume_eigen.h"
#include "orientation/volume_field.h"
#include "orientation/volume_statistics.h"
#include "orientation/volume_tensor.h"

namespace strialis {
namespace {

template <class T>
struct Volume {
  int N = 0;  // N x N x N, [z][y][x]
  std::vector<T> data;
};

template <class T>
constexpr SampleType kType = std::is_same_v<T, std::uint8_t>    ? SampleType::kU8
                             : std::is_same_v<T, std::uint16_t> ? SampleType::kU16
                                                                : SampleType::kF32;

// Per type a scale that keeps the samples exact and in range: byte values,
// 16-bit values up to 55800, dyadic floats.
template <class T>
constexpr double kScale = std::is_same_v<T, std::uint8_t>    ? 1.0
                          : std::is_same_v<T, std::uint16_t> ? 300.0
                                                             : 0.375;

template <class T, class F>
Volume<T> Make(int N, F f) {
  Volume<T> v{N, {}};
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) v.data.push_back(static_cast<T>(kScale<T> * f(x, y, z)));
  return v;
}

struct Maps {
  int N = 0;
  std::vector<double> vx, vy, vz, polar, azimuth, coherency, energy, J[6];
  std::size_t At(int x, int y, int z) const {
    return (static_cast<std::size_t>(z) * N + y) * N + x;
  }
  bool SameBits(const Maps& o) const {
    auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
      return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 8) == 0;
    };
    return same(vx, o.vx) && same(vy, o.vy) && same(vz, o.vz) && same(polar, o.polar) &&
           same(azimuth, o.azimuth) && same(coherency, o.coherency) && same(energy, o.energy);
  }
};

template <class T>
Maps Run(const Volume<T>& v, const VolumeFieldSettings& s) {
  MemoryVolume source(v.data.data(), v.N, v.N, v.N, kType<T>);
  Maps m;
  m.N = v.N;
  const std::size_t plane = static_cast<std::size_t>(v.N) * v.N;
  auto add = [&](std::vector<double>& to, const double* p) { to.insert(to.end(), p, p + plane); };
  std::string error;
  const bool ok = ComputeVolumeTensors(
      source, s,
      [&](const VolumeTensorSlice& t) {
        for (int k = 0; k < 6; ++k) add(m.J[k], t.J[k]);
        return true;
      },
      [&](const VolumeFieldSlice& f) {
        add(m.vx, f.vx);
        add(m.vy, f.vy);
        add(m.vz, f.vz);
        add(m.polar, f.polar);
        add(m.azimuth, f.azimuth);
        add(m.coherency, f.coherency);
        add(m.energy, f.energy);
        return true;
      },
      error);
  EXPECT_TRUE(ok) << error;
  return m;
}

using Vec = std::array<double, 3>;

Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec& a, const Vec& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double Norm(const Vec& a) {
  return std::sqrt(Dot(a, a));
}

// The sine of the angle between the voxel's vector and the axis a.
double SineTo(const Maps& m, std::size_t i, const Vec& a) {
  return Norm(Cross({m.vx[i], m.vy[i], m.vz[i]}, a)) / Norm(a);
}
// The cosine of the angle between the voxel's vector and a.
double CosineTo(const Maps& m, std::size_t i, const Vec& a) {
  return std::fabs(Dot({m.vx[i], m.vy[i], m.vz[i]}, a)) / Norm(a);
}

// The gradients a box of a ramp holds, as small integer vectors. Across a
// face the gradient is 0, so a box reaching a face along an axis holds the
// ramp's gradient with that component 0 besides the gradient itself.
std::vector<Vec> RampGradients(const int abc[3], const int at[3], int N, int r) {
  std::vector<Vec> out;
  for (int mx = 0; mx < 2; ++mx)
    for (int my = 0; my < 2; ++my)
      for (int mz = 0; mz < 2; ++mz) {
        const int m[3] = {mx, my, mz};
        bool held = true;
        for (int k = 0; k < 3; ++k) held &= m[k] == 1 || at[k] - r <= 0 || at[k] + r >= N - 1;
        if (held) out.push_back({double(abc[0] * mx), double(abc[1] * my), double(abc[2] * mz)});
      }
  return out;
}

// The rank of a set of small integer vectors, and a normal of their plane
// when it is 2.
int SetRank(const std::vector<Vec>& vs, Vec* normal = nullptr) {
  int rank = 0;
  for (const Vec& a : vs) {
    if (Norm(a) == 0) continue;
    rank = std::max(rank, 1);
    for (const Vec& b : vs) {
      const Vec c = Cross(a, b);
      if (Norm(c) == 0) continue;
      rank = std::max(rank, 2);
      if (normal) *normal = c;
      for (const Vec& d : vs)
        if (Dot(c, d) != 0) return 3;
    }
  }
  return rank;
}

// In exact arithmetic a ramp's tensor is rank 1 inside, and rank 2 or 3 in
// boxes that reach faces (the gradient across a face is 0). Every voxel gets
// the coherency its rank fixes, on every sample type: fibre 0 on rank 0 and
// 1, 1 on rank 2; membrane 0 on rank 0, 1 on rank 1. Ramps like x + y + 3z
// used to read as perfect fibres inside, their zero eigenvalues' noise
// compared with each other.
template <class T>
void ExpectRampsGetTheirRanksCoherency() {
  const int kN = 32;
  const int ramps[][3] = {{0, 0, 0}, {1, 2, 0}, {1, 2, 3}, {1, 1, 3}, {3, 1, 2}, {0, 0, 5}};
  int seen[4] = {};
  for (const auto& abc : ramps)
    for (int window : {8, 16})
      for (VolumeMode mode : {VolumeMode::kFibre, VolumeMode::kMembrane}) {
        SCOPED_TRACE(::testing::Message()
                     << abc[0] << "x + " << abc[1] << "y + " << abc[2] << "z, window " << window
                     << ", " << (mode == VolumeMode::kFibre ? "fibre" : "membrane"));
        const auto v = Make<T>(kN, [&](int x, int y, int z) {
          return abc[0] * x + abc[1] * y + abc[2] * z + (abc[0] + abc[1] + abc[2] == 0 ? 77 : 0);
        });
        VolumeFieldSettings s;
        s.window = window;
        s.mode = mode;
        const Maps m = Run(v, s);
        const int r = VolumeBoxRadius(s).x;
        int wrong = 0;
        for (int z = 0; z < kN; ++z)
          for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x) {
              const int at[3] = {x, y, z};
              const std::vector<Vec> held = RampGradients(abc, at, kN, r);
              Vec normal{};
              const int rank = SetRank(held, &normal);
              ++seen[rank];
              const std::size_t i = m.At(x, y, z);
              const double c = m.coherency[i];
              const Vec g = {double(abc[0]), double(abc[1]), double(abc[2])};
              bool ok = c >= 0 && c <= 1;
              if (rank == 0) {
                ok &= c == 0 && m.vx[i] == 0 && m.vy[i] == 0 && m.vz[i] == 1 && m.energy[i] == 0;
              } else if (mode == VolumeMode::kFibre && rank == 1) {
                // Some unit vector across the gradient: rounding picks which.
                ok &= c == 0 && CosineTo(m, i, g) < 1e-12;
              } else if (mode == VolumeMode::kFibre && rank == 2) {
                ok &= c == 1 && SineTo(m, i, normal) < 1e-12;
              } else if (mode == VolumeMode::kMembrane && rank == 1) {
                ok &= c == 1 && SineTo(m, i, g) < 1e-12;
              }
              if (!ok && ++wrong <= 3)
                ADD_FAILURE() << "voxel " << x << " " << y << " " << z << " rank " << rank
                              << ": coherency " << c << ", vector " << m.vx[i] << " " << m.vy[i]
                              << " " << m.vz[i];
            }
        EXPECT_EQ(wrong, 0);
      }
  for (int rank = 0; rank < 4; ++rank) EXPECT_GT(seen[rank], 0) << "no voxel of rank " << rank;
}

TEST(VolumeRank, RampsGetTheCoherencyTheirRankFixes) {
  ExpectRampsGetTheirRanksCoherency<std::uint8_t>();
  ExpectRampsGetTheirRanksCoherency<std::uint16_t>();
  ExpectRampsGetTheirRanksCoherency<float>();
}

// With a gradient scale and several box passes the tensor of a ramp is still
// rank 1 wherever the summed support reaches no face: the fibre coherency
// there is exactly 0 on every sample type, whichever sums (32-, 64- or
// 128-bit) the run takes.
template <class T>
void ExpectScaledRampsHaveNoFibreInside() {
  const int kN = 28;
  const auto v = Make<T>(kN, [](int x, int y, int z) { return x + y + 3 * z + 20; });
  for (const double sigma : {0.5, 1.0})
    for (const int passes : {1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << "sigma " << sigma << ", passes " << passes);
      VolumeFieldSettings s;
      s.window = 8;
      s.gradient_sigma = sigma;
      s.window_passes = passes;
      const Maps m = Run(v, s);
      const VolumeInterior in = InteriorOf(kN, kN, kN, s);
      int inside = 0, wrong = 0;
      for (int z = in.z.first; z < in.z.last; ++z)
        for (int y = in.y.first; y < in.y.last; ++y)
          for (int x = in.x.first; x < in.x.last; ++x) {
            ++inside;
            wrong += m.coherency[m.At(x, y, z)] != 0;
          }
      EXPECT_GT(inside, 0);
      EXPECT_EQ(wrong, 0) << "of " << inside;
    }
}

TEST(VolumeRank, ScaledRampsHaveNoFibreInside) {
  ExpectScaledRampsHaveNoFibreInside<std::uint8_t>();
  ExpectScaledRampsHaveNoFibreInside<std::uint16_t>();
  ExpectScaledRampsHaveNoFibreInside<float>();
}

// f(x + y) + (x - y + 2z): every gradient lies in the plane of (1, 1, 0) and
// (1, -1, 2), and f's bends keep two of them apart in every box, so the
// tensor is rank 2 inside: the fibre axis is the plane's normal (1, -1, -1)
// with coherency exactly 1, and the membrane mode keeps its formula's value,
// which l3 does not enter.
template <class T>
Volume<T> PlaneOfGradients(int N) {
  return Make<T>(N,
                 [](int x, int y, int z) { return (x + y) * (x + y) % 13 + x - y + 2 * z + 40; });
}

template <class T>
void ExpectPlaneOfGradientsIsRank2() {
  const int kN = 32;
  const auto v = PlaneOfGradients<T>(kN);
  const Vec normal = {-1, 1, 1};
  for (int window : {8, 16}) {
    VolumeFieldSettings s;
    s.window = window;
    const Maps fibre = Run(v, s);
    s.mode = VolumeMode::kMembrane;
    const Maps membrane = Run(v, s);
    const int r = VolumeBoxRadius(s).x;
    int checked = 0, wrong = 0;
    for (int z = r + 1; z < kN - r - 1; ++z)
      for (int y = r + 1; y < kN - r - 1; ++y)
        for (int x = r + 1; x < kN - r - 1; ++x) {
          const std::size_t i = fibre.At(x, y, z);
          const double t[6] = {fibre.J[0][i], fibre.J[1][i], fibre.J[2][i],
                               fibre.J[3][i], fibre.J[4][i], fibre.J[5][i]};
          const VolumeVoxel single = SolveVolumeTensor(t, VolumeMode::kMembrane);
          const bool ok = fibre.coherency[i] == 1 && SineTo(fibre, i, normal) < 1e-12 &&
                          membrane.coherency[i] == single.coherency && single.coherency < 1;
          if (!ok && ++wrong <= 3)
            ADD_FAILURE() << "window " << window << " voxel " << x << " " << y << " " << z
                          << ": fibre " << fibre.coherency[i] << ", membrane "
                          << membrane.coherency[i] << " (formula " << single.coherency << ")";
          ++checked;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, 5000);
  }
}

TEST(VolumeRank, OnePlaneOfGradientsGivesItsNormalFullyCoherent) {
  ExpectPlaneOfGradientsIsRank2<std::uint8_t>();
  ExpectPlaneOfGradientsIsRank2<std::uint16_t>();
  ExpectPlaneOfGradientsIsRank2<float>();
}

template <class T>
Volume<T> Noise(int N, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 180);
  return Make<T>(N, [&](int, int, int) {
    const double a = u(rng);
    // Floats off the dyadic grid, so that their sums round.
    return std::is_same_v<T, float> ? a * 1.37 : std::floor(a);
  });
}

// The rank-deficient volumes above, and noise, give the same bits on every
// vector path and for any split of the work.
template <class T>
void ExpectSameBitsEverywhere() {
  const int kN = 20;
  const std::vector<Volume<T>> volumes = {
      Make<T>(kN, [](int x, int y, int z) { return x + y + 3 * z; }),
      Make<T>(kN, [](int x, int y, int) { return x + 2 * y; }),
      Make<T>(kN, [](int, int, int) { return 77; }),
      PlaneOfGradients<T>(kN),
      Noise<T>(kN, 5),
  };
  const auto paths = detail::VolumeEigenPathChoice().Runnable();
  for (std::size_t k = 0; k < volumes.size(); ++k)
    for (int window : {8, 16})
      for (VolumeMode mode : {VolumeMode::kFibre, VolumeMode::kMembrane}) {
        SCOPED_TRACE(::testing::Message() << "volume " << k << " window " << window
                                          << (mode == VolumeMode::kFibre ? " fibre" : " membrane"));
        VolumeFieldSettings s;
        s.window = window;
        s.mode = mode;
        s.workers = 1;
        detail::VolumeEigenPathChoice().Force(&paths.front());
        const Maps base = Run(volumes[k], s);
        for (const auto& p : paths) {
          detail::VolumeEigenPathChoice().Force(&p);
          EXPECT_TRUE(base.SameBits(Run(volumes[k], s))) << p.name;
        }
        detail::VolumeEigenPathChoice().Force(nullptr);
        for (int workers : {2, 3})
          for (int slab : {1, 0}) {
            s.workers = workers;
            s.slab = slab;
            EXPECT_TRUE(base.SameBits(Run(volumes[k], s))) << workers << " workers, slab " << slab;
          }
      }
}

TEST(VolumeRank, SameBitsOnEveryPathAndSplit) {
  ExpectSameBitsEverywhere<std::uint8_t>();
  ExpectSameBitsEverywhere<std::uint16_t>();
  ExpectSameBitsEverywhere<float>();
}

// Noise is full rank far from either line: every voxel keeps the coherency
// the eigen step's formula gives its eigenvalues, to the bit.
template <class T>
void ExpectNoiseKeepsItsFormula() {
  const auto v = Noise<T>(20, 9);
  for (VolumeMode mode : {VolumeMode::kFibre, VolumeMode::kMembrane}) {
    VolumeFieldSettings s;
    s.window = 8;
    s.mode = mode;
    const Maps m = Run(v, s);
    double least = 1;
    int wrong = 0;
    for (std::size_t i = 0; i < m.coherency.size(); ++i) {
      const double t[6] = {m.J[0][i], m.J[1][i], m.J[2][i], m.J[3][i], m.J[4][i], m.J[5][i]};
      const VolumeVoxel one = SolveVolumeTensor(t, mode);
      const double* l = one.lambda;
      least = std::min(least, std::fabs(l[2]) / l[0]);
      const double num = mode == VolumeMode::kFibre ? l[1] - l[2] : l[0] - l[1];
      const double den = mode == VolumeMode::kFibre ? l[1] + l[2] : l[0] + l[1];
      const double formula = std::clamp(num / den, 0.0, 1.0);
      if (std::memcmp(&formula, &m.coherency[i], 8) != 0 && ++wrong <= 3)
        ADD_FAILURE() << "voxel " << i << ": " << m.coherency[i] << " for " << formula;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(least, 1e-3);
  }
}

TEST(VolumeRank, NoiseKeepsTheFormulasBits) {
  ExpectNoiseKeepsItsFormula<std::uint8_t>();
  ExpectNoiseKeepsItsFormula<std::uint16_t>();
  ExpectNoiseKeepsItsFormula<float>();
}

// A tensor from doubles alone: an eigenvalue within 2^-48 of the largest
// counts as 0. Diagonal tensors take no rotation, so their eigenvalues are
// their entries and pin the line on both sides, in and far out of the
// kernel's range.
TEST(VolumeRank, OneTensorReadsItsRankAtTheLine) {
  const double kLine = detail::kZeroEigenvalue;
  struct Case {
    double l2, l3;
    double fibre, membrane;
  };
  const Case cases[] = {
      {0.5, kLine, 1, 0.5 / 1.5},
      {0.5, 2 * kLine, (0.5 - 2 * kLine) / (0.5 + 2 * kLine), 0.5 / 1.5},
      {kLine, kLine / 2, 0, 1},
      {kLine, -kLine, 0, 1},
      {2 * kLine, kLine, 1, (1 - 2 * kLine) / (1 + 2 * kLine)},
      {2 * kLine, 2 * kLine, 0, (1 - 2 * kLine) / (1 + 2 * kLine)},
      {0.25, 0.25, 0, 0.75 / 1.25},
  };
  for (const Case& c : cases)
    for (double scale : {1.0, 0x1p600, 0x1p-900}) {
      SCOPED_TRACE(::testing::Message() << c.l2 << " " << c.l3 << " scale " << scale);
      const double t[6] = {scale, c.l2 * scale, c.l3 * scale, 0, 0, 0};
      EXPECT_EQ(SolveVolumeTensor(t, VolumeMode::kFibre).coherency, c.fibre);
      EXPECT_EQ(SolveVolumeTensor(t, VolumeMode::kMembrane).coherency, c.membrane);
    }
}

// Rank-1 and rank-2 tensors of every direction and scale, their entries
// rounded and half of them nudged by up to two ulps more, as further sums and
// divisions would: the noise on their zero eigenvalues stays under the line.
TEST(VolumeRank, RoundedRankDeficientTensorsStayUnderTheLine) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(-1, 1), w(0.01, 1);
  std::uniform_int_distribution<int> ulps(-2, 2);
  const int ia[6] = {0, 1, 2, 0, 0, 1}, ib[6] = {0, 1, 2, 1, 2, 2};
  int wrong = 0;
  for (int i = 0; i < 20000; ++i) {
    const int rank = 1 + i % 2;
    const double scale = std::ldexp(1.0, static_cast<int>(i % 41) * 30 - 600);
    Vec g[2];
    for (auto& v : g)
      for (double& x : v) x = u(rng);
    const double weight[2] = {w(rng), rank == 2 ? w(rng) : 0.0};
    double t[6];
    for (int k = 0; k < 6; ++k) {
      t[k] =
          (weight[0] * g[0][ia[k]] * g[0][ib[k]] + weight[1] * g[1][ia[k]] * g[1][ib[k]]) * scale;
      const int nudge = i % 4 < 2 ? 0 : ulps(rng);
      for (int j = 0; j < std::abs(nudge); ++j)
        t[k] = std::nextafter(t[k], nudge > 0 ? INFINITY : -INFINITY);
    }
    const double fibre = SolveVolumeTensor(t, VolumeMode::kFibre).coherency;
    const double membrane = SolveVolumeTensor(t, VolumeMode::kMembrane).coherency;
    const bool ok = rank == 1 ? fibre == 0 && membrane == 1 : fibre == 1;
    if (!ok && ++wrong <= 3)
      ADD_FAILURE() << "rank " << rank << " scale " << scale << ": fibre " << fibre << ", membrane "
                    << membrane;
  }
  EXPECT_EQ(wrong, 0);
}

// Given the exact ranks, a row asks for them only where |l3| leaves the rank
// in doubt, and takes them over the line: a full-rank tensor whose small
// eigenvalues sit under the line keeps its formula's value.
TEST(VolumeRank, ExactRanksAreAskedOnlyInDoubtAndDecide) {
  using Sums = std::array<std::int64_t, 6>;
  auto outer = [](std::int64_t n, std::int64_t a, std::int64_t b, std::int64_t c) {
    return Sums{n * a * a, n * b * b, n * c * c, n * a * b, n * a * c, n * b * c};
  };
  std::vector<Sums> sums;
  std::mt19937_64 rng(23);
  std::uniform_int_distribution<std::int64_t> noise(-1000, 1000);
  for (int i = 0; i < 8; ++i) {  // full rank, far from the line
    Sums s{};
    for (int k = 0; k < 4; ++k) {
      const Sums o = outer(1, noise(rng), noise(rng), noise(rng));
      for (int j = 0; j < 6; ++j) s[j] += o[j];
    }
    sums.push_back(s);
  }
  // Entries below 2^53, so that the doubles hold the sums exactly.
  const std::int64_t big = std::int64_t{1} << 50;
  sums.push_back(outer(7, 3, -5, 2));      // rank 1
  sums.push_back(Sums{0, 0, 0, 0, 0, 0});  // rank 0
  Sums two = outer(5, 1, 2, 3);            // rank 2
  for (int j = 0; j < 6; ++j) two[j] += outer(3, -2, 1, 4)[j];
  sums.push_back(two);
  Sums under = outer(big, 1, 1, 1);  // rank 3, l2 and l3 near 2^-52 of l1
  under[1] += 1;
  under[2] += 1;
  sums.push_back(under);
  while (sums.size() % 8 != 0) sums.push_back(sums.front());
  const int n = static_cast<int>(sums.size());
  std::vector<double> J[6];
  for (const Sums& s : sums)
    for (int k = 0; k < 6; ++k) J[k].push_back(static_cast<double>(s[k]));
  const double* Jp[6];
  for (int k = 0; k < 6; ++k) Jp[k] = J[k].data();
  struct Asked {
    const std::vector<Sums>* sums;
    std::vector<int> voxels;
  } asked{&sums, {}};
  const detail::ExactRanks exact{[](const void* context, int i) {
                                   auto* a = static_cast<Asked*>(const_cast<void*>(context));
                                   a->voxels.push_back(i);
                                   const Sums& s = (*a->sums)[i];
                                   const ExactSum t[6] = {s[0], s[1], s[2], s[3], s[4], s[5]};
                                   return IntegerTensorRank(t);
                                 },
                                 &asked};
  for (bool membrane : {false, true}) {
    asked.voxels.clear();
    std::vector<double> out[8], plain[8];
    for (auto& o : out) o.assign(n, -1);
    for (auto& o : plain) o.assign(n, -1);
    double* lambda[3] = {out[5].data(), out[6].data(), out[7].data()};
    double* plain_lambda[3] = {plain[5].data(), plain[6].data(), plain[7].data()};
    detail::SolveVolumeRow(Jp, n, membrane, out[0].data(), out[1].data(), out[2].data(),
                           out[3].data(), out[4].data(), lambda, &exact);
    detail::SolveVolumeRow(Jp, n, membrane, plain[0].data(), plain[1].data(), plain[2].data(),
                           plain[3].data(), plain[4].data(), plain_lambda);
    EXPECT_EQ(asked.voxels, (std::vector<int>{8, 9, 10, 11}));
    const double* c = out[3].data();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i], plain[3][i]) << "noise voxel " << i;
    EXPECT_EQ(c[8], membrane ? 1 : 0);
    EXPECT_EQ(c[9], 0);
    // Rank 2: the fibre's l3 is 0; the membrane's formula does not use it.
    EXPECT_EQ(c[10], membrane ? plain[3][10] : 1);
    // Under the line: the doubles alone call it rank 1, the sums rank 3.
    const double l1 = out[5][11], l2 = out[6][11], l3 = out[7][11];
    const double formula =
        std::clamp(membrane ? (l1 - l2) / (l1 + l2) : (l2 - l3) / (l2 + l3), 0.0, 1.0);
    EXPECT_EQ(c[11], formula);
    EXPECT_EQ(plain[3][11], membrane ? 1 : 0);
  }
}

}  // namespace
}  // namespace strialis
