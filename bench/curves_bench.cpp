// Writing and reading a CUR curve and an ARW export of up to a million points:
// the number formatting and the three-attempt reading dominate both.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "containers/grids.h"
#include "curves/cur_format.h"
#include "curves/instrument_import.h"

namespace {

using strialis::VD;

std::string TempPath(const char* name) {
  // The process id in the name keeps benchmark processes that run at the same time from sharing
  // one file.
  return "/tmp/strialis-bench-" + std::to_string(::getpid()) + "-" + name;
}

// x rises in steps of 0.125 and y = 1 / (i + 3) falls, so most y values need every digit when
// formatted. For example, i = 0 gives (0, 0.333...).
void Points(std::size_t n, VD& x, VD& y) {
  x.resize(n);
  y.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<double>(i) * 0.125;
    y[i] = 1.0 / static_cast<double>(i + 3);
  }
}

void BM_SauvegardeForceDotCUR(benchmark::State& state) {
  VD x, y;
  Points(static_cast<std::size_t>(state.range(0)), x, y);
  const std::string path = TempPath("w.cur");
  // Every iteration overwrites the same file, and the return value is not checked.
  for (auto _ : state) strialis::SauvegardeForceDotCUR(path, x, y, false);
  // The file is deleted once timing ends, so nothing is left in /tmp.
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SauvegardeForceDotCUR)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_LectureCUR(benchmark::State& state) {
  VD x, y;
  Points(static_cast<std::size_t>(state.range(0)), x, y);
  const std::string path = TempPath("r.cur");
  // The file is written once, outside the timed loop, so only reading is measured.
  strialis::SauvegardeForceDotCUR(path, x, y, false);
  for (auto _ : state) {
    // The grids are declared inside the loop, so each read fills empty grids and no read reuses
    // memory from the one before.
    strialis::V2D xs, ys;
    // A failed read flags the benchmark with an error instead of quietly timing a failure.
    if (!strialis::LectureCUR(path, xs, ys)) state.SkipWithError("unreadable");
    benchmark::DoNotOptimize(xs.data());
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LectureCUR)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_LectureARW(benchmark::State& state) {
  VD x, y;
  Points(static_cast<std::size_t>(state.range(0)), x, y);
  const std::string path = TempPath("r.arw");
  strialis::SauvegardeARW(path, x, y);
  for (auto _ : state) {
    VD rx, ry;
    // The result of the read is not checked here.
    strialis::LectureARW(path, rx, ry);
    benchmark::DoNotOptimize(rx.data());
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Only the million-point size is run for ARW.
BENCHMARK(BM_LectureARW)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
