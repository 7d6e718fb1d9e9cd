// The processor test behind the choice of kernel forms. The detected level is
// written once (guarded by the static's initialisation); the cap is an atomic
// that tests and benchmarks set between runs of the kernels.
#include "media/pixels/simd_level.h"

#include <algorithm>
#include <atomic>

namespace tev {
namespace {

constexpr SimdLevel HighestLevel = SimdLevel::Avx512;
std::atomic<SimdLevel> g_ceiling{HighestLevel};

SimdLevel DetectedLevel() {
  static const SimdLevel level = DetectSimdLevel();
  return level;
}

}  // namespace

SimdLevel DetectSimdLevel() {
#if TEV_HAVE_X86_SIMD
  __builtin_cpu_init();
  // The test also asks whether the system saves the wider registers.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return SimdLevel::Avx512;
  if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
  if (__builtin_cpu_supports("sse2")) return SimdLevel::Sse2;
#endif
  return SimdLevel::Plain;
}

void SelectPixelKernels() { (void)DetectedLevel(); }

SimdLevel PixelKernelLevel() { return std::min(DetectedLevel(), g_ceiling.load(std::memory_order_relaxed)); }

void LimitPixelKernels(SimdLevel ceiling) { g_ceiling.store(ceiling, std::memory_order_relaxed); }

void ForcePlainPixelKernels(bool force) { LimitPixelKernels(force ? SimdLevel::Plain : HighestLevel); }

}  // namespace tev
