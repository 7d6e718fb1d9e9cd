// Loading "Script.src" and its tables through the engine's file layer: a game
// folder written by the assembler is registered as a search folder.
#include "core/engine_state.h"
#include "format/script_image.h"
#include "presentation/graphic_table.h"
#include "script/save_buffer.h"
#include "script/script_fixture.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "sys/byte_stream.h"

namespace fs = std::filesystem;

namespace {

using testing_support::DebugOutputCapture;

class ScriptLoadTest : public ScriptTest {
 protected:
  // Engine state must be up before the start-task block is made. The file layer then reads from
  // the temporary game folder.
  void SetUp() override {
    ASSERT_TRUE(engine_.StartState());
    ScriptTest::SetUp();
    ASSERT_TRUE(engine_.StartFileLayer(folder_.string()));
  }
  // Releases what the loads set up (render, graphic table, save buffers, open data files) before
  // ScriptTest::TearDown frees the script blocks and stops the engine.
  void TearDown() override {
    if (ctx_->render) {
      TevRenderSetActive(nullptr);
      TevRenderUninit(ctx_->render);
    }
    adv::AdvGraphicTableFree();
    adv::AdvSaveStateFree(ctx_);  // the load set up the save buffers
    TevListRelease(ctx_->openDataFiles);
    ctx_->openDataFiles = nullptr;
    ScriptTest::TearDown();
  }

  void WriteGame(const std::string& source, bool scramble) {
    scriptasm::AssembleOptions options;
    options.scramble = scramble;
    // files_ keeps the assembled bytes for comparison with what the load reads.
    ASSERT_TRUE(testing_support::AssembleGame(source, folder_.path(), options, &files_));
  }
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(testing_support::WriteFile(folder_ / name, bytes));
  }

  // Loads with a fresh return list from the loader (the fixture's is freed first).
  int32_t Load() {
    // Each load makes a render object; the one of an earlier load goes first.
    if (ctx_->render) {
      TevRenderSetActive(nullptr);
      TevRenderUninit(ctx_->render);
      ctx_->render = nullptr;
    }
    // The loader makes its own return list. If it fails before doing so, an empty list is made,
    // because StartTaskEnd drains and releases ctx_->returnList unconditionally.
    TevListRelease(ctx_->returnList);
    ctx_->returnList = nullptr;
    int32_t result = adv::AdvScriptLoad(ctx_);
    if (!ctx_->returnList) ctx_->returnList = TevListCreate();
    return result;
  }

  testing_support::TempFolder folder_{"adv_script_load"};
};

// One nop precedes main, so the start is 4 bytes past the label base. The .mem line puts 8 in word
// 1.
const char* const Game = R"(
    .start main
    .file "bg01"
    nop
main:
    push "first"
    push file("bg01")
    .mem 7, 8
)";

TEST_F(ScriptLoadTest, ReadsScriptAndDescrambledTables) {
  for (bool scramble : {false, true}) {
    // Each round writes the game anew, plain and then scrambled, and must load it the same way.
    WriteGame(Game, scramble);
    DebugOutputCapture capture;
    Load();
    EXPECT_EQ(capture.text().find("load error"), std::string::npos) << capture.text();
    ASSERT_EQ(ctx_->code.codeSize, files_.script.size());
    EXPECT_TRUE(std::equal(files_.script.begin(), files_.script.end(), ctx_->code.code));
    EXPECT_EQ(ctx_->code.pc, adv::LabelBase + 4);
    EXPECT_EQ(ctx_->code.startOffset, adv::LabelBase + 4);
    EXPECT_EQ(ctx_->code.labelBase, adv::LabelBase);
    std::vector<char> text(64);
    adv::AdvGetTextOperand(text.data(), ctx_->tables, 16, 64);
    EXPECT_STREQ(text.data() + 4, "first") << scramble;
    char name[32];
    adv::AdvGetFileOperand(name, ctx_->tables, 1, 0);
    EXPECT_STREQ(name, "BG01") << scramble;
    uint8_t* mem = adv::MemListWord(ctx_->tables.buffer[adv::TableMemList], ctx_->tables.size[adv::TableMemList], 1);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(sys::ByteReader(mem, 4).u32(0), 8u);
    // Released each round, as TearDown does once at the end.
    TevListRelease(ctx_->openDataFiles);
    ctx_->openDataFiles = nullptr;
  }
}

TEST_F(ScriptLoadTest, EachFileFailsWithItsOwnText) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<uint8_t> bytes;  // empty: the file is removed
    const char* text;
  };
  // Each case breaks one file of a freshly written game. The 12-byte script with start 16 points
  // past its end, and the 3-byte Text.dat and 15-byte Point.dat are both shorter than the 16-byte
  // table header.
  const Case cases[] = {
      {"script_missing", "Script.src", {}, "script load error"},
      {"script_shorter_than_header", "Script.src", {'S', 'v', '2', '0', 0, 0, 0, 0, 12}, "script load error"},
      {"script_bad_magic", "Script.src", {'S', 'v', '2', '1', 0, 0, 0, 0, 12, 0, 0, 0}, "script load error"},
      {"script_start_outside", "Script.src", {'S', 'v', '2', '0', 0, 0, 0, 0, 16, 0, 0, 0}, "script load error"},
      {"filelist_missing", "File.dat", {}, "filelist load error"},
      {"textlist_short", "Text.dat", {'$', 0, 0}, "textlist load error"},
      {"tablelist_missing", "Mem.dat", {}, "tablelist load error"},
      {"pointlist_short", "Point.dat", std::vector<uint8_t>(15, 0), "pointlist load error"},
  };
  for (const Case& c : cases) {
    WriteGame(Game, false);
    if (c.bytes.empty())
      fs::remove(folder_ / c.file);
    else
      WriteBytes(c.file, c.bytes);
    DebugOutputCapture capture;
    EXPECT_EQ(Load(), adv::ScriptLoadFailed) << c.name;
    EXPECT_NE(capture.text().find(c.text), std::string::npos) << c.name << "\n" << capture.text();
    // Frees whatever the failed load had installed, so the next case starts empty.
    adv::AdvScriptFilesFree(ctx_);
  }
}

TEST_F(ScriptLoadTest, GraphicTableThroughTheFileLayer) {
  // The head plus one record, with bucket 'C' counting one. Only the bytes after the 16-byte
  // header are scrambled, and the '$' marks that.
  std::vector<uint8_t> file(adv::GraphicTableHeadSize + adv::GraphicRecordSize, 0);
  file[16 + 'C' * 8] = 1;
  file[0] = '$';
  adv::ScrambleBuffer(file.data() + 16, file.size() - 16);
  WriteBytes("graphic.dat", file);
  ASSERT_EQ(adv::AdvGraphicTableLoad(), 1);
  EXPECT_EQ(adv::AdvGraphicTableGet().buckets[uint8_t{'C'}].count, 1);
  // The load leaves one zero byte after the file's bytes.
  EXPECT_EQ(adv::AdvGraphicTableGet().block[file.size()], 0);  // the extra zero byte

  file.resize(adv::GraphicTableHeadSize - 1);
  WriteBytes("graphic.dat", file);
  DebugOutputCapture capture;
  EXPECT_EQ(adv::AdvGraphicTableLoad(), 0);
  EXPECT_EQ(adv::AdvGraphicTableGet().loaded, 0);
  EXPECT_NE(capture.text().find("shorter than its header"), std::string::npos);

  fs::remove(folder_ / "graphic.dat");
  // A missing graphic.dat also makes the load return 0.
  EXPECT_EQ(adv::AdvGraphicTableLoad(), 0);
}

}  // namespace
