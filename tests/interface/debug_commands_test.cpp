// The debug and window commands of group 0x0f: the debug output's own
// conversions, the values it pops in and outside debug mode, debug_break's
// dump, the stack and frame words, access_set_all, and set_window_text's
// title, snapshot and history file.
#include "interface/debug_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/debug_window.h"
#include "core/engine_state.h"
#include "save/save_fixture.h"
#include "script/script_log.h"
#include "sys/text_codec.h"
#include "sys/window.h"

namespace {

// The log observer below is a lambda that captures nothing, so it reaches the fixture's vector
// through this pointer. SetUp points it at lines_, and TearDown removes the observer before
// clearing the pointer.
std::vector<std::string>* s_lines = nullptr;

class DebugCommandTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    std::snprintf(tev::g_system->programFolder, sizeof(tev::g_system->programFolder), "%s", folder_.c_str());
    // The product name shows up again in set_window_text's title "Lumaro - scene", which the title
    // test expects in debug mode.
    std::snprintf(adv::AdvProgramValues().productName, sizeof(adv::AdvProgramValues().productName), "Lumaro");
    tev::DebugStatusWindowCreate();
    // Watch-mode windows keep their lines in memory and write no file.
    for (int32_t key : {0, 10, 16}) ASSERT_EQ(TevDebugWindowCreate(key, ("w" + std::to_string(key)).c_str(), 3), 1);
    s_lines = &lines_;
    // Only command-log lines are kept. debug_break's dump and set_window_text's "set_window_text
    // scene" line are read back from lines_.
    adv::AdvLogObserverSet([](int32_t key, const char* line) {
      if (key == adv::LogKeyCommand) s_lines->push_back(line);
    });
  }
  void TearDown() override {
    // The observer goes first, so no line logged during the rest of the teardown reaches a cleared
    // pointer.
    adv::AdvLogObserverSet(nullptr);
    s_lines = nullptr;
    // One test points mainWindow at the engine's own window, so it is cleared before that window
    // can go away with the fixture.
    tev::g_system->mainWindow = nullptr;
    // Removes the watch windows made in SetUp, so the next test's SetUp can create keys 0, 10 and
    // 16 again from nothing.
    tev::DebugOutputWindowRemoveAll();
    SaveTest::TearDown();
  }
  // The commands read params.debug to decide whether they print, retitle and log.
  void DebugMode(bool on) { tev::g_system->params.debug = on ? 1 : 0; }
  // Returns the row labels of one debug window. A key with no window gives an empty vector rather
  // than a failure.
  std::vector<std::string> Lines(int32_t key) {
    std::vector<std::string> lines;
    if (auto window = tev::DebugOutputWindowGet(key))
      for (const tev::DebugRow& row : window->rows) lines.push_back(row.label);
    return lines;
  }
  // Calls a command with its arguments in push order; its result register.
  int32_t Call(adv::Command command, std::initializer_list<int32_t> args) {
    // Arguments are pushed in the order given, so the last one is on top when the handler pops.
    for (int32_t arg : args) adv::AdvStackPush(ctx_, arg);
    const uint32_t code = adv::CommandCodeOf(command);
    // Register 200 is preset to -12345. A command that writes no result leaves that value, which
    // is how the debug_nop check tells "no result" apart from 0.
    ctx_->resultRegister = 200;
    ctx_->registers[200] = -12345;
    adv::CommandHandler handler = adv::AdvCommandHandlerFind(code);
    EXPECT_NE(handler, nullptr);
    if (handler) handler(ctx_);
    return ctx_->registers[200];
  }
  void Script(const std::string& source) {
    Load(source);
    RunScript();
  }

  std::vector<std::string> lines_;
};

TEST_F(DebugCommandTest, DebugPrintfConvertsByItsOwnRules) {
  DebugMode(true);
  struct Case {
    const char* format;
    std::vector<int32_t> values;  // value 1 first
    const char* line;
  } cases[] = {
      {"a%sb%d", {5}, "ab5"},
      {"%x|%X", {255, -1}, "000000FF|FFFFFFFF"},
      {"[%03d][%5d]", {7, -42}, "[007][  -42]"},
      {"100%% %q%", {}, "100 "},
      {"%d%d%d%d%d%d%d%d|", {1, 2, 3, 4, 5, 6, 7}, "1234567|"},
      {"%12345678901234d", {9}, "%12345678901234d"},
      {"", {1}, ""},
  };
  for (const Case& c : cases) {
    std::string push;
    std::vector<int32_t> values = c.values;
    // debug_printf always takes seven values, so missing ones are filled with 0.
    values.resize(7);
    // Pushes value 7 first and value 1 last, so in the script value 1 sits just before the format.
    // For {5}, the text is "0, 0, 0, 0, 0, 0, 5, ".
    for (int at = 6; at >= 0; --at) push += std::to_string(values[at]) + ", ";
    // Window 16 is cleared so each case is checked against its own line only.
    TevDebugWindowDeleteLog(16);
    Script("debug_printf(" + push + "\"" + c.format + "\")");
    EXPECT_EQ(Lines(16), std::vector<std::string>{c.line}) << c.format;
    // The seven values and the format are all popped, whatever the format used.
    EXPECT_EQ(ctx_->valueStackIndex, 0) << c.format;
  }
}

