// The sprite pixel-operation tables (sprite_pixel_ops_table.cpp) on the GPU
// renderer. Every operation there works on the texture's CPU copy and must
// give the software renderer's exact pixels; the soften and blur options,
// which the GPU renderer runs by its own code over its texture, may part by
// up to 2 per channel.
#include "gl/gpu_factory.h"
#include "media/sprite/sprite_pixel_ops_table.h"

namespace sprite_testing {

INSTANTIATE_TEST_SUITE_P(Gpu, SpritePixelOpsTableTest, ::testing::Values(PixelOpsRenderer{gl_testing::GpuRenderer(), 2}),
                         PixelOpsName);

}  // namespace sprite_testing
