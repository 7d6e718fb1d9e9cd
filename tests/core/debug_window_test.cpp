// The debug windows' models, their log files, the placements in
// "setting.ini" and the error log, with the engine state up in debug mode
// and its program folder in a temporary folder of the test's own.
#include "core/debug_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/message_box.h"
#include "sys/profile.h"
#include "sys/text_codec.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/stub_gpu_device.h"

namespace {

using testing_support::ReadText;

// Fixture with the engine state up in debug mode and its program folder pointed at a per-test
// temporary folder, so the log files and setting.ini land where the tests can read them back.
class DebugWindowTest : public EngineStateTest {
 protected:
  // The debug flag is set before any window exists, because outside debug mode the output calls
  // return at once; the report folder must exist before a window writes its log file into it.
  void SetUp() override {
    EngineStateTest::SetUp();
    UseFolder(folder_.string());
    tev::g_system->params.debug = 1;
    std::filesystem::create_directories(folder_ / "_TEV_DEBUG_REPORT_");
    tev::DebugStatusWindowCreate();
  }
  // Output windows go first, then the error log if a test opened one, while the engine state still
  // exists for the base fixture to tear down.
  void TearDown() override {
    tev::DebugOutputWindowRemoveAll();
    if (tev::g_system && tev::g_system->errorLog != sys::InvalidFile) sys::fileClose(tev::g_system->errorLog);
    EngineStateTest::TearDown();
  }
  // snprintf cuts a path longer than programFolder and still ends it with a terminator.
  void UseFolder(const std::string& folder) {
    std::snprintf(tev::g_system->programFolder, sizeof(tev::g_system->programFolder), "%s", folder.c_str());
  }
  // CreateAlways gives each test an empty log.txt; the shared read and write flags let ReadText
  // see the file while the engine holds it open.
  void OpenErrorLog() {
    tev::g_system->errorLog =
        sys::fileOpen((folder_ / "_TEV_DEBUG_REPORT_" / "log.txt").string(), sys::GenericRead | sys::GenericWrite,
                      sys::FileShareRead | sys::FileShareWrite, sys::CreateAlways, 0);
    ASSERT_NE(tev::g_system->errorLog, sys::InvalidFile);
  }
  // Returns a copy of the rows, so each call is a snapshot; a key without a window gives an empty
  // list.
  std::vector<tev::DebugRow> Rows(int32_t key) {
    auto window = tev::DebugOutputWindowGet(key);
    return window ? window->rows : std::vector<tev::DebugRow>{};
  }
  std::string LogFile(const std::string& name) { return ReadText(folder_ / "_TEV_DEBUG_REPORT_" / (name + ".txt")); }

