// The layer display commands, run from assembled scripts: where images
// stand, which file and priority a named graphic gives, the range checks,
// portraits, painted images, queries, child links, layer transitions and the
// asynchronous load.
#include "presentation/layer_commands.h"

#include <chrono>
#include <thread>

#include "core/engine_messages.h"
#include "core/engine_threads.h"
#include "presentation/layer_fixture.h"
#include "script/render_lock.h"
#include "support/frame_input.h"
#include "sys/text_codec.h"

namespace {

using layer_testing::GraphicFile;
using layer_testing::GraphicRecordOf;
using layer_testing::LayerTest;
using layer_testing::OnBlack;
using layer_testing::Pixels;
using testing_support::DebugOutputCapture;

constexpr uint32_t Red = 0xFFFF0000u;
constexpr uint32_t Green = 0xFF00FF00u;
constexpr uint32_t Blue = 0xFF0000FFu;
constexpr uint32_t Black = 0xFF000000u;

class LayerCommandsTest : public LayerTest {};

TEST_F(LayerCommandsTest, NamedGraphicGivesItsFileLevelAndOffset) {
  adv::GraphicRecord chara = GraphicRecordOf("CHARA", 0x20000);
  std::strcpy(chara.fileName, "BODY");
  chara.priorityLevel = 2;
  chara.x = 3;
  chara.y = -4;
  WriteImage("graphic.dat", GraphicFile({chara}));
  ASSERT_EQ(adv::AdvGraphicTableLoad(), 1);
  WriteGe("body.pgd", 20, 10, Green);
  // Slot 10 of the 21-position grid, standing on the bottom edge.
  Script(R"(
      sp_set(2, 10, 5, file("CHARA"))
      run_no_wait()
  )");
  ASSERT_NE(SpriteOf(5), nullptr);
  const SpriteInfo info = InfoOf(5);
  EXPECT_EQ(info.priority, 0 - 5 + 4999 + 2 * 134);
  EXPECT_NE(std::string(info.name).find("BODY"), std::string::npos) << info.name;
  const adv::Vec3i position = Layer(5).object->persistent.basePosition;
  EXPECT_EQ(position.x, 30 - 10 + 3);
  EXPECT_EQ(position.y, 48 - 10 - 4);
  EXPECT_EQ(Layer(5).object->graphic.flags, 0x20000u);
  const Pixels frame = Draw();
  EXPECT_EQ(At(frame, 23, 34), OnBlack(Green));
  EXPECT_EQ(At(frame, 22, 34), Black);
  EXPECT_EQ(At(frame, 42, 43), OnBlack(Green));
  EXPECT_EQ(At(frame, 43, 43), Black);
}

TEST_F(LayerCommandsTest, ExplicitAndStoredPositions) {
  WriteGe("pic.pgd", 4, 4, Red, 7, 9);
  Script(R"(
      sp_set_ex(2, 6, 5, 1, file("PIC"))
      sp_set_ex(2, 0xFFFF, 0xFFFF, 2, file("PIC"))
  )");
  const adv::Vec3i explicitly = Layer(1).object->persistent.basePosition;
  EXPECT_EQ(explicitly.x, 5);
  EXPECT_EQ(explicitly.y, 6);
  EXPECT_EQ(explicitly.z, 2);
  const adv::Vec3i stored = Layer(2).object->persistent.basePosition;
  EXPECT_EQ(stored.x, 7);  // the position in the image file
  EXPECT_EQ(stored.y, 9);
  EXPECT_EQ(stored.z, 0);
}

TEST_F(LayerCommandsTest, EmptyNameOnlyClearsTheLayer) {
  WriteGe("pic.pgd", 4, 4, Red);
  Script(R"(
      sp_set(0, 0, 3, file("PIC"))
      run_no_wait()
      sp_set(0, 0, 3, empty)
  )");
  EXPECT_EQ(Layer(3).object, nullptr);
  // Only the release of the image on screen is queued; nothing is shown.
  ASSERT_EQ(QueuedOps(), 1);
  EXPECT_EQ(QueuedOp(0)->code, adv::OpSpriteRelease);
}

TEST_F(LayerCommandsTest, NumbersOutOfRangeAreRefusedWithTheRangeMessage) {
  struct Case {
    const char* command;
    int32_t number;
  };
  const Case cases[] = {
      {"sp_set(0, 0, 128, file(\"PIC\"))", 128},
      {"sp_set_ex(0, 0, 0, -1, file(\"PIC\"))", -1},
      {"sp_cls(128)", 128},
      {"sp_cls(-2)", -2},
      {"sp_cls_ex(1, -1)", -1},
      {"sp_cls_ex(1, 128)", 128},
      {"face_init(0, 0, 0, 0, 8)", 8},
      {"face_init(0, 0, 0, 200, 1)", 200},
      {"face_set(0, 0, -1, file(\"PIC\"))", -1},
      {"face_cls(8)", 8},
      {"sp_create(4, 4, 0, 0, file(\"PIC\"), 300)", 300},
      {"sp_set_child(0, 0, 0, 1, 128)", 128},
      {"sp_set_child(0, 0, 0, 128, 1)", 128},
      {"sp_set_transition(0, 0, 129, file(\"PIC\"))", 129},
      {"sp_transition(0, 0, -5)", -5},
      {"sp_load(1, 128, file(\"PIC\"))", 128},
      {"is_sp(-2)", -2},
      {"sp_draw(999)", 999},
  };
  WriteGe("pic.pgd", 4, 4, Red);
  for (const Case& c : cases) {
    DebugOutputCapture capture;
    Load(c.command);
    Run();
    EXPECT_EQ(lastResult_, 0) << c.command;
    const std::string line = sys::cp932("graph error : 範囲外の値を指定しています。no = ") + std::to_string(c.number);
    EXPECT_NE(capture.text().find(line), std::string::npos) << c.command << "\n" << capture.text();
  }
  EXPECT_EQ(adv::AdvLayerObjectFirst(), nullptr);
}

TEST_F(LayerCommandsTest, ClearAllAndClearARange) {
  WriteGe("pic.pgd", 4, 4, Red);
  Script(R"(
      sp_set(0, 0, 0, file("PIC"))
      sp_set(0, 0, 126, file("PIC"))
      sp_set(0, 0, 127, file("PIC"))
      run_no_wait()
      sp_cls_ex(5, 126)
  )");
  EXPECT_NE(Layer(0).object, nullptr);
  EXPECT_EQ(Layer(126).object, nullptr);
  EXPECT_EQ(Layer(127).object, nullptr);
  EXPECT_EQ(QueuedOps(), 2);
  Script("sp_cls(-1)");
  EXPECT_EQ(Layer(0).object, nullptr);
  EXPECT_EQ(QueuedOps(), 3);
}

TEST_F(LayerCommandsTest, PortraitStandsOnItsSlotAndShowsWithTheMessageWindow) {
  WriteGe("face.pgd", 10, 8, Blue, 7, 9);
  Script(R"(
      face_init(1, 40, 32, 10, 0)
      face_set(2, 1, 0, file("FACE"))
      face_init(0, -1, 5, 11, 1)
      face_set(0, 0, 1, file("FACE"))
  )");
  const adv::WindowLayerSlot& slot = ctx_->layerWindowTable.slots[0];
  EXPECT_EQ(slot.layer, 10);
  EXPECT_EQ(slot.priorityOffset, -134);
  ASSERT_NE(Layer(10).object, nullptr);
  // Centred on x, standing on y, moved by the offsets.
  EXPECT_EQ(Layer(10).object->persistent.basePosition.x, 32 - 5 + 1);
  EXPECT_EQ(Layer(10).object->persistent.basePosition.y, 40 - 8 + 2);
  EXPECT_EQ(InfoOf(10).priority, 0 + 134 - 10 + 4999);
  // A slot without a position uses the image's own.
  EXPECT_EQ(Layer(11).object->persistent.basePosition.x, 7);
  EXPECT_EQ(Layer(11).object->persistent.basePosition.y, 9);
  ASSERT_EQ(QueuedOps(), 2);
  EXPECT_EQ(QueuedOp(0)->code, adv::OpLayerShowFace);
  // The message window is hidden: the run leaves the portraits hidden.
  adv::AdvRunExecute(ctx_);
  EXPECT_EQ(TevSpriteViewIs(SpriteOf(10)), 0);
  Script("face_cls(0)");
  EXPECT_EQ(Layer(10).object, nullptr);
}

TEST_F(LayerCommandsTest, CreatedImageOfAGivenSize) {
  Script(R"(
      sp_create(6, 10, 3, 4, file("#FF00FF00"), 9)
      run_no_wait()
  )");
  ASSERT_NE(SpriteOf(9), nullptr);
  EXPECT_EQ(InfoOf(9).width, 10);
  EXPECT_EQ(InfoOf(9).height, 6);
  const Pixels frame = Draw();
  EXPECT_EQ(At(frame, 4, 3), OnBlack(Green));
  EXPECT_EQ(At(frame, 13, 8), OnBlack(Green));
  EXPECT_EQ(At(frame, 14, 8), Black);
  EXPECT_EQ(At(frame, 4, 9), Black);
}

TEST_F(LayerCommandsTest, QueriesOfLayersAndImageNumbers) {
  WriteGe("pic.pgd", 4, 4, Red);
  Script(R"(
      sp_set(0, 0, 1, file("PIC"))
      is_sp(1) -> r1
      is_sp(2) -> r2
      is_sp(0x1000004) -> r3
      is_sp(0x3000005) -> r4
      get_filename(str(2), 1) -> r6
      is_sp(-1) -> r8
  )");
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Reg(3), 0);  // system object 4 has no image
  EXPECT_EQ(Reg(4), 0);  // no such kind
  EXPECT_EQ(Reg(6), 1);  // File.dat record 1
  EXPECT_STREQ(ctx_->strings.registers[2], "PIC");
  EXPECT_EQ(Reg(8), 0);
  EXPECT_EQ(lastResult_, 0);  // is_sp(-1) is an error
}

