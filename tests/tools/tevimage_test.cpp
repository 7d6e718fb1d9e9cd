// The image writers and the tevimage tool: what they write is what the
// engine's own decoders read back, pixel for pixel, with the cell and the
// position asked for.
#include "image_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "media/image/ge_image.h"
#include "media/image/pgd_delta.h"
#include "media/pixels/pixel_buffer.h"
#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A picture with what each row filter does well and badly: smooth ramps
// (left and up filters), hard edges, noise and partial alpha.
geimage::Picture TestPicture(int32_t width, int32_t height, uint32_t seed) {
  geimage::Picture picture;
  picture.width = width;
  picture.height = height;
  uint32_t noise = seed;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      uint32_t pixel = 0xFF000000u | uint32_t(x * 7 & 0xFF) << 16 | uint32_t(y * 5 & 0xFF) << 8 | uint32_t(x ^ y);
      if (y % 7 == 3) pixel = noise >> 8 | 0x80000000u;
      if (x > width / 2 && y < height / 3) pixel = 0x40FFFFFFu;
      picture.pixels.push_back(pixel);
    }
  }
  return picture;
}

// The engine's decoding of a GE file, with its header.
std::vector<uint32_t> DecodeGe(const Bytes& file, tev::GeHeader* header) {
  EXPECT_TRUE(tev::GeReadHeader(file, header));
  // The decoder works in this caller-owned scratch space; 8 << 20 is 8 MiB, well above the largest
  // test picture here, 240x180 pixels at four bytes each (172,800 bytes).
  Bytes scratch(8 << 20);
  tev::ScopedPixelBuffer image;
  EXPECT_TRUE(tev::GeDecodeImage(file, scratch, image.get()));
  // If decoding left no pixel buffer, an empty vector comes back so the caller's comparison fails
  // instead of reading through a null pointer.
  if (!image->pixels) return {};
  return std::vector<uint32_t>(image->pixels, image->pixels + size_t(image->width) * image->height);
}

TEST(ImageWriter, GeImagesDecodeToTheirPicture) {
  struct Case {
    const char* name;
    int32_t width, height;
    geimage::GeOptions options;
    uint32_t cellWidth, cellHeight;  // as stored
  };
  // Options are x, y, cell width, cell height and packed; a zero cell means the whole picture is
  // one cell, so the stored size is the picture's. A 240x60 cell of a 240x180 picture is stored as
  // 240x60, and negative positions are kept as given.
  const Case cases[] = {
      {"packed", 97, 61, {0, 0, 0, 0, true}, 97, 61},
      {"raw", 13, 5, {0, 0, 0, 0, false}, 13, 5},
      {"button cells and place", 240, 180, {520, 330, 240, 60, true}, 240, 60},
      {"one pixel", 1, 1, {-4, 7, 0, 0, true}, 1, 1},
  };
  for (const Case& c : cases) {
    const geimage::Picture picture = TestPicture(c.width, c.height, 7);
    Bytes file;
    std::string error;
    ASSERT_TRUE(geimage::EncodeGe(picture, c.options, &file, &error)) << c.name << ": " << error;
    tev::GeHeader header;
    EXPECT_EQ(DecodeGe(file, &header), picture.pixels) << c.name;
    // A packed file records method 3, a raw one method 0.
    EXPECT_EQ(header.method, c.options.packed ? 3 : 0) << c.name;
    EXPECT_EQ(header.x, c.options.x) << c.name;
    EXPECT_EQ(header.y, c.options.y) << c.name;
    EXPECT_EQ(header.displayWidth, c.cellWidth) << c.name;
    EXPECT_EQ(header.displayHeight, c.cellHeight) << c.name;
  }
  // Packing pays on a picture with smooth parts.
  Bytes packed, raw;
  std::string error;
  ASSERT_TRUE(geimage::EncodeGe(TestPicture(200, 100, 3), {}, &packed, &error));
  ASSERT_TRUE(geimage::EncodeGe(TestPicture(200, 100, 3), {0, 0, 0, 0, false}, &raw, &error));
  // The same 200x100 picture must pack to less than half its raw size.
  EXPECT_LT(packed.size(), raw.size() / 2);

  // A cell larger than the picture is refused.
  EXPECT_FALSE(geimage::EncodeGe(TestPicture(10, 10, 1), {0, 0, 11, 5, true}, &packed, &error));
  EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
}

