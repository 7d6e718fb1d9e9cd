// The processor test behind the choice of kernel forms. The detected level is
// written once (guarded by the static's initialisation); the plain-form switch
// is an atomic that tests flip between runs of the kernels.
#include "media/pixels/simd_level.h"

#include <atomic>

namespace tev {
namespace {

std::atomic<bool> g_forcePlain{false};

SimdLevel DetectedLevel() {
  static const SimdLevel level = DetectSimdLevel();
  return level;
}

}  // namespace

SimdLevel DetectSimdLevel() {
#if TEV_HAVE_X86_SIMD
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
  if (__builtin_cpu_supports("sse2")) return SimdLevel::Sse2;
#endif
  return SimdLevel::Plain;
}

void SelectPixelKernels() { (void)DetectedLevel(); }

SimdLevel PixelKernelLevel() {
  if (g_forcePlain.load(std::memory_order_relaxed)) return SimdLevel::Plain;
  return DetectedLevel();
}

void ForcePlainPixelKernels(bool force) { g_forcePlain.store(force, std::memory_order_relaxed); }

}  // namespace tev
