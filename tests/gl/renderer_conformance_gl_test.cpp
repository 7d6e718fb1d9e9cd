// The renderer conformance suite on the GPU renderer (offscreen EGL on
// Mesa's software rasteriser in CI), within the GPU renderer's tolerances.
#include "gl/gpu_factory.h"

#if defined(__SANITIZE_ADDRESS__)
// Mesa's GL driver is unloaded before the leak check at exit, so its own
// leaks are known (as SDL's, tools/lsan.supp) only through the whole stack of
// each allocation: this test program (every file of tests/gl) unwinds it
// fully.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

namespace renderer_testing {

INSTANTIATE_TEST_SUITE_P(Gpu, RendererConformanceTest, ::testing::Values(gl_testing::GpuRenderer()), FactoryName);

}  // namespace renderer_testing
