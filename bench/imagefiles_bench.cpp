// Loading the grey plane of a 24-bit BMP and writing a grey preview BMP, the
// two image steps of every plug-in run, at sizes up to 4096 x 4096.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "containers/grids.h"
#include "imagefiles/bitmap_decoding.h"
#include "imagefiles/bitmap_encoding.h"

namespace {

using strialis::V2UC;

V2UC Pattern(int n) {
  V2UC g = strialis::CreateV2UC(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) g[y][x] = static_cast<unsigned char>(x * 7 + y * 3);
  return g;
}

std::string TempPath(const char* name) {
  return "/tmp/strialis-bench-" + std::to_string(::getpid()) + "-" + name;
}

void BM_BmpToV2UCGrey(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = TempPath("in.bmp");
  const V2UC g = Pattern(n);
  if (!strialis::V2UCToBmp(g, g, g, path)) state.SkipWithError("cannot write the input");
  for (auto _ : state) {
    V2UC plane = strialis::BmpToV2UC(path, 3);
    benchmark::DoNotOptimize(plane.data());
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * n * n);
}

void BM_V2UCToBmpFile(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = TempPath("out.bmp");
  const V2UC g = Pattern(n);
  for (auto _ : state) {
    if (!strialis::V2UCToBmp(g, path)) state.SkipWithError("cannot write");
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * n * n);
}

BENCHMARK(BM_BmpToV2UCGrey)->Arg(512)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V2UCToBmpFile)->Arg(512)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
