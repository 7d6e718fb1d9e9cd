// A game saved in one run of lumaro and loaded in the next: the first run
// sets UserMemory, a string register, two sprite layers (one showing the
// first name of File.dat) and a value on the value stack, takes a snapshot
// and saves slot 0; the second run loads it and writes what it finds where
// the test can read it (SystemMemory in "system.dat", the string register
// into an INI file of the save folder).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "media/image/image_fixtures.h"
#include "script_assembler.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t MemoryOffset = 3762;  // SystemMemory in "system.dat"
constexpr size_t NewestSlotOffset = 2 + 24;

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes.at(at)) | static_cast<uint32_t>(bytes.at(at + 1)) << 8 |
         static_cast<uint32_t>(bytes.at(at + 2)) << 16 | static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

const char* const SaveThenLoad = R"(
    .textcount 4
    is_save(0) -> r5
    jz first, r5
    load(0)
    end
first:
    mov r1, 5
    mov user[r1], 4242
    get_private_profile_string(file("NONE.INI"), str(3), "kept text", "K", "S")
    sp_set(2, 10, 5, file("PIC"))
    ; the first name of File.dat: a layer's name reference is never 0
    sp_set(2, 10, 6, file("BG"))
    run(0, 0, 0)
    push 77
    save_point(0)
    ; a load resumes here
    is_save(0) -> r6
    jz dosave, r6
    mov r1, 5
    mov r2, user[r1]
    mov r3, 10
    mov sys[r3], r2
    pop r4
    mov r3, 11
    mov sys[r3], r4
    is_sp(5) -> r7
    mov r3, 12
    mov sys[r3], r7
    is_sp(6) -> r7
    mov r3, 13
    mov sys[r3], r7
    write_private_profile_string(file("OUT.INI"), str(3), "K", "S")
    end
dosave:
    save(1, 0)
    end
)";

class SaveLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = root_ / "game";
    ASSERT_NE(testing_support::InstallLumaro(game_, "Lumaro Save E2E"), "");
    const std::vector<uint32_t> pixels(16 * 16, 0xFF40C020u);
    ASSERT_TRUE(testing_support::WriteFile(game_ / "data" / "pic.png", fixtures::EncodePng(pixels, 16, 16)));
    ASSERT_TRUE(testing_support::WriteFile(game_ / "data" / "bg.png", fixtures::EncodePng(pixels, 16, 16)));
  }

  testing_support::RunResult Run() const {
    testing_support::ProgramRun run;
    run.program = game_ / "lumaro";
    run.environment = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    for (const std::string& entry : session_.Environment()) run.environment.push_back(entry);
    return testing_support::RunProgram(run);
  }

  fs::path SaveFile(const char* name) const { return game_ / "save" / name; }

  testing_support::TempFolder root_{"lumaro_save_e2e"};
  testing_support::LumaroSession session_{root_.path()};
  fs::path game_;
};

TEST_F(SaveLoadTest, StateSetBeforeTheSavePointComesBackInTheNextRun) {
  scriptasm::AssembleOptions options;
  ASSERT_TRUE(testing_support::AssembleGame(SaveThenLoad, game_ / "data", options, nullptr));

  testing_support::RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::vector<uint8_t> save = testing_support::ReadFile(SaveFile("save000.dat"));
  ASSERT_GT(save.size(), 4132u) << result.output;
  const uint32_t thumbnail = Le32(save, 4124);
  EXPECT_EQ(thumbnail, 128u * 72u * 4u);  // a tenth of the game's 1280 x 720
  EXPECT_EQ(Le32(save, 4132 + thumbnail + 4 * 5), 4242u) << "UserMemory follows the thumbnail";
  std::vector<uint8_t> system = testing_support::ReadFile(SaveFile("system.dat"));
  EXPECT_EQ(Le32(system, NewestSlotOffset), 0u);
  EXPECT_FALSE(fs::exists(SaveFile("OUT.INI")));

  result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  system = testing_support::ReadFile(SaveFile("system.dat"));
  EXPECT_EQ(Le32(system, MemoryOffset + 4 * 10), 4242u) << "UserMemory" << result.output;
  EXPECT_EQ(Le32(system, MemoryOffset + 4 * 11), 77u) << "the value stack" << result.output;
  EXPECT_EQ(Le32(system, MemoryOffset + 4 * 12), 1u) << "the sprite layer" << result.output;
  EXPECT_EQ(Le32(system, MemoryOffset + 4 * 13), 1u) << "the layer of the first data file" << result.output;
  const std::vector<uint8_t> ini = testing_support::ReadFile(SaveFile("OUT.INI"));
  EXPECT_NE(std::string(ini.begin(), ini.end()).find("kept text"), std::string::npos) << "the string register";
}

// A mosaic thumbnail as the game saves it: the picture's pixels tell where
// they stand, and each cell of the saved thumbnail (a tenth of the game's
// size, cells of 6) shows the pixel at its own corner, 60 pixels apart.
TEST_F(SaveLoadTest, AMosaicThumbnailSamplesThePictureEveryCell) {
  constexpr uint32_t W = 1280, H = 720;
  std::vector<uint32_t> picture(size_t(W) * H);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) picture[size_t(y) * W + x] = 0xFF000000u | y << 11 | x;
  ASSERT_TRUE(testing_support::WriteFile(game_ / "data" / "coords.png", fixtures::EncodePng(picture, W, H)));
  scriptasm::AssembleOptions options;
  ASSERT_TRUE(testing_support::AssembleGame(R"(
    .textcount 4
    save_thumbnail_mosaic_set(1)
    load_thumbnail(file("COORDS"))
    save_point(0)
    save(1, 0)
    end
)",
                                            game_ / "data", options, nullptr));
  const testing_support::RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::vector<uint8_t> save = testing_support::ReadFile(SaveFile("save000.dat"));
  ASSERT_GT(save.size(), 4132u) << result.output;
  const uint32_t width = Le32(save, 4116), height = Le32(save, 4120);
  ASSERT_EQ(width, 128u);
  ASSERT_EQ(height, 72u);
  ASSERT_EQ(Le32(save, 4104), 1u) << "the mosaic flag";
  auto pixel = [&](uint32_t x, uint32_t y) { return Le32(save, 4132 + 4 * (size_t(y) * width + x)); };
  std::vector<uint32_t> columns, rows;
  for (uint32_t x = 0; x < width; ++x)
    if (columns.empty() || columns.back() != (pixel(x, 0) & 0x7FF)) columns.push_back(pixel(x, 0) & 0x7FF);
  for (uint32_t y = 0; y < height; ++y)
    if (rows.empty() || rows.back() != (pixel(0, y) >> 11 & 0x3FF)) rows.push_back(pixel(0, y) >> 11 & 0x3FF);
  ASSERT_EQ(columns.size(), 21u);
  ASSERT_EQ(rows.size(), 12u);
  for (size_t k = 0; k < columns.size(); ++k) EXPECT_NEAR(double(columns[k]), 60.0 * k, 1.0) << "cell column " << k;
  for (size_t k = 0; k < rows.size(); ++k) EXPECT_NEAR(double(rows[k]), 60.0 * k, 1.0) << "cell row " << k;
}

}  // namespace
