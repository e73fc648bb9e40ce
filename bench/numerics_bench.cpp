// Throughput of the correctly rounded atan2 in bulk, per value, on the unit
// vectors the orientation field produces, against the C library's atan2; and
// how often the exact path is taken.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "numerics/correct_atan2.h"

namespace strialis::platform {
namespace {

// 16384 values are processed per iteration.
constexpr std::size_t kValues = 1 << 14;

// vx in [0, 1], vy in [-1, 1], as the eigenvectors come.
void UnitVectors(std::vector<double>& vx, std::vector<double>& vy) {
  // The fixed seed gives the same vectors on every run and to every benchmark in this file, so
  // their timings can be compared.
  std::mt19937_64 rng(1);
  // Angles in [0, pi) give vx = sin a in [0, 1] and vy = cos a in (-1, 1], always on the unit
  // circle.
  std::uniform_real_distribution<double> angle(0.0, 3.141592653589793);
  vx.resize(kValues);
  vy.resize(kValues);
  for (std::size_t i = 0; i < kValues; ++i) {
    const double a = angle(rng);
    vx[i] = std::sin(a);
    vy[i] = std::cos(a);
  }
}

void BM_CorrectAtan2Bulk(benchmark::State& state) {
  std::vector<double> vx, vy, out(kValues);
  UnitVectors(vx, vy);
  const auto paths = CorrectAtan2Paths();
  // range(0) selects a path. Taking it modulo the number of paths means the arguments 0 to 4 stay
  // valid when fewer paths exist.
  const auto& path = paths[static_cast<std::size_t>(state.range(0)) % paths.size()];
  state.SetLabel(path.name);
  // The exact-path counter is read before and after the timed loop, so only the calls made inside
  // the loop are counted.
  const std::uint64_t exact_before = CorrectAtan2ExactCount();
  for (auto _ : state) {
    path.run(vx.data(), vy.data(), out.data(), kValues);
    benchmark::DoNotOptimize(out.data());
  }
  const double values = static_cast<double>(state.iterations()) * kValues;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
  state.counters["exact_per_1e9"] =
      static_cast<double>(CorrectAtan2ExactCount() - exact_before) / values * 1e9;
}
BENCHMARK(BM_CorrectAtan2Bulk)->DenseRange(0, 4);

void BM_CorrectAtan2Scalar(benchmark::State& state) {
  std::vector<double> vx, vy, out(kValues);
  UnitVectors(vx, vy);
  for (auto _ : state) {
    // One call per value, to set the cost of a single call against the bulk paths above.
    for (std::size_t i = 0; i < kValues; ++i) out[i] = CorrectAtan2(vx[i], vy[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
}
BENCHMARK(BM_CorrectAtan2Scalar);

void BM_LibcAtan2(benchmark::State& state) {
  std::vector<double> vx, vy, out(kValues);
  UnitVectors(vx, vy);
  for (auto _ : state) {
    // The C library's atan2 with the same arguments in the same order, as the baseline.
    for (std::size_t i = 0; i < kValues; ++i) out[i] = std::atan2(vx[i], vy[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
}
BENCHMARK(BM_LibcAtan2);

}  // namespace
}  // namespace strialis::platform

BENCHMARK_MAIN();
