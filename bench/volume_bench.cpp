// The 3D orientation field on a 512^3 byte volume at window 16: straight
// fibres in several directions over noise, the field only (the sink drops
// every slice), on 1 and 2 workers; and with the gradient at scale 1 and two
// box passes, on 2 workers, at 256^3 and 512^3. The machine may be shared: besides the
// wall-clock rate, cpu_ns/voxel counts the CPU time of every thread of the
// process during the run, which load from elsewhere changes far less.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "orientation/volume_field.h"

namespace {

// A kN^3 volume of the pattern (a lattice of 32 voxels, whatever kN).
const std::vector<std::uint8_t>& Volume(int kN = 512) {
  static std::map<int, std::vector<std::uint8_t>> made;
  if (auto it = made.find(kN); it != made.end()) return it->second;
  return made[kN] = [kN] {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(kN) * kN * kN);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(0, 40);
    // Fibres along x, along z and along a diagonal, on a 32-voxel lattice.
    for (int z = 0; z < kN; ++z)
      for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
          const int a = (y % 32) - 16, b = (z % 32) - 16;         // along x
          const int c = (x % 32) - 16, d = ((y + 16) % 32) - 16;  // along z
          const int e = ((x - y + 1024) % 32) - 16;               // diagonal in xy
          const int r2 = std::min(
              {a * a + b * b, c * c + d * d, e * e + ((z + 8) % 32 - 16) * ((z + 8) % 32 - 16)});
          const int fibre = r2 < 16 ? 160 - 8 * r2 : 0;
          v[(static_cast<std::size_t>(z) * kN + y) * kN + x] =
              static_cast<std::uint8_t>(40 + fibre + noise(rng));
        }
    return v;
  }();
}

void Run(benchmark::State& state, int kN, const strialis::VolumeFieldSettings& s) {
  const auto& data = Volume(kN);
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
  };
  double cpu_ns = 0;
  for (auto _ : state) {
    const double start = cpu();
    strialis::MemoryVolume source(data.data(), kN, kN, kN, strialis::SampleType::kU8);
    std::string error;
    const bool ok = strialis::ComputeVolumeField(
        source, s, [](const strialis::VolumeFieldSlice&) { return true; }, error);
    if (!ok) state.SkipWithError(error.c_str());
    cpu_ns += cpu() - start;
  }
  const double voxels = static_cast<double>(kN) * kN * kN;
  state.counters["cpu_ns/voxel"] = cpu_ns / (voxels * static_cast<double>(state.iterations()));
  state.counters["Mvoxel/s"] = benchmark::Counter(static_cast<double>(kN) * kN * kN * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
void BM_VolumeField(benchmark::State& state) {
  strialis::VolumeFieldSettings s;
  s.window = 16;
  s.workers = static_cast<int>(state.range(0));
  Run(state, 512, s);
}
BENCHMARK(BM_VolumeField)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Arguments: workers, side.
void BM_VolumeFieldScaled(benchmark::State& state) {
  strialis::VolumeFieldSettings s;
  s.window = 16;
  s.gradient_sigma = 1;
  s.window_passes = 2;
  s.workers = static_cast<int>(state.range(0));
  Run(state, static_cast<int>(state.range(1)), s);
}
BENCHMARK(BM_VolumeFieldScaled)
    ->Args({2, 256})
    ->Args({2, 512})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
