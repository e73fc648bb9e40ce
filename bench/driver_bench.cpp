// Whole runs of the plug-in on structured 24-bit BMP images: load, analysis,
// preview and the output files, as the host starts it (Taille 32, no vectors).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "containers/grids.h"
#include "driver/run.h"
#include "imagefiles/bitmap_encoding.h"

namespace {

namespace fs = std::filesystem;

// Curved stripes whose orientation turns across the image, plus a little
// deterministic noise, so that no two neighbouring tensors are alike.
std::string MakeFolder(int n) {
  const fs::path dir = fs::temp_directory_path() / ("strialis-bench-" + std::to_string(n));
  fs::create_directories(dir);
  const std::string image = (dir / "in.bmp").string();
  if (!fs::exists(image)) {
    strialis::V2UC b = strialis::CreateV2UC(n, n), g = b, r = b;
    unsigned noise = 1;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const double u = double(x) / n, v = double(y) / n;
        const double phase = 40 * std::hypot(u + 0.2, v + 0.1) + 6 * std::sin(5 * u);
        noise = noise * 1103515245u + 12345u;
        const int level = static_cast<int>(128 + 90 * std::sin(phase * 6.2832)) +
                          static_cast<int>((noise >> 16) % 21) - 10;
        const auto c = static_cast<unsigned char>(std::min(255, std::max(0, level)));
        b[y][x] = c;
        g[y][x] = c;
        r[y][x] = static_cast<unsigned char>(std::min(255, c + 3));
      }
    strialis::V2UCToBmp(b, g, r, image);
  }
  std::ofstream par(dir / "StrialisPAR.xml");
  par << "<P><IN Value=\"" << image << "\"/><OUT Value=\"" << (dir / "orient.fda").string()
      << "\"/><OUTPREV Value=\"" << (dir / "prev.bmp").string()
      << "\"/><Taille Value=\"32\"/><Export Value=\"" << (dir / "conf.fda").string()
      << "\"/></P>\n";
  return (dir / "strialis").string();
}

void BM_WholeRun(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string argv0 = MakeFolder(n);
  // The run's progress lines would interleave with the report.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    ::dup2(null, 1);
    const int code = strialis::RunPlugin(argv0.c_str());
    std::fflush(stdout);
    ::dup2(saved, 1);
    if (code != 0) state.SkipWithError("the run failed");
  }
  ::close(null);
  ::close(saved);
  state.SetItemsProcessed(state.iterations() * std::int64_t{n} * n);
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_WholeRun)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
