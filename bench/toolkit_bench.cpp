// Cost of the toolkit's window filters against their half-width: a 1D moving
// average on a 64K-sample signal and the local min-max normalisation of a
// 1024 x 1024 image, each at half-widths 1 and 100. Equal figures at both
// half-widths show that no window is walked sample by sample.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "containers/grids.h"
#include "containers/models.h"
#include "toolkit/normalisation.h"
#include "toolkit/signal_filters.h"

namespace strialis {
namespace {

void BM_BoxFilter1D(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  constexpr int kSamples = 1 << 16;
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  VD signal(kSamples);
  for (double& v : signal) v = d(rng);
  for (auto _ : state) {
    const VD out = BoxFilter(signal, w);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_MinMaxNormalisation(benchmark::State& state) {
  const int tv = static_cast<int>(state.range(0));
  constexpr int kSide = 1024;
  std::mt19937 rng(2);
  F2DTModel<unsigned char> image(kSide, kSide);
  for (int k = 0; k < kSide * kSide; ++k) image(k) = static_cast<unsigned char>(rng());
  F2DTModel<unsigned char> out;
  for (auto _ : state) {
    MinMaxNormalisation(image, out, 6, tv);
    benchmark::DoNotOptimize(out.DT);
  }
  state.SetItemsProcessed(state.iterations() * kSide * static_cast<std::int64_t>(kSide));
}

}  // namespace
}  // namespace strialis

BENCHMARK(strialis::BM_BoxFilter1D)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(strialis::BM_MinMaxNormalisation)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