  testing_support::TempFolder folder_{"debug_window"};
};

// State word 1 keeps key 0 printing and drops every other key, both from the rows and from the
// window's log file.
TEST_F(DebugWindowTest, StateBitZeroLeavesOnlyKeyZeroWriting) {
  ASSERT_EQ(TevDebugWindowCreate(0, "system", 1), 1);
  ASSERT_EQ(TevDebugWindowCreate(10, "history", 1), 1);
  ASSERT_EQ(TevDebugWindowSetState(1), 1);
  EXPECT_EQ(TevDebugWindowGetState(), 1);
  EXPECT_EQ(TevDebugPrintf(0, "", "error %d", 7), 1);
  EXPECT_EQ(TevDebugPrintf(10, "", "trace"), 1);
  ASSERT_EQ(Rows(0).size(), 1u);
  EXPECT_EQ(Rows(0)[0].label, "error 7");
  EXPECT_TRUE(Rows(10).empty());
  EXPECT_EQ(LogFile("history"), "");
  // A key no window has: 0, unless state bit 0 stops the line first.
  EXPECT_EQ(TevDebugPrintf(5, "", "x"), 1);
  TevDebugWindowSetState(0);
  // With state 0 nothing stops the line first, so a key no window has returns 0.
  EXPECT_EQ(TevDebugPrintf(5, "", "x"), 0);
}

TEST_F(DebugWindowTest, TheHistoryKeepsItsLastLinesOtherKeysKeepAll) {
  ASSERT_EQ(TevDebugWindowCreate(10, "history", 1), 1);
  ASSERT_EQ(TevDebugWindowCreate(16, "output", 3), 1);  // no file: each log line is a synchronous write
  for (int line = 1; line <= 2001; ++line) {
    TevDebugPrintf(10, "", "line %d", line);
    TevDebugPrintf(16, "", "line %d", line);
  }
  auto history = Rows(10);
  ASSERT_EQ(history.size(), 2000u);
  EXPECT_EQ(history.front().label, "line 2");
  EXPECT_EQ(history.back().label, "line 2001");
  auto output = Rows(16);
  ASSERT_EQ(output.size(), 2001u);
  EXPECT_EQ(output.front().label, "line 1");
  // The log file keeps every line, each ending in CR LF.
  std::string file = LogFile("history");
  EXPECT_EQ(file.substr(0, 8), "line 1\r\n");
  EXPECT_NE(file.find("line 2001\r\n"), std::string::npos);
}

// While hidden the call still returns 1, but the line reaches neither the file nor the rows, which
// hold only the two lines printed while shown.
TEST_F(DebugWindowTest, AHiddenLogWindowWritesNothingUntilShown) {
  ASSERT_EQ(TevDebugWindowCreate(16, "output", 1), 1);
  TevDebugPrintf(16, "", "first");
  ASSERT_TRUE(tev::DebugOutputWindowToggle(16));
  EXPECT_EQ(TevDebugPrintf(16, "", "while hidden"), 1);
  EXPECT_EQ(LogFile("output"), "first\r\n");
  tev::DebugStatusCommand(tev::DebugMenuShowAll);
  TevDebugPrintf(16, "", "shown again");
  EXPECT_EQ(LogFile("output"), "first\r\nshown again\r\n");
  ASSERT_EQ(Rows(16).size(), 2u);
}

// A second create on key 3 returns 0 and changes nothing: name, mode and row stay, no file is made
// for the refused name, and the key list still holds one entry.
TEST_F(DebugWindowTest, AnExistingKeyIsRefusedAndTheWindowStaysAsItWas) {
  ASSERT_EQ(TevDebugWindowCreate(3, "watch", 3), 1);
  TevDebugPrintf(3, "", "kept");
  EXPECT_EQ(TevDebugWindowCreate(3, "other", 1), 0);
  auto window = tev::DebugOutputWindowGet(3);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->name, "watch");
  EXPECT_EQ(window->mode, 3);
  ASSERT_EQ(window->rows.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "_TEV_DEBUG_REPORT_" / "other.txt"));
  EXPECT_EQ(tev::DebugOutputWindowKeys(), std::vector<int32_t>{3});
}

// With debug off every call returns 1, even for key 99 with no window (compare the 0 a missing key
// gives in debug mode), and nothing is stored or logged.
TEST_F(DebugWindowTest, OutsideDebugModeTheOutputCallsReturnAtOnce) {
  ASSERT_EQ(TevDebugWindowCreate(16, "output", 1), 1);
  OpenErrorLog();
  tev::g_system->params.debug = 0;
  EXPECT_EQ(TevDebugPrintf(16, "", "line"), 1);
  EXPECT_EQ(TevDebugPrintf(99, "", "line"), 1);
  EXPECT_EQ(TevBeginUpdate(99), 1);
  EXPECT_EQ(TevErrorLogPrintf("error %d", 1), 1);
  EXPECT_EQ(TevErrorLogPrintfBasic("error %d", 2), 1);
  EXPECT_TRUE(Rows(16).empty());
  EXPECT_EQ(ReadText(folder_ / "_TEV_DEBUG_REPORT_" / "log.txt"), "");
}

// Watch windows (mode 3) show a handed int32 array row by row; an edit is kept as a pending value
// and only the next DebugWindowsFrame writes it into the array.
TEST_F(DebugWindowTest, EditingAWatchRowStoresItsValueInsideTheHandedRowsOnly) {
  ASSERT_EQ(TevDebugWindowCreate(11, "memory", 3), 1);
  int32_t values[8] = {};
  int32_t* array = values;
  EXPECT_EQ(TevDebugSetData(11, &array, 6), 0);
  // A line printed to a watch window adds a row beyond the array's.
  TevDebugPrintf(11, "", "extra");
  ASSERT_TRUE(tev::DebugWatchEditBegin(11, 5));
  tev::DebugWatchEditEnd("42");
  // The game thread, which owns the array, stores the value in its frame.
  EXPECT_EQ(values[5], 0);
  tev::DebugWindowsFrame();
  EXPECT_EQ(values[5], 42);
  auto rows = Rows(11);
  // Six array rows plus the printed line give seven rows.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[5].label, "5");
  EXPECT_EQ(rows[5].value, "42");
  // The extra row is no element: editing it stores nothing.
  ASSERT_TRUE(tev::DebugWatchEditBegin(11, 6));
  tev::DebugWatchEditEnd("99");
  tev::DebugWindowsFrame();
  EXPECT_EQ(values[6], 0);
  EXPECT_EQ(Rows(11)[6].value, "99");
  // The tick shows the array's values, text without digits stores 0.
  values[2] = -17;
  ASSERT_TRUE(tev::DebugWatchEditBegin(11, 1));
  tev::DebugWatchEditEnd("abc");
  tev::DebugWindowsFrame();
  tev::DebugOutputWindowTick(11);
  EXPECT_EQ(Rows(11)[2].value, "-17");
  EXPECT_EQ(values[1], 0);
  // Index 7 is past the last row, so no edit begins.
  EXPECT_FALSE(tev::DebugWatchEditBegin(11, 7));
}