TEST_F(LayerCommandsTest, ChildKeepsItsLookAndFollowsItsParent) {
  ASSERT_EQ(adv::AdvLayerLoad(ctx_, 10, "#FFFFFFFF", 8, 8), 1);
  ASSERT_EQ(adv::AdvLayerLoad(ctx_, 11, "#FFFFFFFF", 8, 8), 1);
  Layer(10).object->persistent.baseScale = {2.0f, 2.0f};
  Layer(11).object->persistent.baseScale = {0.5f, 0.5f};
  Script("sp_set_child(0, 4, 2, 11, 10)");
  EXPECT_EQ(Layer(10).flags & adv::LayerFlagSlotsUsed, adv::LayerFlagSlotsUsed);
  EXPECT_EQ(Layer(10).slots[0].otherLayer, 11);
  Draw();
  // Its own scale times the parent's.
  EXPECT_EQ(InfoOf(11).scaleX, 1.0f);
  EXPECT_EQ(Layer(11).object->persistent.offsetPosition.x, 2);
  Script("sp_set_child(0, 0, 0, -1, 10)");
  EXPECT_EQ(Layer(10).slots[0].type, 0u);
  EXPECT_EQ(Layer(10).flags & adv::LayerFlagSlotsUsed, 0u);
}

TEST_F(LayerCommandsTest, KeptImageBlendsIntoTheNewOneAtTheRun) {
  WriteGe("old.pgd", Width, Height, Red);
  WriteGe("new.pgd", Width, Height, Blue);
  Script(R"(
      sp_set_ex(0, 0, 0, 6, file("OLD"))
      run_no_wait()
  )");
  const int32_t oneSprite = TevGetAllocCount();
  SpriteRecord* old = SpriteOf(6);
  Script(R"(
      sp_copy_image(6)
      sp_set_ex(0, 0, 0, 6, file("NEW"))
      sp_transition(300, 1, 6)
  )");
  EXPECT_EQ(Layer(6).oldSprite, old);
  EXPECT_EQ(Layer(6).transitionState, 2);
  EXPECT_EQ(Layer(6).transitionKind, 1);
  // Until the run the old image is what the screen shows.
  EXPECT_EQ(At(Draw(), 1, 1), OnBlack(Red));
  adv::AdvRunExecute(ctx_);
  EXPECT_EQ(Layer(6).oldSprite, nullptr);
  EXPECT_EQ(Layer(6).copyFlag, 0);
  // A run that waits covers the layer's cross-fade with its screen
  // transition: it is over in its first frame, and the next layer step ends
  // it and the old image goes.
  EXPECT_EQ(At(Draw(), 1, 1), OnBlack(Blue));
  EXPECT_EQ(Layer(6).transitionState, 2);
  EXPECT_EQ(At(Draw(), 1, 1), OnBlack(Blue));
  EXPECT_EQ(Layer(6).transitionState, 0);
  EXPECT_EQ(TevGetAllocCount(), oneSprite + 1);  // the new image and the layer's handle
}