TEST(ImageWriter, DeltaPatchesTheBaseIntoThePicture) {
  const geimage::Picture base = TestPicture(64, 48, 11);
  geimage::Picture face = base;
  // The changed pixels run over x 9..40 and y 20..30, skipping one in three where (x + y) % 3 is
  // 0. The XOR flips the whole red byte, green's top bit and blue's low bit, never alpha. Corners
  // (9,20) and (40,30) both change, so the bounds are 32 by 11.
  for (int32_t y = 20; y <= 30; ++y)
    for (int32_t x = 9; x <= 40; ++x)
      if ((x + y) % 3 != 0) face.pixels[size_t(y) * 64 + x] ^= 0x00FF8001u;
  Bytes file;
  std::string error;
  ASSERT_TRUE(geimage::EncodeDelta(base, face, "CHARA.pgd", &file, &error)) << error;
  tev::PgdDeltaHead head;
  ASSERT_TRUE(tev::PgdReadHead(file, &head));
  // The rectangle is the changed pixels' bounds.
  EXPECT_EQ(head.x, 9);
  EXPECT_EQ(head.y, 20);
  EXPECT_EQ(head.width, 32);
  EXPECT_EQ(head.height, 11);
  EXPECT_STREQ(head.baseName, "CHARA.pgd");
  std::vector<uint32_t> pixels = base.pixels;
  Bytes unpacked(1 << 20), work(1 << 20);
  // The patch is applied in place to a copy of the base, described as 64x48 with a row stride of
  // 64 pixels; afterwards it must equal the face exactly.
  ASSERT_TRUE(tev::PgdDecodeOntoBase(file, {pixels.data(), 64, 48, 64}, unpacked, work));
  EXPECT_EQ(pixels, face.pixels);

  // The encoder refuses three inputs: two identical pictures, a face one row shorter than the
  // base, and a base name of 34 bytes.
  EXPECT_FALSE(geimage::EncodeDelta(base, base, "CHARA.pgd", &file, &error));
  EXPECT_NE(error.find("no pixel differs"), std::string::npos) << error;
  EXPECT_FALSE(geimage::EncodeDelta(base, TestPicture(64, 47, 11), "CHARA.pgd", &file, &error));
  EXPECT_FALSE(geimage::EncodeDelta(base, face, std::string(34, 'N'), &file, &error));
}

class TevimageTool : public ::testing::Test {
 protected:
  testing_support::RunResult Run(std::vector<std::string> arguments) {
    testing_support::ProgramRun run;
    // The tool is run from the build tree, not from PATH.
    run.program = fs::path(TEV_BUILD_DIR) / "tools" / "tevimage";
    run.arguments = std::move(arguments);
    return testing_support::RunProgram(run);
  }
  std::string Path(const char* name) const { return (root_.path() / name).string(); }
  // Each test gets its own temporary folder, and every path the test uses lies inside it.
  testing_support::TempFolder root_{"tevimage"};
};

TEST_F(TevimageTool, WritesAPngAsAButtonStripAndRefusesWhatDoesNotFit) {
  const geimage::Picture strip = TestPicture(240, 180, 5);
  std::string error;
  ASSERT_TRUE(geimage::WritePng(Path("button.png"), strip, &error)) << error;
  // Three rows of cells split the 180-row strip into 240x60 cells, and --at sets the stored
  // position to 520,330.
  testing_support::RunResult made = Run({"--cells", "1x3", "--at", "520,330", Path("button.png"), Path("BTN.pgd")});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  tev::GeHeader header;
  EXPECT_EQ(DecodeGe(testing_support::ReadFile(Path("BTN.pgd")), &header), strip.pixels);
  EXPECT_EQ(header.displayWidth, 240u);
  EXPECT_EQ(header.displayHeight, 60u);
  EXPECT_EQ(header.x, 520);
  EXPECT_EQ(header.y, 330);

  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string named;  // the file the message names
  };
  ASSERT_TRUE(testing_support::WriteFile(root_.path() / "text.png", std::string("not a picture")));
  // An input the tool refuses exits with 1 and its message names the input file. Giving both
  // --cells and --cell, or leaving out the output, exits with 2 and prints the usage text.
  const Case cases[] = {
      {{"--cells", "1x7", Path("button.png"), Path("out.pgd")}, 1, Path("button.png")},
      {{"--cell", "300x60", Path("button.png"), Path("out.pgd")}, 1, Path("button.png")},
      {{Path("text.png"), Path("out.pgd")}, 1, Path("text.png")},
      {{"--delta", Path("button.png"), Path("button.png"), Path("out.pgd")}, 1, Path("button.png")},
      {{"--cells", "1x3", "--cell", "2x2", Path("button.png"), Path("out.pgd")}, 2, "usage"},
      {{Path("button.png")}, 2, "usage"},
  };
  for (const Case& c : cases) {
    testing_support::RunResult refused = Run(c.arguments);
    EXPECT_EQ(refused.exitCode, c.exitCode) << c.arguments.front() << "\n" << refused.output;
    EXPECT_NE(refused.output.find(c.named), std::string::npos) << refused.output;
  }
  // None of the refused runs may leave an output file behind.
  EXPECT_FALSE(fs::exists(Path("out.pgd")));
}

}  // namespace
