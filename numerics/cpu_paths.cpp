// The CPU's features, read once. Only x86 has paths beyond the baseline so
// far; elsewhere every kernel takes its baseline path.
#include "numerics/cpu_paths.h"

namespace strialis::platform {
namespace {

CpuFeature Detect() {
  CpuFeature have = CpuFeature::kBaseline;
#if defined(__x86_64__) || defined(__i386__)
  // The features are read by a constructor of the runtime library; a kernel
  // chosen from another constructor may come first.
  __builtin_cpu_init();
  // The runtime library counts AVX2 and AVX-512 only where the operating
  // system saves their registers.
  if (__builtin_cpu_supports("ssse3")) have = have | CpuFeature::kSsse3;
  if (__builtin_cpu_supports("fma")) have = have | CpuFeature::kFma;
  if (__builtin_cpu_supports("avx2")) have = have | CpuFeature::kAvx2;
  if (__builtin_cpu_supports("avx512f")) have = have | CpuFeature::kAvx512f;
#endif
  return have;
}

}  // namespace

CpuFeature CpuFeatures() {
  static const CpuFeature have = Detect();
  return have;
}

}  // namespace strialis::platform