TEST_F(LayerCommandsTest, HeldControlSwapsTheKeptImageAtOnce) {
  WriteGe("old.pgd", Width, Height, Red);
  WriteGe("new.pgd", Width, Height, Blue);
  Script(R"(
      sp_set_ex(0, 0, 0, 6, file("OLD"))
      run_no_wait()
  )");
  testing_support::SetFrameInput({.keyOn = TEV_KEY_CONTROL});
  Script(R"(
      sp_copy_image(6)
      sp_set_ex(0, 0, 0, 6, file("NEW"))
      sp_transition(300, 1, 6)
  )");
  EXPECT_EQ(Layer(6).oldSprite, nullptr);
  EXPECT_EQ(Layer(6).copyFlag, 0);
  EXPECT_EQ(Layer(6).transitionState, 0);
  adv::AdvRunExecute(ctx_);
  EXPECT_EQ(At(Draw(), 1, 1), OnBlack(Blue));
}

// With Control held each layer transition is skipped: the run shows its
// outcome at once. The replaced image goes at the run (sp_set_transition) or
// at once (sp_transition); a clear is an ordinary clear at the run.
struct SkippedTransitionCase {
  const char* name;
  const char* script;  // on layer 6, which shows OLD
  uint32_t beforeRun;
  uint32_t afterRun;
  int32_t allocDelta;  // live blocks after the run, against one shown image
};

