// Throughput of the orientation field, in pixels per second, on curved
// stripes with noise: the nested-grid five-output form and the flat engine
// on byte, 16-bit and float samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "containers/grids.h"
#include "orientation/strialis.h"

namespace strialis {
namespace {

V2UC CurvedStripes(int W, int H) {
  std::mt19937 rng(42);
  V2UC im(H, VUC(W));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double u = (x - 0.3 * W) / W, v = (y - 0.6 * H) / H;
      const double phase = 60.0 * std::sqrt(u * u + 0.5 * v * v) + 8.0 * u * v;
      const int g =
          128 + static_cast<int>(100 * std::sin(phase)) + static_cast<int>(rng() % 41) - 20;
      im[y][x] = static_cast<unsigned char>(g < 0 ? 0 : g > 255 ? 255 : g);
    }
  return im;
}

constexpr int kTailleV = 32;

// The five-output form called again and again with the same output grids,
// as a batch would: vx, vy and conf keep their memory (a first call outside
// the timing maps it), while the angle grid is a new grid at each call, as
// the by-value result demands, released at the end of the iteration. Whether
// its pages are fresh (a page fault per 4 KiB, about 10 us on a VM) or reused
// is the allocator's choice, so this figure varies more than the others.
void BM_StrialisFiveOutputs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const V2UC im = CurvedStripes(n, n);
  V2D vx, vy, conf;
  Strialis(im, kTailleV, vx, vy, conf);
  for (auto _ : state) {
    const V2D theta = Strialis(im, kTailleV, vx, vy, conf);
    benchmark::DoNotOptimize(theta.data());
  }
  state.SetItemsProcessed(state.iterations() * n * static_cast<std::int64_t>(n));
}

// The same with every output grid new at each call: includes the first touch
// of 32 bytes of fresh memory per pixel.
void BM_StrialisFiveOutputsFreshGrids(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const V2UC im = CurvedStripes(n, n);
  for (auto _ : state) {
    V2D vx, vy, conf;
    V2D theta = Strialis(im, kTailleV, vx, vy, conf);
    benchmark::DoNotOptimize(theta.data());
  }
  state.SetItemsProcessed(state.iterations() * n * static_cast<std::int64_t>(n));
}

// The same stripes as samples of type T: bytes exactly as above, 16-bit
// samples 256 times finer (with noise in the low byte), floats in 0 to 1.
template <class T>
std::vector<T> CurvedStripesOf(int W, int H) {
  std::mt19937 rng(42);
  std::vector<T> im(static_cast<std::size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double u = (x - 0.3 * W) / W, v = (y - 0.6 * H) / H;
      const double phase = 60.0 * std::sqrt(u * u + 0.5 * v * v) + 8.0 * u * v;
      const int noise = static_cast<int>(rng() % 41) - 20;
      T& out = im[static_cast<std::size_t>(y) * W + x];
      if constexpr (std::is_same_v<T, unsigned char>) {
        const int g = 128 + static_cast<int>(100 * std::sin(phase)) + noise;
        out = static_cast<unsigned char>(g < 0 ? 0 : g > 255 ? 255 : g);
      } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        const int g = 32768 + static_cast<int>(25600 * std::sin(phase)) + 256 * noise +
                      static_cast<int>((x * 7 + y * 13) % 256);
        out = static_cast<std::uint16_t>(g < 0 ? 0 : g > 65535 ? 65535 : g);
      } else {
        out = static_cast<float>((128 + 100 * std::sin(phase) + noise) / 255);
      }
    }
  return im;
}

