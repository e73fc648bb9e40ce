// One image of a strialis-analyse batch, files included: the analysis with
// the default outputs (float TIFF maps, colour survey, histogram), and with
// every output, to show what the pictures and extra maps cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "analyse/image_analysis.h"
#include "containers/grids.h"

namespace {

namespace fs = std::filesystem;

// Rings whose orientation turns all round, with a little deterministic noise.
strialis::V2UC MakeImage(int n) {
  strialis::V2UC im = strialis::CreateV2UC(n, n);
  unsigned noise = 1;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double r = std::hypot(x - 0.4 * n, y - 0.6 * n);
      noise = noise * 1103515245u + 12345u;
      const int level = static_cast<int>(128 + 90 * std::sin(r * 0.7)) +
                        static_cast<int>((noise >> 16) % 21) - 10;
      im[y][x] = static_cast<unsigned char>(std::min(255, std::max(0, level)));
    }
  return im;
}

void Analyse(benchmark::State& state, bool every_output) {
  const int n = static_cast<int>(state.range(0));
  const strialis::V2UC image = MakeImage(n);
  const fs::path dir = fs::temp_directory_path() / ("strialis-analyse-bench-" + std::to_string(n));
  fs::create_directories(dir);
  strialis::analyse::AnalysisSettings settings;
  settings.folder = dir.string();
  if (every_output)
    for (bool& w : settings.outputs.wanted) w = true;
  const strialis::analyse::ImageInput input{"bench", 1, 1, "bench", {}};
  for (auto _ : state) {
    const auto row = strialis::analyse::AnalyseGrey(image, input, settings);
    if (row.status != "ok") state.SkipWithError(row.status.c_str());
  }
  state.SetItemsProcessed(state.iterations() * n * n);
  fs::remove_all(dir);
}

void BM_AnalyseDefaultOutputs(benchmark::State& state) {
  Analyse(state, false);
}
void BM_AnalyseEveryOutput(benchmark::State& state) {
  Analyse(state, true);
}

BENCHMARK(BM_AnalyseDefaultOutputs)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyseEveryOutput)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
