// Sprite pixel operations on the software renderer: the kernels of the
// blurs, the thumbnails of pixel buffers, and what only the GPU renderer
// does (PNG files, picture loading). The operations on sprites run as tables
// under both renderers (sprite_pixel_ops_table.cpp); here on the software
// renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "media/sprite/sprite_fixture.h"
#include "media/sprite/sprite_pixel_ops_table.h"
#include "media/pixels/pixel_kernels.h"
#include "media/sprite/sprite_pixels.h"

namespace sprite_testing {
INSTANTIATE_TEST_SUITE_P(Software, SpritePixelOpsTableTest, ::testing::Values(SoftwarePixelOps()), PixelOpsName);
}  // namespace sprite_testing

namespace {

using sprite_testing::Pixels;

class SpritePixelOpsTest : public sprite_testing::SpriteTest {
 protected:
  SpriteRecord* Filled(int32_t width, int32_t height, uint32_t pixel) {
    SpriteRecord* sprite = Keep(TevSpriteCreate(render_, width, height, 0));
    EXPECT_NE(sprite, nullptr);
    const Pixels pixels(size_t(width) * height, pixel);
    EXPECT_EQ(TevSpriteSetBuffer(sprite, pixels.data(), width, height), 1);
    return sprite;
  }
};

TEST_F(SpritePixelOpsTest, BoxBlurAveragesWithRepeatedEdges) {
  std::vector<uint32_t> pixels{0, 0, 30, 0};
  std::vector<uint32_t> work(4);
  ASSERT_TRUE(tev::BoxBlurPixels(pixels.data(), work.data(), 4, 1, 1, 0, 1));
  EXPECT_EQ(pixels, (std::vector<uint32_t>{0, 10, 10, 10}));
}

TEST_F(SpritePixelOpsTest, MotionBlurWeighsByAlphaAndCountsOutsideAsTransparent) {
  std::vector<uint32_t> source{0xFF0000FFu, 0x00000000u, 0x00000000u};
  std::vector<uint32_t> out(3);
  tev::MotionBlurPixels(out.data(), source.data(), 3, 1, 1, 0.0, 1);
  // Pixel 0 samples x = -1 (outside) and 0: the colour of the one opaque
  // sample, alpha 255 / 2.
  EXPECT_EQ(out[0], 0x7F0000FFu);
  EXPECT_EQ(out[2], 0u);
  tev::MotionBlurPixels(out.data(), source.data(), 3, 1, 0, 0.0, 1);
  EXPECT_EQ(out, std::vector<uint32_t>(3, 0u));
}

TEST_F(SpritePixelOpsTest, ThumbnailsNeedTheEngineRunningAndMosaicCellOneIsPlain) {
  std::vector<uint32_t> picture(16);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint32_t(i);
  std::vector<uint32_t> plain(4, 7), mosaic(4, 7);
  tev::g_system->running.store(0);
  EXPECT_EQ(TevThumbnailCreateEx(plain.data(), 2, 2, picture.data(), 4, 4), 0);
  tev::g_system->running.store(1);
  EXPECT_EQ(TevThumbnailCreateEx(plain.data(), 2, 2, picture.data(), 4, 4), 1);
  EXPECT_EQ(TevThumbnailCreateMosaicEx(mosaic.data(), 2, 2, picture.data(), 4, 4, 1), 1);
  EXPECT_EQ(mosaic, plain);
  EXPECT_EQ(TevThumbnailCreateMosaicEx(mosaic.data(), 2, 2, picture.data(), 4, 4, 0), 1);
  EXPECT_EQ(mosaic, plain);
  // Cells of 2 on a 4 x 4 thumbnail: each 2 x 2 block one colour.
  std::vector<uint32_t> cells(16);
  EXPECT_EQ(TevThumbnailCreateMosaicEx(cells.data(), 4, 4, picture.data(), 4, 4, 2), 1);
  EXPECT_EQ(cells[0], cells[1]);
  EXPECT_EQ(cells[0], cells[4]);
  EXPECT_EQ(cells[0], cells[5]);
  tev::g_system->running.store(0);
}

// A mosaic thumbnail samples the picture every cell x (picture / thumbnail)
// pixels: each cell shows the picture's pixel at the cell's own corner,
// however the scale divides. The picture's pixels tell where they stand.
TEST_F(SpritePixelOpsTest, MosaicCellsSampleThePictureEveryCellTimesTheScale) {
  constexpr int32_t W = 1280, H = 720;
  Pixels picture(size_t(W) * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) picture[size_t(y) * W + x] = 0xFF000000u | uint32_t(y) << 11 | uint32_t(x);
  auto columnOf = [](uint32_t pixel) { return int32_t(pixel & 0x7FF); };
  auto rowOf = [](uint32_t pixel) { return int32_t(pixel >> 11 & 0x3FF); };
  const struct {
    int32_t width;
    int32_t height;
    int32_t cell;
  } cases[] = {{128, 72, 6}, {100, 56, 8}, {64, 36, 3}, {160, 90, 5}};
  tev::g_system->running.store(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in cells of " + std::to_string(c.cell));
    Pixels thumbnail(size_t(c.width) * c.height);
    ASSERT_EQ(TevThumbnailCreateMosaicEx(thumbnail.data(), c.width, c.height, picture.data(), W, H, c.cell), 1);
    // The columns sampled along the first row, the rows down the first column.
    std::vector<int32_t> columns, rows;
    for (int32_t x = 0; x < c.width; ++x)
      if (columns.empty() || columns.back() != columnOf(thumbnail[x])) columns.push_back(columnOf(thumbnail[x]));
    for (int32_t y = 0; y < c.height; ++y) {
      const uint32_t pixel = thumbnail[size_t(y) * c.width];
      if (rows.empty() || rows.back() != rowOf(pixel)) rows.push_back(rowOf(pixel));
    }
    ASSERT_EQ(columns.size(), size_t(c.width / c.cell));
    ASSERT_EQ(rows.size(), size_t(c.height / c.cell));
    const double stepX = double(c.cell) * W / c.width, stepY = double(c.cell) * H / c.height;
    for (size_t k = 0; k < columns.size(); ++k) EXPECT_NEAR(columns[k], k * stepX, 1.0) << "cell column " << k;
    for (size_t k = 0; k < rows.size(); ++k) EXPECT_NEAR(rows[k], k * stepY, 1.0) << "cell row " << k;
    // Every pixel takes its column from the first row and its row from the
    // first column.
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) {
        const uint32_t pixel = thumbnail[size_t(y) * c.width + x];
        ASSERT_EQ(columnOf(pixel), columnOf(thumbnail[x])) << x << "," << y;
        ASSERT_EQ(rowOf(pixel), rowOf(thumbnail[size_t(y) * c.width])) << x << "," << y;
      }
  }
  // A cell larger than the whole thumbnail: one colour, the picture's first pixel.
  Pixels tiny(4 * 2);
  ASSERT_EQ(TevThumbnailCreateMosaicEx(tiny.data(), 4, 2, picture.data(), W, H, 6), 1);
  EXPECT_EQ(tiny, Pixels(tiny.size(), picture[0]));
  tev::g_system->running.store(0);
}

TEST_F(SpritePixelOpsTest, SoftwareRendererSavesNoPngAndLoadsNoPicture) {
  SpriteRecord* sprite = Filled(2, 2, 0xFFFFFFFFu);
  const std::string path = (folder_ / "out.png").string();
  EXPECT_EQ(TevSpriteSaveTextureToPngFile(sprite, path.c_str()), 0);
  EXPECT_EQ(TevSpriteSaveTextureToPng24File(sprite, path.c_str()), 0);
  EXPECT_EQ(TevSpriteLoadTextureToFile(sprite, path.c_str()), 0);
  EXPECT_EQ(TevSpriteSaveTextureToPngFile(nullptr, path.c_str()), 0);
}

}  // namespace
