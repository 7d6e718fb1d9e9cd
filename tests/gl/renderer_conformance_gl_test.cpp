// The renderer conformance suite on the GPU renderer (offscreen EGL on
// Mesa's software rasteriser in CI), within the GPU renderer's tolerances.
#include "gl/gpu_factory.h"

namespace renderer_testing {

INSTANTIATE_TEST_SUITE_P(Gpu, RendererConformanceTest, ::testing::Values(gl_testing::GpuRenderer()), FactoryName);

}  // namespace renderer_testing
