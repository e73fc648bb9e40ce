// The choice of a kernel's code path: a path runs only where the CPU has every
// feature it needs, the best is the last of those, a forced path really is
// the one in use, and the features read are the CPU's.
#include "numerics/cpu_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace strialis::platform {
namespace {

using Names = std::vector<std::string>;

Names NamesOf(const std::vector<const char*>& paths) {
  return Names(paths.begin(), paths.end());
}

// Shaped like the atan2's list: paths that need two features each, and a
// baseline path after a better one that needs something.
const std::vector<CpuPath<const char*>> kCandidates = {
    {CpuFeature::kBaseline, "single"},
    {CpuFeature::kFma, "single+fma"},
    {CpuFeature::kBaseline, "sse2"},
    {CpuFeature::kAvx2 | CpuFeature::kFma, "avx2+fma"},
    {CpuFeature::kAvx2 | CpuFeature::kAvx512f, "avx512f"},
};

TEST(CpuPaths, APathRunsOnlyWhereTheCpuHasEveryFeatureItNeeds) {
  const CpuFeature all =
      CpuFeature::kSsse3 | CpuFeature::kFma | CpuFeature::kAvx2 | CpuFeature::kAvx512f;
  struct Case {
    CpuFeature have;
    Names runnable;  // the best last
  };
  const Case cases[] = {
      {CpuFeature::kBaseline, {"single", "sse2"}},
      {CpuFeature::kSsse3, {"single", "sse2"}},
      {CpuFeature::kFma, {"single", "single+fma", "sse2"}},
      {CpuFeature::kAvx2, {"single", "sse2"}},
      {CpuFeature::kAvx512f, {"single", "sse2"}},
      {CpuFeature::kAvx2 | CpuFeature::kFma, {"single", "single+fma", "sse2", "avx2+fma"}},
      {CpuFeature::kAvx2 | CpuFeature::kAvx512f, {"single", "sse2", "avx512f"}},
      {all, {"single", "single+fma", "sse2", "avx2+fma", "avx512f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("features " + std::to_string(static_cast<unsigned>(c.have)));
    EXPECT_EQ(NamesOf(RunnablePaths(kCandidates, c.have)), c.runnable);
    EXPECT_EQ(std::string(BestPath(kCandidates, c.have)), c.runnable.back());
    const PathChoice<const char*> choice(kCandidates, c.have);
    EXPECT_EQ(NamesOf(choice.Runnable()), c.runnable);
    EXPECT_EQ(std::string(choice.Active()), c.runnable.back());
  }
}

// The tests that hold every path to the same bits force each in turn; were
// forcing ignored, they would compare the best path with itself and pass.
TEST(CpuPaths, AForcedPathIsTheOneInUseUntilReleased) {
  PathChoice<const char*> choice(kCandidates, CpuFeature::kAvx2 | CpuFeature::kFma);
  const std::vector<const char*>& paths = choice.Runnable();
  for (const char* const& path : paths) {
    choice.Force(&path);
    EXPECT_EQ(&choice.Active(), &path);
  }
  choice.Force(nullptr);
  EXPECT_STREQ(choice.Active(), "avx2+fma");
  EXPECT_EQ(&choice.Active(), &choice.Best());
}

// What the chooser reads against what the operating system reports. A
// feature read under the wrong name would send a CPU that lacks it into its
// instructions, which the bit tests cannot see (they run only the paths said
// to run); it shows here on any machine without one of the features.
TEST(CpuPaths, TheFeaturesReadAreTheOnesTheSystemReports) {
#if !(defined(__x86_64__) || defined(__i386__))
  EXPECT_EQ(CpuFeatures(), CpuFeature::kBaseline);
#else
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
  }
  if (line.rfind("flags", 0) != 0) GTEST_SKIP() << "no /proc/cpuinfo flags here";
  std::istringstream words(line.substr(line.find(':') + 1));
  const std::set<std::string> flags{std::istream_iterator<std::string>(words), {}};
  const struct {
    CpuFeature feature;
    const char* flag;
  } features[] = {{CpuFeature::kSsse3, "ssse3"},
                  {CpuFeature::kFma, "fma"},
                  {CpuFeature::kAvx2, "avx2"},
                  {CpuFeature::kAvx512f, "avx512f"}};
  for (const auto& f : features) EXPECT_EQ(CpuRuns(f.feature), flags.count(f.flag) == 1) << f.flag;
#endif
}

}  // namespace
}  // namespace strialis::platform