void PrintTo(const SkippedTransitionCase& c, std::ostream* os) { *os << c.name; }

class SkippedTransitionTest : public LayerCommandsTest,
                              public ::testing::WithParamInterface<SkippedTransitionCase> {};

TEST_P(SkippedTransitionTest, RunShowsTheOutcomeAtOnceAndNoImageStaysBehind) {
  const SkippedTransitionCase& c = GetParam();
  WriteGe("old.pgd", Width, Height, Red);
  WriteGe("new.pgd", Width, Height, Blue);
  Script(R"(
      sp_set_ex(0, 0, 0, 6, file("OLD"))
      run_no_wait()
  )");
  const int32_t oneImage = TevGetAllocCount();
  tev::g_system->input.keyOn = TEV_KEY_CONTROL;
  DebugOutputCapture capture;
  Script(c.script);
  EXPECT_EQ(lastResult_, 1) << capture.text();
  EXPECT_EQ(At(Draw(), 1, 1), c.beforeRun);
  adv::AdvRunExecute(ctx_);
  EXPECT_EQ(At(Draw(), 1, 1), c.afterRun);
  EXPECT_EQ(Layer(6).oldSprite, nullptr);
  EXPECT_EQ(Layer(6).copyFlag, 0);
  EXPECT_EQ(Layer(6).transitionState, 0);
  EXPECT_EQ(TevGetAllocCount(), oneImage + c.allocDelta);
}

const SkippedTransitionCase SkippedTransitionCases[] = {
    // One new image in place of the old, and the layer's transition handle.
    {"set_transition", R"(sp_set_transition(300, 1, 6, file("NEW")))", OnBlack(Red), OnBlack(Blue), 1},
    {"copy_set_transition", "sp_copy_image(6)\n sp_set_ex(0, 0, 0, 6, file(\"NEW\"))\n sp_transition(300, 1, 6)",
     Black, OnBlack(Blue), 1},
    // Cleared without a handle: the image's blocks are gone.
    {"cls_transition", "sp_cls_transition(200, 1, 6)", OnBlack(Red), Black, -4},
};