// The 3000-character text overflows the print buffer: one box is shown and the value is cut to
// DebugPrintBufferSize - 1 characters, with the label kept in its own column.
TEST_F(DebugWindowTest, ALineOverTheLimitShowsTheBoxAndIsCut) {
  ASSERT_EQ(TevDebugWindowCreate(16, "output", 2), 1);
  testing_support::MessageBoxAnswerer answerer(sys::IdOk);
  std::string text(3000, 'x');
  EXPECT_EQ(TevDebugPrintf(16, "label", "%s", text.c_str()), 1);
  auto boxes = answerer.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "print string count over");
  auto rows = Rows(16);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "label");
  EXPECT_EQ(rows[0].value, std::string(tev::DebugPrintBufferSize - 1, 'x'));
  // 2048 characters show no box.
  TevDebugPrintf(16, "", "%s", std::string(2048, 'y').c_str());
  EXPECT_EQ(answerer.boxes().size(), 1u);
}

// With no error log open the call returns 0 and writes nothing.
TEST_F(DebugWindowTest, TheErrorLogWritesWholeLinesEndingInCrLf) {
  EXPECT_EQ(TevErrorLogPrintf("no log"), 0);
  OpenErrorLog();
  const int32_t blocks = TevGetAllocCount();
  std::string longText(5000, 'z');
  EXPECT_EQ(TevErrorLogPrintf("a %d", 1), 1);
  EXPECT_EQ(TevErrorLogPrintf("%s", longText.c_str()), 1);
  EXPECT_EQ(TevErrorLogPrintfBasic("%s", longText.c_str()), 1);
  sys::setLastError(sys::ErrorFileNotFound);
  testing_support::DebugOutputCapture capture;
  EXPECT_EQ(TevErrorLogPuts(), 1);
  // TevErrorLogPrintf writes the whole 5000 characters, the Basic variant keeps only the first
  // 1043, and TevErrorLogPuts adds the text for the last system error.
  std::string expected = "a 1\r\n" + longText + "\r\n" + std::string(1043, 'z') + "\r\n" +
                         "The system cannot find the file specified.\r\n";
  EXPECT_EQ(ReadText(folder_ / "_TEV_DEBUG_REPORT_" / "log.txt"), expected);
  EXPECT_NE(capture.text().find("The system cannot find the file specified."), std::string::npos);
  // The formatting blocks went back.
  EXPECT_EQ(TevGetAllocCount(), blocks);
}

// Placements and shown flags are written to setting.ini, every window is destroyed, and the same
// keys created again read them back.
TEST_F(DebugWindowTest, PlacementsAndViewSurviveARestart) {
  ASSERT_EQ(TevDebugWindowCreate(16, "output", 1), 1);
  ASSERT_EQ(TevDebugWindowCreate(11, "memory", 3), 1);
  tev::DebugOutputWindowPlace(16, {10, 20, 300, 400});
  tev::DebugStatusWindowPlace({5, 6, 70, 80});
  tev::DebugOutputWindowToggle(11);
  tev::DebugWindowSaveSettings();
  tev::DebugOutputWindowRemoveAll();
  tev::DebugStatusWindowDestroy();
  std::string settings = (folder_ / "setting.ini").string();
  // The status window's placement goes under the DebugWindow section; its width of 70 is checked
  // directly.
  EXPECT_EQ(sys::profileReadInt(settings, "DebugWindow", "w", -1), 70);

  tev::DebugStatusWindowCreate();
  ASSERT_EQ(TevDebugWindowCreate(16, "output", 1), 1);
  ASSERT_EQ(TevDebugWindowCreate(11, "memory", 3), 1);
  auto output = tev::DebugOutputWindowGet(16);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->shown, 1);
  EXPECT_EQ(output->placement.x, 10);
  EXPECT_EQ(output->placement.h, 400);
  // Window 11 was toggled hidden before the save, so it comes back hidden.
  EXPECT_EQ(tev::DebugOutputWindowGet(11)->shown, 0);
  EXPECT_EQ(tev::g_system->debugWindows.statusPlacement.y, 6);
  // Unknown windows take the defaults.
  ASSERT_EQ(TevDebugWindowCreate(12, "new", 2), 1);
  auto fresh = tev::DebugOutputWindowGet(12);
  EXPECT_EQ(fresh->placement.w, 100);
  EXPECT_EQ(fresh->shown, 1);
}

