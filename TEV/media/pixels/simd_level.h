// Which form of the pixel kernels and image decoders runs: the plain form
// (the exact reference) or a SIMD form. The level is chosen once by a
// processor test, on first use or when a renderer is created; tests and
// benchmarks can cap it (down to the plain form). Any thread may read the
// level.
#pragma once

namespace tev {

enum class SimdLevel : int {
  Plain = 0,   // portable C++, the reference every other form must equal
  Sse2 = 1,    // 128-bit integer vectors (every x86-64 processor)
  Avx2 = 2,    // 256-bit integer vectors and gathers
  Avx512 = 3,  // 512-bit vectors of bytes and words with masks (AVX-512 F and BW)
};

// Asks the processor what it offers; Plain on other architectures.
SimdLevel DetectSimdLevel();
// Makes the processor test (only the first call does any work).
void SelectPixelKernels();
// The level the kernels use now: the detected one, or the cap when lower.
SimdLevel PixelKernelLevel();
// Caps the level the kernels use (SimdLevel::Plain forces the plain forms);
// a cap above the detected level leaves the detected one.
void LimitPixelKernels(SimdLevel ceiling);
// Forces the plain forms (true) or lifts any cap (false).
void ForcePlainPixelKernels(bool force);

inline bool UseSse2() { return PixelKernelLevel() >= SimdLevel::Sse2; }
inline bool UseAvx2() { return PixelKernelLevel() >= SimdLevel::Avx2; }

}  // namespace tev

// The SIMD forms are built only for x86 processors.
#if defined(__x86_64__) || defined(__i386__)
#define TEV_HAVE_X86_SIMD 1
#else
#define TEV_HAVE_X86_SIMD 0
#endif
