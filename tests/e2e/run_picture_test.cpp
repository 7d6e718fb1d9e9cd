// The pictures a game shows, checked pixel by pixel: the engine runs in this
// process (hidden window, the software renderer, or for the demo the GPU
// renderer as well) with the game program's start task, exactly as lumaro
// starts it, and every frame's picture is read through the renderer's frame
// hook right before it is presented.
// The games are the demo game as the build packs it and small games the
// tests assemble, whose scripts show, move, replace and clear images on
// layers and commit them with run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "demo_pictures.h"
#include "e2e/picture_compare.h"
#include "shell/program_values.h"
#include "script/script_context.h"
#include "shell/start_task.h"
#include "gl/gpu_factory.h"
#include "media/render/dib_renderer.h"
#include "media/render/gl/gpu_renderer.h"
#include "media/image/image_fixtures.h"
#include "script_assembler.h"

namespace fs = std::filesystem;

namespace {

using namespace pictures;

class RunPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    root_ = fs::temp_directory_path() / ("run_picture_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "save");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the game whose files lie in the search folders, at width x height,
  // until its script ends; keeps every picture that differs from the one
  // before it.
  void RunGame(int32_t width, int32_t height, const std::vector<fs::path>& folders, bool gpu = false) {
    adv::ProgramValues& values = adv::AdvProgramValues();
    values = adv::ProgramValues{};
    std::snprintf(values.productName, sizeof(values.productName), "Run Picture Test %d", getpid());
    std::snprintf(values.programFolder, sizeof(values.programFolder), "%s", root_.c_str());
    std::snprintf(values.saveFolder, sizeof(values.saveFolder), "%s", (root_ / "save").c_str());
    adv::AdvSetStartTaskData(nullptr);

    TevSystemParameters params{};
    TevDefaultCreate(&params);
    params.windowFlags |= 1;  // hidden
    params.engineFlags |= 1;  // the frames go on while the window is inactive
    if (gpu) {
      params.engineFlags |= 8u;
    } else {
      params.engineFlags &= ~8u;
    }
    params.clientWidth = params.virtualWidth = width;
    params.clientHeight = params.virtualHeight = height;
    params.frameRate = 60;
    params.firstFunction = adv::AdvStartTaskCreate;
    ASSERT_EQ(TevInit(&params), 1);
    for (const fs::path& folder : folders) ASSERT_EQ(TevSystemPathSet(folder.c_str()), 1);
    auto hook = [this](const tev::PixelBuffer& back) {
      std::lock_guard lock(mutex_);
      Pixels frame(back.pixels, back.pixels + size_t(back.width) * back.height);
      if (pictures_.empty() || pictures_.back() != frame) pictures_.push_back(std::move(frame));
    };
    if (gpu) {
      auto* renderer = dynamic_cast<tev::Direct3DRenderer*>(tev::g_system->direct3dRenderer);
      ASSERT_NE(renderer, nullptr);
      renderer->SetFrameHook(hook);
    } else {
      auto* renderer = static_cast<tev::DibRenderer*>(tev::g_system->dibRenderer);
      ASSERT_NE(renderer, nullptr);
      renderer->SetFrameHook(hook);
    }
    TevRun();
    EXPECT_EQ(TevUninit(), 1);
  }

  void WriteScript(const std::string& source) {
    scriptasm::AssembleResult result = scriptasm::Assemble(source, {});
    ASSERT_TRUE(result.ok) << result.errors;
    std::string error;
    ASSERT_TRUE(scriptasm::WriteGameFiles(result.files, (root_ / "data").string(), &error)) << error;
  }
  void WriteImage(const std::string& name, const fixtures::Bytes& bytes) {
    std::ofstream(root_ / "data" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path root_;
  std::mutex mutex_;
  std::vector<Pixels> pictures_;
};

TEST_F(RunPictureTest, DemoGameShowsItsBackgroundAndCharacter) {
  const fs::path game = fs::path(TEV_BUILD_DIR) / "game";
  RunGame(demo::BackgroundWidth, demo::BackgroundHeight, {game / "data", game / "script", game / "image"});
  ASSERT_GE(pictures_.size(), 2u);
  const Pixels expected = DemoFirstPicture();
  EXPECT_EQ(Difference(pictures_.back(), expected, demo::BackgroundWidth), "");
  // Nothing was shown before the run: the frames before it are black.
  EXPECT_EQ(pictures_.front(), Pixels(expected.size(), 0xFF000000u));
}

TEST_F(RunPictureTest, DemoGameShowsTheSamePictureOnTheGpuRenderer) {
  if (const char* why = gl_testing::GlUnavailable()) GTEST_SKIP() << why;
  const fs::path game = fs::path(TEV_BUILD_DIR) / "game";
  RunGame(demo::BackgroundWidth, demo::BackgroundHeight, {game / "data", game / "script", game / "image"}, true);
  ASSERT_GE(pictures_.size(), 2u);
  // The GPU blends exactly where the software renderer truncates: within 4.
  EXPECT_EQ(DifferenceBeyond(pictures_.back(), DemoFirstPicture(), demo::BackgroundWidth, 4), "");
  EXPECT_EQ(pictures_.front(), Pixels(pictures_.front().size(), 0xFF000000u));
}

TEST_F(RunPictureTest, ScriptShowsMovesReplacesAndClearsImages) {
  constexpr int32_t Width = 160, Height = 120;
  // A background of stripes, a figure with a transparent outline, and a
  // second figure of another size.
  Pixels background(size_t(Width) * Height);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x)
      background[size_t(y) * Width + x] = 0xFF000000u | uint32_t(x) << 16 | uint32_t(y * 2) << 8 | 0x40;
  Pixels one(20 * 30, 0xFFE0C020u);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 20; ++x)
      if (x < 2 || x >= 18 || y < 2) one[size_t(y) * 20 + x] = 0;
  const Pixels two(16 * 24, 0xFF2040E0u);
  WriteImage("bg.pgd", [&] {
    fixtures::Bytes bytes;
    for (uint32_t pixel : background)
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(pixel >> shift));
    fixtures::Bytes file = fixtures::MakeGe(Width, Height, 0, bytes);
    fixtures::PutU32(file, 4, 0);  // placed at (0, 0)
    fixtures::PutU32(file, 8, 0);
    return file;
  }());
  WriteImage("one.png", fixtures::EncodePng(one, 20, 30));
  WriteImage("two.png", fixtures::EncodePng(two, 16, 24));
  WriteScript(R"(
      sp_set_ex(0, 0xFFFF, 0xFFFF, 0, file("BG"))
      sp_set(2, 10, 5, file("ONE"))
      run(0, 0, 0)
      sp_set(0, 4, 5, file("ONE"))
      run(0, 0, 0)
      sp_set(0, 4, 5, file("TWO"))
      run(0, 0, 0)
      sp_cls(5)
      run(0, 0, 0)
      run(0, 0, 0)
      end
  )");
  RunGame(Width, Height, {root_ / "data"});

  // Slot 10 of the grid is x = 10 * 8 - 10; slot 4 is x = 4 * 8 - w / 2.
  const std::vector<Pixels> expected = {
      Pixels(size_t(Width) * Height, 0xFF000000u),
      Compose(Width, Height, {{&background, Width, Height, 0, 0}, {&one, 20, 30, 70, Height - 30}}),
      Compose(Width, Height, {{&background, Width, Height, 0, 0}, {&one, 20, 30, 22, 0}}),
      Compose(Width, Height, {{&background, Width, Height, 0, 0}, {&two, 16, 24, 24, 0}}),
      Compose(Width, Height, {{&background, Width, Height, 0, 0}}),
  };
  ASSERT_EQ(pictures_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(Difference(pictures_[i], expected[i], Width), "") << "picture " << i;
}

}  // namespace