TEST_F(DebugCommandTest, TextConversionsAndPrintsKeepTheirPercentSigns) {
  DebugMode(true);
  // The six zeros and the text "x%dy" make the seven values. "%t" inserts that text as it stands,
  // so its "%d" stays unexpanded.
  Script(R"(debug_print("50% off")
            debug_printf(0, 0, 0, 0, 0, 0, "x%dy", "[%t]"))");
  EXPECT_EQ(Lines(16), (std::vector<std::string>{"50% off", "[x%dy]"}));
}

TEST_F(DebugCommandTest, OutsideDebugModeTheValuesArePoppedAndNothingPrinted) {
  DebugMode(false);
  // debug mode is off, yet the seven values and both texts must still leave the stack (index back
  // to 0). Window 16 stays empty once debug mode is on again.
  Script(R"(mov r1, 99
            debug_printf(1, 2, 3, 4, 5, 6, 7, "a%d")
            debug_print("x"))");
  EXPECT_EQ(ctx_->valueStackIndex, 0);
  DebugMode(true);
  EXPECT_TRUE(Lines(16).empty());
}

// A text operand shows up to 519 bytes: debug_print's text, debug_printf's
// format and each "%t" text alike.
TEST_F(DebugCommandTest, EachTextShowsItsFirst519Bytes) {
  DebugMode(true);
  std::string text;
  // Builds 700 digits cycling 0 to 9. Each of the three lines is expected to hold only the first
  // 519 of them.
  for (int i = 0; text.size() < 700; ++i) text += std::to_string(i % 10);
  const std::string shown = text.substr(0, 519);
  Script("debug_print(\"" + text + "\")\n"
         "debug_printf(0, 0, 0, 0, 0, 0, 0, \"" + text + "\")\n"
         "debug_printf(0, 0, 0, 0, 0, 0, \"" + text + "\", \"[%t]\")");
  EXPECT_EQ(Lines(16), (std::vector<std::string>{shown, shown, "[" + shown + "]"}));
}

TEST_F(DebugCommandTest, ALineOverItsLimitIsPrintedAsFarAsItGot) {
  DebugMode(true);
  const std::string piece(500, 'a');
  const std::string text = "\"" + piece + "\", ";
  testing_support::DebugOutputCapture capture;
  // Two zeros and five texts of 500 bytes make the seven values. The five "%t" would give 2500
  // bytes, but only four pieces (2000 bytes) fit before the over-size error is logged.
  Script("debug_printf(0, 0, " + text + text + text + text + text + "\"%t%t%t%t%t\")");
  auto lines = Lines(16);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], piece + piece + piece + piece);
  EXPECT_NE(capture.text().find("Error AdvDebugOutputCore szOut over size"), std::string::npos);
}

TEST_F(DebugCommandTest, DebugBreakDumpsTheInterpreterStateInOrder) {
  DebugMode(true);
  ctx_->buttonSystem.dwInvalidTime = 300;
  ctx_->buttonSystem.systemButtons[31].bInit = 1;
  // frameBase 2 is expected back as "ebp : 0x00000002 (2)", and pc 0x40 as the script point.
  ctx_->frameBase = 2;
  ctx_->code.pc = 0x40;
  ASSERT_TRUE(adv::AdvReturnPush(ctx_, adv::ListReturn, 0x1234, adv::ReturnPlain));
  adv::AdvStackPush(ctx_, 7);
  adv::AdvStackPush(ctx_, -1);
  Call(adv::Command::debug_break, {});
  ASSERT_EQ(lines_.size(), 41u);
  const std::vector<std::string> head = {"-- debug_break --", "scrpt point: 0x40", "stack point: 0x2 (2 / MAX 64)",
                                         "ebp : 0x00000002 (2)", "btn dwInvalidTime=300", "btn [0] bInit=0 / bEnable=0"};
  EXPECT_EQ(std::vector<std::string>(lines_.begin(), lines_.begin() + 6), head);
  EXPECT_EQ(lines_[36], "btn [31] bInit=1 / bEnable=0");
  EXPECT_EQ(lines_[37], "stack -- 1[-1 (0xFFFFFFFF)] --");
  EXPECT_EQ(lines_[38], "stack -- 0[7 (0x00000007)] --");
  EXPECT_EQ(lines_[39], "ret stack 00001234 1/1");
  EXPECT_EQ(lines_[40], "-----------------");
}