// The failed atomic write leaves the old file byte for byte and is reported in the debug output by
// the file's name.
TEST_F(DebugWindowTest, ASettingsFileThatCannotBeWrittenStaysWholeAndIsReported) {
  std::string settings = (folder_ / "setting.ini").string();
  ASSERT_TRUE(testing_support::WriteFile(settings, "[DebugWindow]\r\nx=1\r\n"));
  ASSERT_EQ(TevDebugWindowCreate(16, "output", 1), 1);
  testing_support::DebugOutputCapture capture;
  sys::failNextAtomicWrite(4);
  tev::DebugWindowSaveSettings();
  EXPECT_EQ(ReadText(settings), "[DebugWindow]\r\nx=1\r\n");
  EXPECT_NE(capture.text().find("setting.ini"), std::string::npos);
}

// Each '.', '/', '\' and ':' becomes '_', so "../../evil" turns into six underscores and "evil",
// and an empty name becomes "_".
TEST_F(DebugWindowTest, ALogFileNameStaysInsideTheReportFolder) {
  struct Case {
    std::string name;
    std::string file;
  } cases[] = {
      {"output", "output"},
      {"../../evil", "______evil"},
      {"a/b\\c:d", "a_b_c_d"},
      {"", "_"},
      // A double-byte character whose second byte is a backslash stays whole.
      {"\x83\x5C" "x", "\x83\x5C" "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(tev::DebugLogFileName(c.name), c.file) << c.name;
  ASSERT_EQ(TevDebugWindowCreate(20, "../escape", 1), 1);
  TevDebugPrintf(20, "", "inside");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "escape.txt"));
  // "../escape" becomes "___escape" inside the report folder; nothing is written beside it.
  EXPECT_EQ(LogFile("___escape"), "inside\r\n");
}

// Only an existing key can pause updates; TevEndUpdate puts the paused key back to -1.
TEST_F(DebugWindowTest, DeletingWindowsAndLinesAndTheUpdatePause) {
  ASSERT_EQ(TevDebugWindowCreate(16, "output", 1), 1);
  const int32_t blocks = TevGetAllocCount();
  TevDebugPrintf(16, "", "line");
  EXPECT_EQ(TevBeginUpdate(16), 1);
  EXPECT_EQ(tev::g_system->debugWindows.updatePausedKey, 16);
  EXPECT_EQ(TevBeginUpdate(17), 0);
  EXPECT_EQ(TevEndUpdate(), 1);
  EXPECT_EQ(tev::g_system->debugWindows.updatePausedKey, -1);
  EXPECT_EQ(TevDebugWindowDeleteLog(16), 1);
  EXPECT_TRUE(Rows(16).empty());
  EXPECT_EQ(TevDebugWindowDeleteLog(17), 0);
  EXPECT_EQ(TevDebugWindowDelete(16), 1);
  // The count is taken before the line is printed; after the delete it is one below that, so the
  // window's own counted block went back.
  EXPECT_EQ(TevGetAllocCount(), blocks - 1);
  EXPECT_EQ(TevDebugWindowDelete(16), 0);
  EXPECT_EQ(TevDebugPrintf(16, "", "gone"), 0);
  // Without a status window the state word reads 0 and cannot be set.
  tev::DebugStatusWindowDestroy();
  // Destroying the status window makes both state calls answer 0.
  EXPECT_EQ(TevDebugWindowSetState(1), 0);
  EXPECT_EQ(TevDebugWindowGetState(), 0);
}

