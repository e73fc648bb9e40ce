// Loading the grey plane of a 24-bit BMP and writing a grey preview BMP, the
// two image steps of every plug-in run, at sizes up to 4096 x 4096; and
// reading a multi-page TIFF stack.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "containers/grids.h"
#include "imagefiles/bitmap_decoding.h"
#include "imagefiles/bitmap_encoding.h"
#include "imagefiles/tiff_files.h"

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

// A 16-bit stack of 256 x 256 pages read whole with TiffToFDA: the time per
// voxel must not grow with the page count.
void BM_TiffToFDAStack(benchmark::State& state) {
  const auto pages = static_cast<std::int64_t>(state.range(0));
  const std::string path = TempPath("stack.tif");
  strialis::F3DTModel<int> volume;
  strialis::Resize(volume, 256, 256, pages);
  for (std::int64_t i = 0; i < 256 * 256 * pages; ++i) volume.DT[i] = static_cast<int>(i % 4099);
  if (!strialis::F3IToTif(volume, path)) state.SkipWithError("cannot write the input");
  strialis::F2DTModel<unsigned char> IM, IR, IG, IB;
  strialis::F2DTModel<int> II;
  strialis::F2DTModel<float> IF;
  strialis::F3DTModel<unsigned char> VUC, VUCR, VUCG, VUCB;
  strialis::F3DTModel<int> VI;
  strialis::F3DTModel<float> VF;
  int type = 0;
  for (auto _ : state) {
    if (!strialis::TiffToFDA(path, IM, IR, IG, IB, II, IF, VUC, VI, VF, VUCR, VUCG, VUCB, type))
      state.SkipWithError("cannot read");
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * 256 * 256 * pages);
}

BENCHMARK(BM_BmpToV2UCGrey)->Arg(512)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V2UCToBmpFile)->Arg(512)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffToFDAStack)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