// The flat engine into buffers that the caller maps once; range(1) is tailleV,
// range(2) the worker count (0: every core). Wall-clock time, as the work is
// spread over threads: set 1 and 2 workers side by side for the gain of a core.
template <class T>
void FlatRows(benchmark::State& state, const StrialisSettings& settings) {
  const int n = static_cast<int>(state.range(0));
  const int tailleV = static_cast<int>(state.range(1));
  const int workers = static_cast<int>(state.range(2));
  const std::vector<T> im = CurvedStripesOf<T>(n, n);
  std::vector<const T*> rows(n);
  for (int y = 0; y < n; ++y) rows[y] = im.data() + static_cast<std::size_t>(y) * n;
  const std::size_t size = static_cast<std::size_t>(n) * n;
  std::vector<double> theta(size), vx(size), vy(size), conf(size);
  for (auto _ : state) {
    StrialisRows(rows.data(), n, n, tailleV, theta.data(), vx.data(), vy.data(), conf.data(),
                 workers, settings);
    benchmark::DoNotOptimize(theta.data());
  }
  state.SetItemsProcessed(state.iterations() * n * static_cast<std::int64_t>(n));
}

template <class T>
void BM_StrialisRows(benchmark::State& state) {
  FlatRows<T>(state, {});
}

// The same with the gradient at the scale range(3), in tenths of a pixel.
template <class T>
void BM_StrialisRowsAtScale(benchmark::State& state) {
  FlatRows<T>(state, {.gradient_sigma = static_cast<double>(state.range(3)) / 10});
}

BENCHMARK(BM_StrialisFiveOutputs)->Arg(512)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrialisFiveOutputsFreshGrids)
    ->Arg(512)
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond);
// The cost does not grow with the window: 2048 x 2048 at the largest tailleV
// that its size allows (radius 256) runs as fast as at 32.
BENCHMARK_TEMPLATE(BM_StrialisRows, unsigned char)
    ->Args({512, kTailleV, 0})
    ->Args({2048, kTailleV, 0})
    ->Args({4096, kTailleV, 0})
    ->Args({2048, 1024, 0})
    ->Args({2048, kTailleV, 1})
    ->Args({2048, kTailleV, 2})
    ->Args({2048, 1024, 1})
    ->Args({2048, 1024, 2})
    ->Args({4096, kTailleV, 1})
    ->Args({4096, kTailleV, 2})
    ->Args({4096, 2048, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// The gradient at a scale of 1 (binomial kernels of 5 x 5) beside the
// central difference of the cases above: bytes on the vector paths, with a
// ring of 16-bit gradients; 16-bit samples with 32-bit gradients and 64-bit
// sums, floats in doubles, both in loops that the compiler vectorises for
// SSE2 alone.
BENCHMARK_TEMPLATE(BM_StrialisRowsAtScale, unsigned char)
    ->Args({2048, kTailleV, 1, 10})
    ->Args({2048, kTailleV, 2, 10})
    ->Args({2048, 1024, 1, 10})
    ->Args({4096, kTailleV, 1, 10})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StrialisRowsAtScale, std::uint16_t)
    ->Args({2048, kTailleV, 1, 10})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StrialisRowsAtScale, float)
    ->Args({2048, kTailleV, 1, 10})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// 16-bit and float samples beside the bytes. Their rings of first-pass means
// hold 64-bit integers and doubles (and floats a second ring for the block
// sums of the products), so at large windows, where the rings leave the
// caches, they fall further behind the bytes than at tailleV 32. 16-bit windows past radius 361
// (tailleV 1448) can hold sums beyond 2^51 and take the one-at-a-time means.
BENCHMARK_TEMPLATE(BM_StrialisRows, std::uint16_t)
    ->Args({2048, kTailleV, 1})
    ->Args({2048, kTailleV, 2})
    ->Args({4096, kTailleV, 1})
    ->Args({4096, kTailleV, 2})
    ->Args({2048, 1024, 0})
    ->Args({4096, 2048, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StrialisRows, float)
    ->Args({2048, kTailleV, 1})
    ->Args({2048, kTailleV, 2})
    ->Args({4096, kTailleV, 1})
    ->Args({4096, kTailleV, 2})
    ->Args({2048, 1024, 0})
    ->Args({4096, 2048, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace strialis

BENCHMARK_MAIN();
