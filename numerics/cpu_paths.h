// The choice of a kernel's code path by what the CPU runs. A kernel with
// variants per instruction set lists them, slowest first, each with what it
// needs; the CPU's features are read once, here, and the rule that picks among
// the variants is written once, so that another architecture's features come
// in at this one place and its paths in each kernel's list.
#pragma once

#include <atomic>
#include <vector>

namespace strialis::platform {

// What a code path needs beyond the baseline every build runs on (SSE2 on
// x86-64, the compiler's plain output elsewhere), as bits: a path may need
// several. A file compiled with -mavx512f may use AVX2 as well, so its paths
// need both.
enum class CpuFeature : unsigned {
  kBaseline = 0,
  kSsse3 = 1u << 0,
  kFma = 1u << 1,
  kAvx2 = 1u << 2,
  kAvx512f = 1u << 3,
};

constexpr CpuFeature operator|(CpuFeature a, CpuFeature b) {
  return static_cast<CpuFeature>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Whether `have` holds every feature of `needs`.
constexpr bool Covers(CpuFeature have, CpuFeature needs) {
  return (static_cast<unsigned>(needs) & ~static_cast<unsigned>(have)) == 0;
}

// The features of this CPU that its operating system also enables (the wide
// registers' state), read on the first call.
CpuFeature CpuFeatures();

// Whether this CPU runs a path that needs `needs`.
inline bool CpuRuns(CpuFeature needs) {
  return Covers(CpuFeatures(), needs);
}

// One code path of a kernel (a name and its functions, as the kernel
// defines them) and what it needs of the CPU.
template <class Path>
struct CpuPath {
  CpuFeature needs;
  Path path;
};

// The paths of `candidates` that a CPU with `have` runs, in their order.
template <class Path>
std::vector<Path> RunnablePaths(const std::vector<CpuPath<Path>>& candidates,
                                CpuFeature have = CpuFeatures()) {
  std::vector<Path> paths;
  for (const CpuPath<Path>& c : candidates)
    if (Covers(have, c.needs)) paths.push_back(c.path);
  return paths;
}

// The best of them: the last, candidates being listed slowest first. The
// first candidate should need nothing: it is the answer when none runs.
template <class Path>
Path BestPath(const std::vector<CpuPath<Path>>& candidates, CpuFeature have = CpuFeatures()) {
  Path best = candidates.front().path;
  for (const CpuPath<Path>& c : candidates)
    if (Covers(have, c.needs)) best = c.path;
  return best;
}

// A kernel's paths as the engine and the tests see them: every path the CPU
// runs, and the one in use, which is the best unless a test forces another
// (to hold each path to the same bits). Made once, as a function's static.
template <class Path>
class PathChoice {
 public:
  explicit PathChoice(const std::vector<CpuPath<Path>>& candidates, CpuFeature have = CpuFeatures())
      : runnable_(RunnablePaths(candidates, have)) {
    if (runnable_.empty()) runnable_.push_back(candidates.front().path);
  }
  PathChoice(const PathChoice&) = delete;
  PathChoice& operator=(const PathChoice&) = delete;

  // Slowest first, the best last; never empty.
  const std::vector<Path>& Runnable() const { return runnable_; }
  const Path& Best() const { return runnable_.back(); }

  const Path& Active() const {
    const Path* forced = forced_.load(std::memory_order_acquire);
    return forced ? *forced : Best();
  }
  // Null: the best again. The path must outlive its use; not for concurrent
  // use with the kernel.
  void Force(const Path* path) { forced_.store(path, std::memory_order_release); }

 private:
  std::vector<Path> runnable_;
  std::atomic<const Path*> forced_{nullptr};
};

}  // namespace strialis::platform