TEST_F(DebugCommandTest, StackAndFrameWordsAndTheDebugWindowState) {
  DebugMode(true);
  adv::AdvStackPush(ctx_, 1);
  adv::AdvStackPush(ctx_, 2);
  // Call pushes nothing here, so the two values pushed above give 2.
  EXPECT_EQ(Call(adv::Command::get_stack_point, {}), 2);
  // The argument 1 is pushed by Call and popped by the command, which then cuts the stack to one
  // value.
  Call(adv::Command::set_stack_point, {1});
  EXPECT_EQ(ctx_->valueStackIndex, 1);
  EXPECT_EQ(Call(adv::Command::get_stack_point2, {}), 1);
  Call(adv::Command::set_ebp, {77});
  EXPECT_EQ(Call(adv::Command::get_ebp, {}), 77);
  // set_state returns the state it replaces: 0 the first time, then 1 after get_state has seen 1.
  EXPECT_EQ(Call(adv::Command::debug_window_set_state, {1}), 0);
  EXPECT_EQ(Call(adv::Command::debug_window_get_state, {}), 1);
  EXPECT_EQ(Call(adv::Command::debug_window_set_state, {0}), 1);
  EXPECT_EQ(Call(adv::Command::debug_nop, {}), -12345);
}

TEST_F(DebugCommandTest, AccessSetAllMarksEveryFileSeenAndNew) {
  std::vector<uint8_t> bitmap(8, 0);
  // The bitmap is a local vector, so the pointer and length are cleared again before the vector
  // goes out of scope.
  data_->accessBitmap = bitmap.data();
  data_->accessBitmapLength = static_cast<uint32_t>(bitmap.size());
  Script("access_set_all()");
  // Each of the eight bytes must become 0xFF, every bit set.
  for (uint8_t byte : bitmap) EXPECT_EQ(byte, 0xFF);
  data_->accessBitmap = nullptr;
  data_->accessBitmapLength = 0;
}

TEST_F(DebugCommandTest, SetWindowTextNamesTheSceneOnlyInDebugModeButAlwaysSavesTheHistory) {
  ASSERT_TRUE(engine_.StartWindow(64, 48));
  // set_window_text retitles tev::g_system->mainWindow, so that pointer must name the engine's
  // window.
  tev::g_system->mainWindow = engine_.window;
  sys::windowSetTitle(engine_.window, "before");
  ctx_->backlogButtonSettings[2] = 1;  // history jumps on
  ctx_->systemMemory[511] = 9;
  ctx_->skipKeyCapture = 1;
  ctx_->skipKeyCapturedBits = 4;

  DebugMode(false);
  Script("set_window_text(0, \"scene\")");
  EXPECT_EQ(sys::windowTitle(engine_.window), "before");
  // Even outside debug mode, the skip capture and its bits are cleared, and the history file is
  // written.
  EXPECT_EQ(ctx_->skipKeyCapture, 0);
  EXPECT_EQ(ctx_->skipKeyCapturedBits, 0);
  EXPECT_TRUE(std::filesystem::exists(SaveFile("hist0000000a.dat")));

  DebugMode(true);
  Script("set_window_text(0, \"scene\")");
  // Mode 0 puts the product name and " - " before the text, while mode 1 uses the text alone.
  EXPECT_EQ(sys::windowTitle(engine_.window), "Lumaro - scene");
  Script("set_window_text(1, \"scene\")");
  EXPECT_EQ(sys::windowTitle(engine_.window), "scene");
  // rfind with position 0 matches only at the start, so this checks that the last line of window
  // 16 begins with the scene marker.
  EXPECT_EQ(Lines(16).back().rfind("-- scene -- / mem_cnt=", 0), 0u);
  EXPECT_NE(std::find(lines_.begin(), lines_.end(), "set_window_text scene"), lines_.end());
}

// Every command of group 0x0f has a handler of its own.
TEST(DebugCommandTable, EveryDebugCommandIsBound) {
  // Binding null to debug_nop succeeds and leaves there the handler the table gives a command that
  // is not available. That handler is kept to compare against, and the group table is then rebuilt
  // so the real handlers return.
  ASSERT_TRUE(adv::AdvCommandBind(adv::Command::debug_nop, nullptr));
  const adv::CommandHandler notAvailable = adv::AdvCommandHandlerFind(adv::CommandCodeOf(adv::Command::debug_nop));
  adv::AdvCommandGroupTableInit();
  int bound = 0;
  // Codes 0x0f0000 to 0x0f000d are 14 commands, and counting the loop confirms the range covers
  // all of them.
  for (uint32_t code = 0x0f0000; code <= 0x0f000d; ++code) {
    const adv::CommandHandler handler = adv::AdvCommandHandlerFind(code);
    EXPECT_NE(handler, nullptr) << std::hex << code;
    EXPECT_NE(handler, notAvailable) << std::hex << code;
    ++bound;
  }
  EXPECT_EQ(bound, 14);
}

}  // namespace