// The status rows are filled from the registered pointers and flags; values[5] is "-" while no GPU
// renderer is set.
TEST_F(DebugWindowTest, TheStatusRowsShowTheEngineNumbers) {
  int32_t ebp = 12;
  int32_t esp = 34;
  TevDebugSetEBP(&ebp);
  TevDebugSetESP(&esp);
  TevDebugSetRegistryCount(static_cast<int32_t>(0xFFFE0005u));
  TevDebugSetSaveThumbnail(1);
  tev::g_system->input.keyCurrent = 0x80000001u;
  tev::DebugStatusRefresh();
  const auto& values = tev::g_system->debugWindows.statusValues;
  EXPECT_EQ(std::string(tev::DebugStatusLabel(7)), "reg_cnt");
  // keyCurrent 0x80000001 is shown as 32 binary digits, highest bit first.
  EXPECT_EQ(values[1], "10000000000000000000000000000001");
  EXPECT_EQ(values[5], "-");
  // 0xFFFE0005 splits into its low half 5 and its high half read as signed, 0xFFFE giving -2.
  EXPECT_EQ(values[7], "5 / -2");
  EXPECT_EQ(values[8], "12 / 34");
  EXPECT_EQ(values[9], sys::cp932("●●●"));

  // Under the GPU renderer the VRAM row gives its available texture memory
  // in MiB.
  testing_support::StubGpuDevice gpu(TevDeviceLimits{4096, 4096, 0, 0, (uint64_t{3000} << 20) + 7});
  tev::g_system->direct3dRenderer = &gpu;
  tev::DebugStatusRefresh();
  tev::g_system->direct3dRenderer = nullptr;
  // 3000 MiB plus 7 bytes shows as "3000 M": the bytes below a whole MiB are dropped.
  EXPECT_EQ(tev::g_system->debugWindows.statusValues[5], "3000 M");
}

// The status timer runs on the UI thread, which must not read what the game
// thread owns: it only asks, and the game thread's next frame refreshes the
// status rows, and every fifth time the watch rows.
TEST_F(DebugWindowTest, TheTimerAsksAndTheGameThreadsFrameRefreshes) {
  // The watch array is read once by the tick, so row 0 shows 7 before values[0] changes to 70.
  ASSERT_EQ(TevDebugWindowCreate(11, "memory", 3), 1);
  int32_t values[2] = {7, 8};
  int32_t* array = values;
  TevDebugSetData(11, &array, 2);
  tev::DebugOutputWindowTick(11);
  values[0] = 70;
  tev::g_system->input.keyCurrent = 5;
  const auto& status = tev::g_system->debugWindows.statusValues;
  tev::DebugWindowsFrame();
  EXPECT_EQ(status[1], "") << "no refresh without the timer";
  tev::DebugWindowTimerTick();
  EXPECT_EQ(status[1], "") << "the timer itself reads nothing";
  tev::DebugWindowsFrame();
  // keyCurrent 5 shows as binary 101 on the first refresh after the timer asked.
  EXPECT_EQ(status[1], "00000000000000000000000000000101");
  // Refreshes 2 to 5 each still see the old watch value; the fifth refresh rereads the array and
  // row 0 shows 70.
  for (int refresh = 2; refresh <= 5; ++refresh) {
    EXPECT_EQ(Rows(11)[0].value, "7") << "refresh " << refresh;
    tev::DebugWindowTimerTick();
    tev::DebugWindowsFrame();
  }
  EXPECT_EQ(Rows(11)[0].value, "70");
}

// The sound-effect dump reads 16 ints per slot, so slots[16] is slot 1's first value; each music
// record is 23 ints, so records[23] is record 1's first.
TEST_F(DebugWindowTest, TheChannelDumpsFillTheirRows) {
  ASSERT_EQ(TevDebugWindowCreate(14, "se", 3), 1);
  ASSERT_EQ(TevDebugWindowCreate(15, "bgm", 3), 1);
  int32_t slots[16 * 16] = {};
  slots[16] = 0x1234;
  int32_t* se = slots;
  TevDebugSetData(14, &se, 16);
  int32_t records[2 * 23] = {};
  records[23] = 0xAB;
  int32_t* bgm = records;
  TevDebugSetData(15, &bgm, 2);
  tev::DebugOutputWindowTick(14);
  tev::DebugOutputWindowTick(15);
  auto seRows = Rows(14);
  ASSERT_GE(seRows.size(), 16u);
  // The channel value is printed as eight hex digits after "&H".
  EXPECT_EQ(seRows[1].value, "se(1) ch=&H00001234");
  auto bgmRows = Rows(15);
  ASSERT_GE(bgmRows.size(), 2u);
  EXPECT_EQ(bgmRows[1].value, "bgm(1) ch=&H000000AB");
  // The music dump is never edited.
  EXPECT_FALSE(tev::DebugWatchEditBegin(15, 0));
}

}  // namespace