INSTANTIATE_TEST_SUITE_P(Control, SkippedTransitionTest, ::testing::ValuesIn(SkippedTransitionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayerCommandsTest, SecondCopyReleasesTheImageKeptFirst) {
  WriteGe("old.pgd", 4, 4, Red);
  Load(R"(
      sp_set_ex(0, 0, 0, 6, file("OLD"))
      run_no_wait()
      sp_copy_image(6)
      sp_set_ex(0, 0, 0, 6, file("OLD"))
      sp_copy_image(6)
      sp_cls(6)
      run_no_wait()
  )");
  const int32_t noSprite = TevGetAllocCount();
  Run();
  // Both kept images are gone: nothing stays on screen for good.
  EXPECT_EQ(Layer(6).object, nullptr);
  EXPECT_EQ(TevGetAllocCount(), noSprite);
  EXPECT_EQ(At(Draw(), 1, 1), Black);
}

TEST_F(LayerCommandsTest, ClearingTransitionEmptiesTheLayerWhenItEnds) {
  WriteGe("pic.pgd", Width, Height, Red);
  Script(R"(
      sp_set_ex(0, 0, 0, 7, file("PIC"))
      run_no_wait()
      sp_cls_transition(200, 1, 7)
  )");
  EXPECT_EQ(Layer(7).transitionState, 1);
  EXPECT_EQ(Layer(7).object->hSprite, nullptr);
  EXPECT_EQ(At(Draw(), 1, 1), OnBlack(Red));  // still on screen until the run
  adv::AdvRunExecute(ctx_);
  // Covered by the run's screen transition, the fade out is over in its
  // first frame; the next layer step empties the layer.
  EXPECT_EQ(At(Draw(), 1, 1), Black);
  EXPECT_EQ(Layer(7).transitionState, 1);
  EXPECT_EQ(At(Draw(), 1, 1), Black);
  EXPECT_EQ(Layer(7).object, nullptr);
  EXPECT_EQ(Layer(7).transitionState, 0);
}

TEST_F(LayerCommandsTest, ReplacingTransitionCentresTheNewImageOnTheOld) {
  WriteGe("small.pgd", 10, 10, Red);
  WriteGe("big.pgd", 20, 14, Blue);
  Script(R"(
      sp_set_ex(0, 5, 5, 8, file("SMALL"))
      run_no_wait()
      sp_set_transition(300, 1, 8, file("BIG"))
  )");
  EXPECT_EQ(Layer(8).transitionState, 2);
  EXPECT_EQ(Layer(8).object->persistent.basePosition.x, 5 - 5);
  EXPECT_EQ(Layer(8).object->persistent.basePosition.y, 5 - 2);
  adv::AdvRunExecute(ctx_);
  const Pixels frame = Draw();
  EXPECT_EQ(At(frame, 0, 3), OnBlack(Blue));
  EXPECT_EQ(At(frame, 19, 16), OnBlack(Blue));
  EXPECT_EQ(At(frame, 20, 16), Black);
  Draw();  // the layer step ends the finished cross-fade
  EXPECT_EQ(Layer(8).transitionState, 0);

  // A transition onto an empty layer, or from an image that cannot be found.
  DebugOutputCapture capture;
  Script("sp_set_transition(300, 1, 9, file(\"BIG\"))");
  EXPECT_EQ(lastResult_, 0);
  EXPECT_NE(capture.text().find("sprite transition error : no image [9]"), std::string::npos);
  SpriteRecord* shown = SpriteOf(8);
  Script("sp_set_transition(300, 1, 8, file(\"MISSING\"))");
  EXPECT_EQ(lastResult_, 0);
  EXPECT_EQ(SpriteOf(8), shown);  // the image on screen stays the layer's
  EXPECT_EQ(Layer(8).copyFlag, 0);
}

TEST_F(LayerCommandsTest, LayerClearedDuringItsCrossFadeLeavesNothingToDraw) {
  WriteGe("old.pgd", Width, Height, Red);
  WriteGe("new.pgd", Width, Height, Blue);
  Script(R"(
      sp_set_ex(0, 0, 0, 6, file("OLD"))
      run_no_wait()
      sp_set_transition(300, 1, 6, file("NEW"))
      run_no_wait()
  )");
  Draw();  // the cross-fade's first frame
  EXPECT_EQ(Layer(6).transitionState, 2);
  // Cleared at once in the middle of the cross-fade: both images and the
  // cross-fade's node go, and the next frame draws nothing of them.
  const int32_t before = TevGetAllocCount();
  adv::AdvLayerClear(&Layer(6));
  EXPECT_LT(TevGetAllocCount(), before);
  EXPECT_EQ(At(Draw(), 1, 1), Black);
}

TEST_F(LayerCommandsTest, LockShowHideAndDraw) {
  WriteGe("pic.pgd", 4, 4, Red);
  Script(R"(
      sp_set(0, 0, 2, file("PIC"))
      run_no_wait()
      sp_lock(2)
      sp_hide(2)
      sp_draw(3)
  )");
  EXPECT_EQ(Layer(2).flags & adv::LayerFlagLocked, adv::LayerFlagLocked);
  ASSERT_EQ(QueuedOps(), 1);  // sp_draw of an empty layer queues nothing
  EXPECT_EQ(TevSpriteViewIs(SpriteOf(2)), 1);
  adv::AdvRunExecute(ctx_);
  EXPECT_EQ(TevSpriteViewIs(SpriteOf(2)), 0);
  Script(R"(
      sp_unlock(2)
      sp_draw(2)
      sp_show(2)
  )");
  EXPECT_EQ(Layer(2).flags & adv::LayerFlagLocked, 0u);
  EXPECT_EQ(QueuedOps(), 2);
  adv::AdvRunExecute(ctx_);
  EXPECT_EQ(TevSpriteViewIs(SpriteOf(2)), 1);
}

TEST_F(LayerCommandsTest, FailedLoadLeavesTheLayerEmptyAndNothingWaitsForIt) {
  Script("sp_load(1, 4, file(\"MISSING\"))");
  EXPECT_EQ(Layer(4).object, nullptr);
  EXPECT_EQ(Layer(4).flags & adv::LayerFlagAsyncLoad, 0u);
  EXPECT_FALSE(adv::AdvLayerObjectIsLive(adv::AdvLayerObjectAt(adv::LayerObjectBase + 4)));
  // The next image on the layer does not wait for the load that failed.
  int sleeps = 0;
  sys::clockSetSleepObserver([&](uint32_t) { ++sleeps; });
  Script("sp_set(0, 0, 4, file(\"#FF0000FF\"))");
  sys::clockSetSleepObserver(nullptr);
  EXPECT_EQ(sleeps, 0);
  EXPECT_NE(SpriteOf(4), nullptr);
}

// i32 arithmetic that wraps, for the expected values.
int32_t Wrapped(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

TEST_F(LayerCommandsTest, GraphicFileNameOfThirtyTwoBytesOpensTheSameFileForEveryCommand) {
  // The file name fills its 32 bytes; the animation name follows it at once.
  adv::GraphicRecord record = GraphicRecordOf("LONG", 0x20000);
  std::memcpy(record.fileName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);
  std::strcpy(record.animeName, "NEXT");
  WriteImage("graphic.dat", GraphicFile({record}));
  ASSERT_EQ(adv::AdvGraphicTableLoad(), 1);
  WriteGe("abcdefghijklmnopqrstuvwxyz012345.pgd", 4, 4, Green);
  const char* const commands[] = {
      "sp_set(0, 0, 5, file(\"LONG\"))",
      "sp_set_ex(0, 0, 0, 5, file(\"LONG\"))",
      "sp_load(1, 5, file(\"LONG\"))",
      "face_init(0, 0, 0, 5, 0)\n face_set(0, 0, 0, file(\"LONG\"))",
      "sp_set_ex(0, 0, 0, 5, file(\"#FF000000\"))\n sp_set_transition(300, 1, 5, file(\"LONG\"))",
  };
  for (const char* command : commands) {
    DebugOutputCapture capture;
    Script(command);
    EXPECT_NE(lastResult_, 0) << command << "\n" << capture.text();
    ASSERT_NE(SpriteOf(5), nullptr) << command << "\n" << capture.text();
    EXPECT_NE(std::string(InfoOf(5).name).find("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"), std::string::npos) << command;
    EXPECT_EQ(std::string(InfoOf(5).name).find("NEXT"), std::string::npos) << command;
    Script("sp_cls(5)");
    adv::AdvRunExecute(ctx_);
  }
}

TEST_F(LayerCommandsTest, PriorityLevelsAndOffsetsFromTheFileWrapAround) {
  // 134 times the level and the record's offsets pass the i32 range.
  constexpr int32_t Level = 20000000;
  adv::GraphicRecord record = GraphicRecordOf("BIG", 0x20000);
  record.priorityLevel = Level;
  record.x = INT32_MAX;
  record.y = INT32_MIN;
  WriteImage("graphic.dat", GraphicFile({record}));
  ASSERT_EQ(adv::AdvGraphicTableLoad(), 1);
  WriteGe("big.pgd", 4, 4, Green);
  const int32_t priority = Wrapped(int64_t{4999} - 5 + int64_t{134} * Level);
  struct Case {
    const char* command;
    int32_t priority;
    int64_t x, y;  // the position sum before it wraps
  };
  const Case cases[] = {
      // Slot 10 of the 21-position grid, standing on the bottom edge.
      {"sp_set(2, 10, 5, file(\"BIG\"))", priority, int64_t{30 - 2} + INT32_MAX, int64_t{48 - 4} + INT32_MIN},
      {"sp_set_ex(0, 7, 3, 5, file(\"BIG\"))", priority, int64_t{3} + INT32_MAX, int64_t{7} + INT32_MIN},
      {"sp_load(1, 5, file(\"BIG\"))", priority, INT32_MAX, INT32_MIN},
      // The portrait slot's level adds to it; the record's offsets are kept apart.
      {"face_init(20000000, 40, 32, 5, 0)\n face_set(0, 0, 0, file(\"BIG\"))",
       Wrapped(int64_t{priority} + int64_t{134} * 20000000), int64_t{32 - 2} + INT32_MAX, int64_t{40 - 4} + INT32_MIN},
      // Over a screen-sized image: the level adds to the old image's
      // priority, and the new image is centred on the old one.
      {"sp_set_ex(0, 0, 0, 5, file(\"#FF000000\"))\n sp_set_transition(300, 1, 5, file(\"BIG\"))", priority,
       (64 - 4) / 2, (48 - 4) / 2},
  };
  for (const Case& c : cases) {
    DebugOutputCapture capture;
    Script(c.command);
    ASSERT_NE(SpriteOf(5), nullptr) << c.command << "\n" << capture.text();
    EXPECT_EQ(InfoOf(5).priority, c.priority) << c.command;
    const adv::Vec3i position = adv::AdvLayerObjectPosition(*Layer(5).object);
    EXPECT_EQ(position.x, Wrapped(c.x)) << c.command;
    EXPECT_EQ(position.y, Wrapped(c.y)) << c.command;
    adv::AdvLayerObjectApplyAll();
    Script("sp_cls(5)");
    adv::AdvRunExecute(ctx_);
  }
}

TEST_F(LayerCommandsTest, FileNameOfAnImageNumber) {
  WriteGe("pic.pgd", 4, 4, Red);
  struct Case {
    uint32_t imageNo;
    int32_t result;  // the name reference, 0 for an empty image, -1 for no image number
  };
  const Case cases[] = {
      {1, 1},               // layer 1: File.dat record 1
      {2, 0},               // an empty layer
      {0x1000004, 0},       // system object 4, without an image
      {0x2000000 + 5, 0},   // button 5 of group 0, not made
      {0x3000005, -1},      // no such kind
      {0x80, -1},           // layer 128
  };
  for (const Case& c : cases) {
    std::strcpy(ctx_->strings.registers[3], "UNCHANGED");
    DebugOutputCapture capture;
    Script("sp_set(0, 0, 1, file(\"PIC\"))\n get_filename(str(3), " + std::to_string(c.imageNo) +
           ") -> r5");
    EXPECT_EQ(Reg(5), c.result) << std::hex << c.imageNo;
    EXPECT_STREQ(ctx_->strings.registers[3], c.result > 0 ? "PIC" : "UNCHANGED") << std::hex << c.imageNo;
    const bool logged = capture.text().find("not image : get_filename") != std::string::npos;
    EXPECT_EQ(logged, c.result == -1) << std::hex << c.imageNo << "\n" << capture.text();
  }
}

TEST_F(LayerCommandsTest, ReleaseAfterAFinishedLoadDoesNotWaitForIt) {
  WriteGe("pic.pgd", 4, 4, Red);
  // Each leaves the loaded object without a sprite before the layer is cleared.
  const char* const scripts[] = {
      "sp_load(1, 4, file(\"PIC\"))\n sp_copy_image(4)\n sp_cls(4)",
      "sp_load(1, 4, file(\"PIC\"))\n sp_cls_transition(200, 1, 4)\n sp_cls(4)",
      "sp_load(1, 4, file(\"PIC\"))\n sp_copy_image(4)\n sp_load_wait(4)\n sp_cls_ex(1, 4)",
  };
  for (const char* script : scripts) {
    int sleeps = 0;
    sys::clockSetSleepObserver([&](uint32_t) { ++sleeps; });
    Script(script);
    sys::clockSetSleepObserver(nullptr);
    EXPECT_EQ(sleeps, 0) << script;
    EXPECT_EQ(Layer(4).object, nullptr) << script;
    EXPECT_EQ(Layer(4).flags & adv::LayerFlagAsyncLoad, 0u) << script;
    adv::AdvRunExecute(ctx_);
  }
}

// ---- sp_load on the engine's work thread ----

class LayerLoadTest : public LayerCommandsTest {
 protected:
  void SetUp() override {
    LayerCommandsTest::SetUp();
    tev::g_shutdown = 0;
    ASSERT_TRUE(work_.thread.start([this] { tev::WorkThreadMain(&work_); }));
    ASSERT_TRUE(work_.started.wait(5000));
  }
  void TearDown() override {
    if (tev::WorkThreadIsHeld()) tev::WorkThreadLetGo();
    sys::postThreadMessage(work_.thread.id(), tev::EngineMsgQuit, 0, 0);
    EXPECT_TRUE(work_.thread.wait(5000));
    LayerCommandsTest::TearDown();
  }
  // Lets the work thread store its result under RenderLock until done says
  // so; done is asked while this thread holds the lock, as the game thread
  // would read what the job stored. False when 20 seconds pass first.
  template <typename Done>
  bool LetTheWorkThreadIn(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      const adv::RenderLockOutside outside;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  tev::EngineThread work_;
};

TEST_F(LayerLoadTest, AsynchronousLoadArrivesForItsWait) {
  sys::clockRemoveFake();
  WriteGe("pic.pgd", 4, 4, Red, 3, 2);
  Script(R"(
      sp_load(0, 4, file("PIC"))
      sp_load_wait(4)
  )");
  ASSERT_NE(Layer(4).object, nullptr);
  ASSERT_NE(SpriteOf(4), nullptr);
  EXPECT_EQ(Layer(4).object->nameReference, 1u);  // File.dat record 1
  EXPECT_EQ(Layer(4).object->persistent.basePosition.x, 3);
  EXPECT_EQ(Layer(4).flags & adv::LayerFlagAsyncLoad, 0u);  // the flag goes with the load
  EXPECT_EQ(TevSpriteViewIs(SpriteOf(4)), 0);  // shown when the script shows the layer
}

TEST_F(LayerLoadTest, AsynchronousLoadDecodesAsTheSkipStateWasWhenTheScriptAsked) {
  WriteGe("pic.pgd", 4, 4, Red);
  struct Case {
    int32_t skipWhenAsked;   // a scene skip when sp_load ran
    int32_t skipWhenLoaded;  // and when the work thread loads
    bool decoded;            // else a header-only record of the image
  };
  for (const Case& c : {Case{0, 1, true}, Case{1, 0, false}}) {
    tev::WorkThreadHold();
    ctx_->sceneSkip = c.skipWhenAsked;
    Script("sp_load(0, 4, file(\"PIC\"))");
    // The skip state is the interpreter's: it changes under RenderLock, which
    // the job leaves alone while it loads.
    ctx_->sceneSkip = c.skipWhenLoaded;
    tev::WorkThreadLetGo();
    ASSERT_TRUE(LetTheWorkThreadIn([&] { return SpriteOf(4) != nullptr; })) << c.skipWhenAsked;
    ctx_->sceneSkip = 0;
    Script("sp_show(4)");
    adv::AdvRunExecute(ctx_);
    EXPECT_EQ(At(Draw(), 1, 1), c.decoded ? OnBlack(Red) : Black) << c.skipWhenAsked;
    Script("sp_cls(4)");
    adv::AdvRunExecute(ctx_);
  }
}

TEST_F(LayerLoadTest, LateLoadNeverWritesIntoTheLayersNextImage) {
  WriteGe("pic.pgd", 4, 4, Red);
  WriteGe("next.pgd", 4, 4, Blue);
  tev::WorkThreadHold();
  Load(R"(
      sp_load(0, 4, file("PIC"))
      sp_set_ex(0, 0, 0, 4, file("NEXT"))
  )");
  // The release before sp_set_ex waits 3000 ms for the held load, gives up
  // and clears the layer; the layer's next image takes the same record.
  Run();
  SpriteRecord* next = SpriteOf(4);
  ASSERT_NE(next, nullptr);
  const int32_t before = TevGetAllocCount();
  DebugOutputCapture capture;
  tev::WorkThreadLetGo();
  ASSERT_TRUE(LetTheWorkThreadIn([&] { return capture.text().find("was cleared before") != std::string::npos; }));
  EXPECT_EQ(SpriteOf(4), next);
  EXPECT_EQ(TevGetAllocCount(), before);  // the late image was released again
}

}  // namespace
