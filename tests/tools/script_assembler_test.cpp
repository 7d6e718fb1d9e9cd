// The script assembler and disassembler.
#include "script_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "format/command_table.h"
#include "format/script_image.h"
#include "support/files.h"
#include "support/process.h"
#include "sys/byte_stream.h"
#include "sys/text_codec.h"

namespace {

using scriptasm::Assemble;
using scriptasm::AssembleResult;
using scriptasm::GameFiles;

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

const std::string SamplePath = std::string(TEV_SOURCE_DIR) + "/tests/tools/fixtures/sample.asm";

// The code words after the 12-byte header.
std::vector<uint32_t> CodeWords(const GameFiles& files) {
  std::vector<uint32_t> words;
  for (size_t at = adv::LabelBase; at + 4 <= files.script.size(); at += 4)
    words.push_back(sys::ByteReader(files.script).u32(at));
  return words;
}

// A source and what assembling it gives: "" for a source that assembles,
// else a part of its errors.
struct SourceCase {
  const char* source;
  const char* message;
};

void ExpectAssembly(const SourceCase& c) {
  AssembleResult result = Assemble(c.source);
  if (*c.message == '\0') {
    EXPECT_TRUE(result.ok) << c.source << "\n" << result.errors;
    return;
  }
  EXPECT_FALSE(result.ok) << c.source;
  EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.source << "\n" << result.errors;
}

TEST(Assembler, DisassemblyAssemblesToTheSameFiles) {
  std::string source = ReadText(SamplePath);
  for (bool scramble : {false, true}) {
    scriptasm::AssembleOptions options;
    options.scramble = scramble;
    AssembleResult first = Assemble(source, options);
    ASSERT_TRUE(first.ok) << first.errors;
    std::string text = scriptasm::Disassemble(first.files);
    AssembleResult second = Assemble(text, {}, "disassembly");
    ASSERT_TRUE(second.ok) << second.errors << text;
    EXPECT_EQ(second.files.script, first.files.script) << text;
    for (int i = 0; i < adv::TableFileCount; ++i)
      EXPECT_EQ(second.files.tables[i], first.files.tables[i]) << adv::TableFileNames[i] << "\n" << text;
  }
}

TEST(Assembler, BuildTimeAssemblyMatches) {
  GameFiles built;
  std::string error;
  ASSERT_TRUE(scriptasm::ReadGameFiles(std::string(TEV_BUILD_DIR) + "/tests/fixtures/sample", &built, &error))
      << error;
  AssembleResult memory = Assemble(ReadText(SamplePath));
  ASSERT_TRUE(memory.ok) << memory.errors;
  EXPECT_EQ(built.script, memory.files.script);
  for (int i = 0; i < adv::TableFileCount; ++i) EXPECT_EQ(built.tables[i], memory.files.tables[i]);
}

TEST(Assembler, HeaderAndLabels) {
  AssembleResult result = Assemble(".stamp 77\n.start go\n nop\ngo:\n nop\nlast:\n");
  ASSERT_TRUE(result.ok) << result.errors;
  const std::vector<uint8_t>& script = result.files.script;
  EXPECT_EQ(std::string(script.begin(), script.begin() + 4), "Sv20");
  EXPECT_EQ(sys::ByteReader(script).u32(4), 77u);
  EXPECT_EQ(sys::ByteReader(script).u32(8), adv::LabelBase + 4);
  const std::vector<uint8_t>& point = result.files.tables[adv::TablePointList];
  uint32_t offset = 0;
  ASSERT_TRUE(adv::PointListLabel(point.data(), point.size(), 1, &offset));
  EXPECT_EQ(offset, 4u);
  ASSERT_TRUE(adv::PointListLabel(point.data(), point.size(), 2, &offset));
  EXPECT_EQ(offset, 8u);
  EXPECT_EQ(point.size(), 16u + 8u);
}

TEST(Assembler, OperandEncoding) {
  struct Case {
    const char* source;
    std::vector<uint32_t> words;
  };
  const Case cases[] = {
      {"mov r1, 5", {0x010001, 0x40000001, 5}},
      {"add user[r2], sys[r3]", {0x010002, 0x10000002, 0x20000003}},
      {"sub stack[63], local[7]", {0x010003, 0x3000003F, 0x80000007}},
      {"mov temp[r4], temp[r4 + 4095]", {0x010001, 0x50000004, 0x5FFF0004}},
      {".mem 0, 0\n mov mem[r5 + 1], memi[r6]", {0x010001, 0x60010005, 0x70000006}},
      {"mov framebase, -1", {0x010001, 0x90000000, 0xFFFFFFFF}},
      {"mov r1, -0x60000000", {0x010001, 0x40000001, 0xA0000000}},
      {"mov r1, raw(0x12345678)", {0x010001, 0x40000001, 0x12345678}},
      // Constants that are not immediates come from Mem.dat through r254.
      {".mem 9\n mov r1, 0x60000000", {0x010001, 0x40000001, 0x600100FE}},
      {"mov r1, str(2)", {0x010001, 0x40000001, 0x600000FE}},
      {"push empty", {0x01001F, 0x0FFFFFFF}},
      {"jz 3, r1", {0x01000A, 3, 0x40000001}},
      {"not r7\n neg 300", {0x010014, 7, 0x01001D, 300}},
      {"call text, r2", {0x010017, 0x020002, 2}},
      {"wait(0, 5)", {0x01001F, 0, 0x01001F, 5, 0x010017, 0x070000, 0}},
      {"random(1, r2) -> r9", {0x01001F, 1, 0x01001F, 0x40000002, 0x010017, 0x140000, 9}},
      {"op_nop\n nop\n ret\n gosub 0", {0x010016, 0x010016, 0x010018, 0x01000B, 0}},
  };
  for (const Case& c : cases) {
    AssembleResult result = Assemble(c.source);
    ASSERT_TRUE(result.ok) << c.source << "\n" << result.errors;
    EXPECT_EQ(CodeWords(result.files), c.words) << c.source;
  }
}

TEST(Assembler, TablesHoldTextsFilesAndWords) {
  AssembleResult result =
      Assemble(".file \"b\"\n.file \"A\"\n push file(\"b\")\n push \"x\"\n .text 9 \"y\"\n push \"z\"\n .mem 7");
  ASSERT_TRUE(result.ok) << result.errors;
  const std::vector<uint8_t>& fileList = result.files.tables[adv::TableFileList];
  // Record 0 is all zeros, so the names are records 1 and 2.
  ASSERT_EQ(fileList.size(), 16u + 96u);
  EXPECT_EQ(sys::ByteReader(fileList).u32(12), 3u);
  EXPECT_EQ(std::vector<uint8_t>(fileList.begin() + 16, fileList.begin() + 48), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fileList.data() + 48)), "A");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fileList.data() + 80)), "B");
  const std::vector<uint8_t>& textList = result.files.tables[adv::TableTextList];
  // Records: {0, "x"} at 16, {9, "y"} at 22, {10, "z"} at 28; count = highest id + 1.
  EXPECT_EQ(sys::ByteReader(textList).u32(12), 11u);
  EXPECT_EQ(sys::ByteReader(textList).u32(22), 9u);
  EXPECT_EQ(sys::ByteReader(textList).u32(28), 10u);
  EXPECT_EQ(textList.size(), 34u);
  std::vector<uint32_t> words = CodeWords(result.files);
  EXPECT_EQ(words[1], 2u);   // file("b") is record 2
  EXPECT_EQ(words[3], 16u);  // "x" at offset 16
  EXPECT_EQ(words[5], 28u);
  const std::vector<uint8_t>& memList = result.files.tables[adv::TableMemList];
  EXPECT_EQ(memList.size(), 20u);
  EXPECT_EQ(sys::ByteReader(memList).u32(16), 7u);
}

TEST(Assembler, ReportsErrorsWithLineNumbers) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"nop\n frobnicate r1", "<source>:2: unknown instruction 'frobnicate'"},
      {"jmp nowhere", "<source>:1: unknown name 'nowhere'"},
      {"a:\na:", "<source>:2: 'a' is defined twice"},
      {"no_such_command(1)", "unknown command 'no_such_command'"},
      {"op_mov(1)", "is a core instruction, not a command"},
      {"push \"\xF0\x9F\x98\x80\"", "outside code page 932"},
      {"push \"abc", "unterminated string"},
      {"mov r1", "expected ','"},
      {"mov r1, 5 6", "unexpected '6'"},
      {"push file(\"" "abcdefghijabcdefghijabcdefghijabc" "\")", "1 to 32 bytes"},
      {"push str(16)", "string register number"},
      {"mov temp[r1 + 4096], 1", "offset outside 0 to 4095"},
      {".bogus", "unknown directive .bogus"},
      {"push \"\\x00\"", "bad \\x escape"},
  };
  for (const Case& c : cases) {
    AssembleResult result = Assemble(c.source);
    EXPECT_FALSE(result.ok) << c.source;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.source << "\n" << result.errors;
  }
}

// A command called by name is checked against the command table: the number
// of its arguments, what each one is, and the names it uses.
TEST(Assembler, CallsAreCheckedAgainstTheCommandTable) {
  const SourceCase cases[] = {
      {"nop\n text_wa()", "<source>:2: text_wa(text:text, name:text, voice:file) takes 3 arguments, 0 given"},
      {"wait(5)", "wait(skippable, duration) takes 2 arguments, 1 given"},
      {"text_show(1, 2)", "takes 1 argument, 2 given"},
      {"txet_wa(\"a\", \"b\", empty)", "unknown command 'txet_wa' (did you mean text_wa"},
      {"sp_set(2, 10, 0, \"BG\")", "sp_set argument 4 (name) takes a file name: write file(\"...\")"},
      // Arguments in another order: the message gives the call's order.
      {"sp_set_ex(file(\"BG\"), 0, 0, 0, 0)",
       "<source>:1: sp_set_ex argument 1 (z) takes a number, not a file name (sp_set_ex(z, y, x, layer, name:file))\n"},
      {".equ BACK \"BG\"\n sp_set(2, 10, 0, BACK)", "<source>:2: sp_set argument 4 (name) takes a file name"},
      {"text(0, file(\"X\"), \"Mira\", empty)", "text argument 2 (text) takes a text"},
      {"text(0, \"hello\", \"Mira\", \"VOICE\")", "text argument 4 (voice) takes a file name"},
      {"wait(0, \"five\")", "wait argument 2 (duration) takes a number, not a text"},
      {"strcat(\"tail\", \"head\")", "strcat argument 2 (dest) takes a string register"},
      {"btn_set(0, 0, 0, \"menu\", file(\"B\"), 0, 0)", "btn_set argument 4 (click_label) takes a label"},
      {"btn_set(0, 0, 0, on_clik, file(\"B\"), 0, 0)\non_click:",
       "btn_set argument 4 (click_label): unknown label 'on_clik' (did you mean on_click?)"},
      {"main:\n jmp mian", "<source>:2: unknown name 'mian' (did you mean main?)"},
      // What a command reads at run time is not known before: registers and
      // memory pass; so do labels defined further down, string registers for
      // texts and names, the empty values and numbers for labels.
      {"btn_set(0, 0, 0, later, file(\"B\"), 0, 0)\nlater:", ""},
      {"text(r1, str(2), user[r3], nofile)\n text_wa(empty, \"Mira\", str(4))", ""},
      {".equ BACK file(\"BG\")\n.equ LAYER 3\n sp_set(2, 10, LAYER, BACK)", ""},
      {"strcat(\"tail\", r7)\n strcat(str(1), str(2))\n select_item(0, 0, 0, 0, 0, \"yes\")", ""},
      {"debug_printf(\"a\", file(\"b\"), str(1), 4, 5, 6, 7, \"%s %s %s\")", ""},
      // The raw form is not checked: it is how a test makes a wrong call.
      {"call text_wa, r0", ""},
  };
  for (const SourceCase& c : cases) ExpectAssembly(c);
}

// What the game cannot run is refused at its line: a register beyond the
// game's r0 to r254, a write to r254 (the assembler reads constants through
// it), and a constant outside the numbers a command takes for a channel, an
// entry, a kind, a group or a slot. Registers and memory, whose values are
// known only when the game runs, and raw operand words pass.
TEST(Assembler, RefusesRegistersAndConstantsTheGameRefuses) {
  const SourceCase cases[] = {
      {"mov r300, 7", "<source>:1: there is no register r300: the game's registers are r0 to r254, and a script has "
                      "r0 to r253"},
      {"nop\n add r1, user[r255]", "<source>:2: there is no register r255"},
      {"mov r1, temp[r70000 + 1]", "<source>:1: there is no register r70000"},
      {"random(0, 9) -> r999", "<source>:1: there is no register r999"},
      {"not r400", "<source>:1: there is no register r400"},
      {"mov r254, 1", "<source>:1: r254 is the assembler's zero register (constants are read through it) and must "
                      "stay 0: a script has r0 to r253"},
      {"pop r254", "<source>:1: r254 is the assembler's zero register"},
      {"neg r254", "<source>:1: r254 is the assembler's zero register"},
      {"random(0, 9) -> r254", "<source>:1: r254 is the assembler's zero register"},
      {"set_voice_info(1, 100, empty, 64)",
       "<source>:1: set_voice_info argument 4 (entry) is 64: voice entries are 0 to 63, or -1 (the entry of every "
       "voice no other entry covers)"},
      {".equ OTHERS 64\n voice_enable(1, 1, OTHERS)", "<source>:2: voice_enable argument 3 (entry) is 64"},
      {"set_voice_ex_volume(0, 50, -2)", "<source>:1: set_voice_ex_volume argument 3 (entry) is -2"},
      {"voice_play(0, 0, file(\"V\"), 9)",
       "<source>:1: voice_play argument 4 (ch) is 9: voice channels are 0 to 8, or -1 (the first free of 0 to 7)"},
      {"voice_wait(0xFFFFFFFE)", "<source>:1: voice_wait argument 1 (ch) is -2"},
      {"bgv_play(0, 1, file(\"A\"), 8)", "<source>:1: bgv_play argument 4 (ch) is 8: background-voice channels are 0 "
                                        "to 7, or -1 (the first free one)"},
      {"set_bgv_auto_volume(\"V\", -1)", "<source>:1: set_bgv_auto_volume argument 2 (ch) is -1: background-voice "
                                        "channels are 0 to 7\n"},
      {"se_play_ex(0, 0, 0, file(\"S\"), 16)",
       "<source>:1: se_play_ex argument 5 (ch) is 16: sound-effect channels are 0 to 15, or -1 (a free one)"},
      {"se_play_ex(3, 0, 0, file(\"S\"), -1)", "<source>:1: se_play_ex argument 1 (kind) is 3: sound-effect kinds "
                                              "are 0 to 2"},
      {"se_wait(-1)", "<source>:1: se_wait argument 1 (ch) is -1: sound-effect channels are 0 to 15\n"},
      {"set_se_info(1, 30, \"CLI\", 4)", "<source>:1: set_se_info argument 4 (index) is 4: sound-effect entries are 0 "
                                        "to 3"},
      {"bgm_play(0, 0, 0, 0, 1, file(\"B\"), 2)", "<source>:1: bgm_play argument 7 (ch) is 2: music channels are 0 "
                                                 "to 1, or -1"},
      {"bgm_load(0, 0, 0, file(\"B\"), -1)", "<source>:1: bgm_load argument 5 (ch) is -1: music channels are 0 to "
                                            "1\n"},
      {"btn_init(empty, empty, 16)", "<source>:1: btn_init argument 3 (g) is 16: button groups are 0 to 15"},
      {"btn_set(0, 0, 0, 0, file(\"B\"), 128, 0)", "<source>:1: btn_set argument 6 (b) is 128: buttons are 0 to "
                                                  "127"},
      {"btn_link(128, 0, 0)", "<source>:1: btn_link argument 1 (b2) is 128"},
      {"system_btn_set(0, 0, 32)", "<source>:1: system_btn_set argument 3 (slot) is 32: system-button slots are 0 "
                                   "to 31"},
      {"system_btn_release(-1)", "<source>:1: system_btn_release argument 1 (slot) is -1: system-button slots are 0 "
                                 "to 31, or 0xFFFF (all of them)"},
      // The ends of each range and the extra values pass; so do registers,
      // memory and raw words, and numbers the game takes as they come.
      {"mov r253, 1\n mov r1, r254\n mov r2, user[r253]\n random(0, 9) -> r253", ""},
      {"set_voice_info(1, 100, \"MIRA\", 0)\n set_voice_info(1, 100, \"KAI\", 63)\n"
       " set_voice_info(1, 100, empty, -1)", ""},
      {"voice_play(0, 0, file(\"V\"), 8)\n voice_play(0, 0, file(\"V\"), -1)\n voice_stop(0, -1)", ""},
      {"bgv_play(0, 1, file(\"A\"), 7)\n bgv_stop(0, -1)", ""},
      {"se_play_ex(2, 0, 0, file(\"S\"), 15)\n se_stop(0, -1)\n set_se_info(1, 30, \"CLI\", 3)", ""},
      {"bgm_play(0, 0, 0, 0, 1, file(\"B\"), 1)\n bgm_play(0, 0, 0, 0, 1, file(\"B\"), -1)\n bgm_stop(0, -1)", ""},
      {"btn_init(empty, empty, 15)\n btn_release(-1, 15)\n btn_set_child(0, 0, 127, -1, 0)", ""},
      {"system_btn_set(0, 0, 31)\n system_btn_release(0xFFFF)\n system_btn_enable(1, 0xFFFF)", ""},
      {".equ ENTRY -1\n set_voice_info(1, 100, empty, ENTRY)\n set_voice_info(1, 100, empty, r5)", ""},
      {"set_voice_info(1, 100, empty, user[r1])\n voice_play(0, 0, file(\"V\"), raw(9))", ""},
      {"sp_set_ex(0, 0, 0, 500, file(\"BG\"))\n wait(0, -1)\n set_voice_info(1, 250, empty, 0)", ""},
  };
  for (const SourceCase& c : cases) ExpectAssembly(c);
}

// A picture, sound, movie or animation named with its extension is looked
// for with one more (the game adds its own): a warning at its line names the
// name to write. Names taken as they are (movie_play cuts an extension off,
// INI and data files) and names without an extension give none.
TEST(Assembler, AFileNamedWithItsExtensionWarns) {
  struct Case {
    const char* source;
    const char* warning;  // "" for none
  };
  const Case cases[] = {
      {"nop\n bgm_play(0, 0, 0, 250, 5, file(\"BGM01.ogg\"), -1)",
       "<source>:2: warning: bgm_play argument 6 (name): file(\"BGM01.ogg\") names its extension, which the game adds "
       "itself: it would look for names such as \"BGM01.OGG.ogg\". Write file(\"BGM01\")\n"},
      {"se_play_ex(0, 0, 0, file(\"bell.Wav\"), -1)", "<source>:1: warning: se_play_ex argument 4 (name): "
                                                      "file(\"bell.Wav\") names its extension"},
      {".equ BACK file(\"BG.png\")\n sp_set_ex(0, 0, 0, 0, BACK)", "<source>:2: warning: sp_set_ex argument 5 "
                                                                  "(name): file(\"BG.png\")"},
      {"text(0, \"Hello.\", \"Mira\", file(\"MIRA001.OGG\"))", "Write file(\"MIRA001\")"},
      {"msp_set(0, 0, 1, 0, 0, 0, 3, file(\"LOOP.mpg\"))", "<source>:1: warning: msp_set argument 8"},
      {"movie_play(1, file(\"OPENING.mpg\"))", ""},
      {"write_private_profile_int(file(\"DEBUG.INI\"), 1, \"r5\", \"debug\")", ""},
      {"bgm_play(0, 0, 0, 250, 5, file(\"BGM01\"), -1)\n .file \"X.ogg\"", ""},
  };
  for (const Case& c : cases) {
    AssembleResult result = Assemble(c.source);
    ASSERT_TRUE(result.ok) << c.source << "\n" << result.errors;
    if (*c.warning == '\0')
      EXPECT_EQ(result.warnings, "") << c.source;
    else
      EXPECT_NE(result.warnings.find(c.warning), std::string::npos) << c.source << "\n" << result.warnings;
  }
}

// Each warning quotes the name as its own line writes it, whatever spelling
// of the same name came first.
TEST(Assembler, AnExtensionWarningQuotesItsOwnLine) {
  AssembleResult result = Assemble(
      "se_play_ex(0, 0, 0, file(\"click.ogg\"), -1)\n"
      " se_play_ex(0, 0, 0, file(\"CLICK.OGG\"), -1)\n"
      " .equ CLICK file(\"Click.Ogg\")\n"
      " se_play_ex(0, 0, 0, CLICK, -1)\n");
  ASSERT_TRUE(result.ok) << result.errors;
  const std::string tail = " names its extension, which the game adds itself: it would look for names such as "
                           "\"CLICK.OGG.ogg\". Write file(";
  EXPECT_EQ(result.warnings,
            "<source>:1: warning: se_play_ex argument 4 (name): file(\"click.ogg\")" + tail + "\"click\")\n" +
                "<source>:2: warning: se_play_ex argument 4 (name): file(\"CLICK.OGG\")" + tail + "\"CLICK\")\n" +
                "<source>:4: warning: se_play_ex argument 4 (name): file(\"Click.Ogg\")" + tail + "\"Click\")\n");
}

// Every error of a source comes in one run, in line order: syntax errors,
// unknown names of instructions, directives and calls, and refused
// constants. Operands in the wrong order name what the instruction takes
// there, in its order.
TEST(Assembler, ErrorsOfEveryKindComeInOneRunAndNameTheOperandsInOrder) {
  AssembleResult all = Assemble(
      ".start begin\n"
      "main:\n"
      "  mov r1, 5 6\n"
      "  jmp nowhere\n"
      "  btn_set(0, 0, 0, on_clik, file(\"B\"), 0, 0)\n"
      "  txet(1)\n"
      "  jz later, r1\n"
      "  set_voice_info(1, 100, empty, 64)\n"
      "  .mem missing\n"
      "on_click:\n",
      {}, "game.asm");
  EXPECT_FALSE(all.ok);
  EXPECT_EQ(all.errors,
            "game.asm:1: unknown name 'begin'\n"
            "game.asm:3: unexpected '6' at the end of the line\n"
            "game.asm:4: unknown name 'nowhere'\n"
            "game.asm:5: btn_set argument 4 (click_label): unknown label 'on_clik' (did you mean on_click?)\n"
            "game.asm:6: unknown command 'txet' (did you mean text?)\n"
            "game.asm:7: unknown name 'later'\n"
            "game.asm:8: set_voice_info argument 4 (entry) is 64: voice entries are 0 to 63, or -1 (the entry of "
            "every voice no other entry covers)\n"
            "game.asm:9: unknown name 'missing'\n");

  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"main:\n jz r3, main", "<source>:2: jz label, value: operand 1 is the label, not the register r3\n"},
      {"main:\n op_jz r3, main", "<source>:2: op_jz label, value: operand 1 is the label, not the register r3\n"},
      {"call r3, r1", "<source>:1: call command, register: operand 1 is the command, not the register r3\n"},
      {"main:\n jz main", "<source>:2: expected ',': jz label, value takes 2 operands\n"},
      {"jz", "<source>:1: jz label, value takes 2 operands, 0 given\n"},
      {"add r1, 2, 3", "<source>:1: add destination, value takes 2 operands, 3 given\n"},
      {"main:\n jmp main, temp[r1 + 2], raw(1)", "<source>:2: jmp label takes 1 operand, 3 given\n"},
      {"ret 5", "<source>:1: ret takes no operands\n"},
      {"mov r1, stack[r2]", "<source>:1: stack[N] takes a number N, not the register r2\n"},
      {"mov r1, temp[r1 + r2]", "<source>:1: the k of temp[rN + k] is a number, not the register r2\n"},
      {".start r1", "<source>:1: .start takes a label or an offset, not the register r1\n"},
      {"random(0, 9) -> 5", "<source>:1: expected a register (r0 to r253), not '5'\n"},
  };
  for (const Case& c : cases) {
    AssembleResult result = Assemble(c.source);
    EXPECT_FALSE(result.ok) << c.source;
    EXPECT_EQ(result.errors, c.message) << c.source;
  }
}

// Registers the assembler refuses, written as operand words, disassemble to
// those words, so that the text assembles back to the same bytes.
TEST(Assembler, DisassemblyOfRefusedRegistersAssemblesBack) {
  AssembleResult first = Assemble(
      "mov raw(0x4000012C), 1\n pop raw(0x400000FE)\n mov raw(0x400000FE), 5\n not 254\n neg 300\n"
      " call wait, 300\n add r1, user[r2]\n mov r3, r254\n");
  ASSERT_TRUE(first.ok) << first.errors;
  const std::string text = scriptasm::Disassemble(first.files);
  AssembleResult second = Assemble(text, {}, "disassembly");
  ASSERT_TRUE(second.ok) << second.errors << text;
  EXPECT_EQ(second.files.script, first.files.script) << text;
}

// The line map gives the source line of the code a log line's offset points
// just past (the interpreter logs the program counter after an instruction).
TEST(Assembler, LineMapNamesTheSourceLineOfAnOffset) {
  AssembleResult result = Assemble("; a comment\nstart:\n nop\n\n wait(0, 5)\n end\n", {}, "game.asm");
  ASSERT_TRUE(result.ok) << result.errors;
  // nop: bytes 12-16; wait: 2 pushes (16-32) and the call (32-44); end: 44-48.
  ASSERT_EQ(result.lineMap.size(), 3u);
  const std::string map = scriptasm::FormatLineMap(result.lineMap, "game.asm");
  struct Case {
    uint32_t offset;
    const char* line;
  };
  const Case cases[] = {{16, "game.asm:3"}, {17, "game.asm:5"}, {44, "game.asm:5"},
                        {48, "game.asm:6"}, {12, ""},           {49, ""}};
  for (const Case& c : cases) EXPECT_EQ(scriptasm::LineMapLookUp(map, c.offset), c.line) << c.offset;
}

// The tools as a game maker runs them: errors as "file:line: message" with a
// failing exit code, the line map written on request and read back.
TEST(ScriptTools, ErrorsNameTheLineAndTheMapLeadsBackToIt) {
  testing_support::TempFolder root("script_tools");
  const std::filesystem::path source = root.path() / "game.asm";
  const std::filesystem::path tools = std::filesystem::path(TEV_BUILD_DIR) / "tools";
  auto run = [&](const std::filesystem::path& tool, std::vector<std::string> arguments) {
    testing_support::ProgramRun program;
    program.program = tools / tool;
    program.arguments = std::move(arguments);
    return testing_support::RunProgram(program);
  };
  ASSERT_TRUE(testing_support::WriteFile(source, std::string("start:\n  nop\n  text_wa()\n")));
  const std::string out = (root.path() / "out").string();
  testing_support::RunResult failed = run("script_asm", {"-o", out, source.string()});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.output.find(source.string() + ":3: text_wa("), std::string::npos) << failed.output;
  EXPECT_FALSE(std::filesystem::exists(root.path() / "out" / "Script.src"));

  ASSERT_TRUE(testing_support::WriteFile(source, std::string("start:\n  nop\n  wait(0, 5)\n  end\n")));
  const std::string map = (root.path() / "game.map").string();
  testing_support::RunResult assembled = run("script_asm", {"--map", map, "-o", out, source.string()});
  ASSERT_EQ(assembled.exitCode, 0) << assembled.output;
  // The log line of a call that failed at run time gives the offset after it.
  const std::string logLine = "[44]" + std::string(sys::cp932("内部エラー")) + " code = [0x00070000] wait";
  testing_support::RunResult found = run("script_disasm", {"--map", map, logLine, "16"});
  EXPECT_EQ(found.exitCode, 0) << found.output;
  EXPECT_EQ(found.output, "44: " + source.string() + ":3\n16: " + source.string() + ":2\n");

  testing_support::RunResult listed = run("script_asm", {"--commands", "text_w"});
  EXPECT_NE(listed.output.find("text_wa(text:text, name:text, voice:file)\n"), std::string::npos) << listed.output;
}

// A source saved in code page 932 instead of UTF-8 is refused at the line of
// its first byte that is no part of a UTF-8 character, wherever it stands
// (in a comment, in a text whose second byte reads as a backslash); and the
// messages about a source's characters show whole characters.
TEST(ScriptTools, ASourceThatIsNotUtf8AndBadCharactersAreReportedWhole) {
  testing_support::TempFolder root("script_encoding");
  const std::filesystem::path source = root.path() / "scene.asm";
  const std::string out = (root.path() / "out").string();
  auto cp932 = [](const char* utf8) { return sys::fromUtf8(utf8); };
  auto byteOf = [](const std::string& bytes) {
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02X", static_cast<unsigned char>(bytes[0]));
    return std::string(text);
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"a comment in code page 932", "start:\n; " + cp932("最初の場面") + "\n  end\n",
       ":2: this line is not UTF-8: byte " + byteOf(cp932("最")) + " in column 3"},
      // The second byte of 表 is 0x5C, a backslash: read as UTF-8 the text
      // would run on past its closing quote.
      {"a text in code page 932", "start:\n  nop\n  messagebox(\"" + cp932("表示") + "\")\n  end\n",
       ":3: this line is not UTF-8: byte " + byteOf(cp932("表")) + " in column 15"},
      {"a whole source in code page 932",
       "start:\n; " + cp932("最初の場面") + "\n  messagebox(\"" + cp932("表示") + "\")\n  jmp nowhere\n",
       ":2: the source is not UTF-8: byte " + byteOf(cp932("最")) + " in column 3"},
      {"an escape before a full-width character", "start:\n  messagebox(\"\\あ\")\n", ":2: unknown escape \\あ\n"},
      {"a full-width space between operands", "start:\n  mov r1,　5\n", ":2: unexpected character '　'\n"},
      {"a text left over at the end of a line", "start:\n  mov r1, 5 \"余り\"\n",
       ":2: unexpected \"余り\" at the end of the line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(testing_support::WriteFile(source, c.bytes));
    testing_support::ProgramRun run;
    run.program = std::filesystem::path(TEV_BUILD_DIR) / "tools" / "script_asm";
    run.arguments = {"-o", out, source.string()};
    const testing_support::RunResult result = testing_support::RunProgram(run);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(source.string() + c.message), std::string::npos) << result.output;
    // One message: none about strings or characters that the bytes only seem to hold.
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
  }
}

// A line in code page 932 pasted into a UTF-8 source is reported with its
// hint, and read as code page 932 so that the rest of the source is checked
// as usual (its label is known): every other mistake of the file comes in
// the same run, in line order.
TEST(ScriptTools, ALinePastedInCodePage932IsReportedAndTheRestIsChecked) {
  testing_support::TempFolder root("script_pasted");
  const std::filesystem::path source = root.path() / "scene.asm";
  const std::string pasted = "greet: text(0, \"" + sys::fromUtf8("ようこそ、旅の人。") + "\", \"Mira\", empty)";
  ASSERT_TRUE(testing_support::WriteFile(source, "main:\n"
                                                 "  text_init(0, 550, 120, 110, 1040, 596, 120, 28)\n"
                                                 "  text(0, \"こんにちは。\", \"Mira\", empty)\n"
                                                 "  add r1, 2, 3\n" +
                                                     pasted +
                                                     "\n"
                                                     "  txet(0, \"またね。\", \"Mira\", empty)\n"
                                                     "  jmp greet\n"
                                                     "  jz r3, main\n"));
  testing_support::ProgramRun run;
  run.program = std::filesystem::path(TEV_BUILD_DIR) / "tools" / "script_asm";
  run.arguments = {"-o", (root.path() / "out").string(), source.string()};
  const testing_support::RunResult result = testing_support::RunProgram(run);
  EXPECT_EQ(result.exitCode, 1);
  const std::string name = source.string();
  EXPECT_EQ(result.output,
            name + ":4: add destination, value takes 2 operands, 3 given\n" + name +
                ":5: this line is not UTF-8: byte 0x82 in column 17 is no part of a UTF-8 character (text in code "
                "page 932, Shift-JIS, copied from another file? Convert that file with iconv -f CP932 -t UTF-8 and "
                "copy the line again)\n" +
                name + ":6: unknown command 'txet' (did you mean text?)\n" + name +
                ":8: jz label, value: operand 1 is the label, not the register r3\n");
}

// Sources as editors save them: with a byte-order mark and with CRLF line
// ends they assemble to the same files as a plain one, and their messages
// name the same lines and columns; a source saved as UTF-16 is refused. A
// warning leaves the files written and the exit code 0.
TEST(ScriptTools, SourcesAsEditorsSaveThemAssembleAlike) {
  testing_support::TempFolder root("script_editors");
  const std::filesystem::path source = root.path() / "scene.asm";
  const std::string out = (root.path() / "out").string();
  auto assemble = [&](const std::string& bytes) {
    EXPECT_TRUE(testing_support::WriteFile(source, bytes));
    std::filesystem::remove_all(out);
    testing_support::ProgramRun run;
    run.program = std::filesystem::path(TEV_BUILD_DIR) / "tools" / "script_asm";
    run.arguments = {"-o", out, source.string()};
    return testing_support::RunProgram(run);
  };
  auto crlf = [](std::string text) {
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
    return text;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::string plain = "main:\n  text(0, \"こんにちは\", \"Mira\", empty)\n  end\n";
  ASSERT_EQ(assemble(plain).exitCode, 0);
  GameFiles expected;
  std::string error;
  ASSERT_TRUE(scriptasm::ReadGameFiles(out, &expected, &error)) << error;
  for (const std::string& bytes : {crlf(plain), bom + plain, bom + crlf(plain)}) {
    const testing_support::RunResult result = assemble(bytes);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "");
    GameFiles files;
    ASSERT_TRUE(scriptasm::ReadGameFiles(out, &files, &error)) << error;
    EXPECT_EQ(files.script, expected.script);
    for (int i = 0; i < adv::TableFileCount; ++i) EXPECT_EQ(files.tables[i], expected.tables[i]);
  }

  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"a mark and an error on line 2", bom + "main:\r\n  jmp nowhere\r\n", ":2: unknown name 'nowhere'\n"},
      {"a mark and a code page 932 byte", bom + "main: ; " + sys::fromUtf8("場面") + "\n",
       ":1: this line is not UTF-8: byte 0x8F in column 9"},
      {"UTF-16", std::string("\xFF\xFE" "m\0a\0", 6), ":1: the source is saved as UTF-16: save it as UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing_support::RunResult result = assemble(c.bytes);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(source.string() + c.message), std::string::npos) << result.output;
  }

  const testing_support::RunResult warned = assemble("main:\n  bgm_play(0, 0, 0, 250, 5, file(\"BGM01.ogg\"), -1)\n");
  EXPECT_EQ(warned.exitCode, 0) << warned.output;
  EXPECT_NE(warned.output.find(source.string() + ":2: warning: bgm_play argument 6 (name): file(\"BGM01.ogg\")"),
            std::string::npos)
      << warned.output;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(out) / "Script.src"));
}

// A build assembled into the folder of a build with the same stamp (the
// guide's flow for a patch) keeps the saves players made with that build, or
// is refused with nothing written: a patch that changes a text of the same
// length, a number in a call, or adds code, texts and file names after the
// old ones passes; one that rewords a text to another length, inserts a line
// or a label, or adds a file name that sorts among the old ones is refused
// at the line that moves them (a label inserted says which labels it
// renumbers). A new stamp writes it all the same, and so does --break-saves,
// which says what moved in warning lines.
//
// A damaged earlier build (a file missing, empty or cut short) cannot be
// compared: a build is refused over it, naming the damaged file, unless the
// earlier build's stamp differs, or --break-saves is given, which says that
// nothing was compared. Each case runs over the released build as script_asm
// writes it, with its record, and once more without the record, as the
// previous release's tools wrote it: judged from its five files, the same
// patches pass and fail, the damage named as those files show it (where two
// causes fit, both), and a build whose stamp cannot be read may have any
// stamp, so only --break-saves writes over it.
TEST(ScriptTools, ABuildWithTheSameStampKeepsThePlacesSavesPointAt) {
  namespace fs = std::filesystem;
  testing_support::TempFolder root("script_patch");
  const fs::path tool = fs::path(TEV_BUILD_DIR) / "tools" / "script_asm";
  const fs::path source = root.path() / "game.asm";
  const std::string released =
      ".stamp 3\n"
      ".start main\n"
      "main:\n"
      "    text_init(0, 550, 120, 110, 1040, 596, 120, 28)\n"
      "    set_load_after_process(after_load)\n"
      "    sp_set_ex(0, 0, 0, 0, file(\"BG\"))\n"
      "    text(0, \"We walked a long way.\", \"Mira\", empty)\n"
      "    text(0, \"The gate was closed.\", \"Mira\", file(\"MIRA002\"))\n"
      "    end\n"
      "after_load:\n"
      "    ret\n";
  auto patched = [&](const std::string& from, const std::string& to, std::string text = "") {
    if (text.empty()) text = released;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  auto assemble = [&](const std::string& text, const fs::path& out, std::vector<std::string> options) {
    EXPECT_TRUE(testing_support::WriteFile(source, text));
    testing_support::ProgramRun run;
    run.program = tool;
    run.arguments = std::move(options);
    run.arguments.insert(run.arguments.end(), {"-o", out.string(), source.string()});
    return testing_support::RunProgram(run);
  };
  auto folderBytes = [](const fs::path& folder) {
    std::vector<std::vector<uint8_t>> bytes;
    for (const char* name : {"Script.src", "File.dat", "Text.dat", "Mem.dat", "Point.dat", "BuildRecord.txt"})
      bytes.push_back(fs::exists(folder / name) ? testing_support::ReadFile(folder / name)
                                                : std::vector<uint8_t>{'n', 'o', 'n', 'e'});
    return bytes;
  };
  // Damage done to a file of the released build.
  using Damage = std::function<void(const fs::path& folder)>;
  auto emptied = [](const char* name) -> Damage {
    return [name](const fs::path& folder) { ASSERT_TRUE(testing_support::WriteFile(folder / name, std::string())); };
  };
  auto cut = [](const char* name, size_t removed) -> Damage {
    return [name, removed](const fs::path& folder) {
      std::vector<uint8_t> bytes = testing_support::ReadFile(folder / name);
      ASSERT_GT(bytes.size(), removed);
      bytes.resize(bytes.size() - removed);
      ASSERT_TRUE(testing_support::WriteFile(folder / name, bytes));
    };
  };
  // Text.dat without its last text, cut right after the text before it.
  const Damage lastTextGone = [](const fs::path& folder) {
    std::vector<uint8_t> bytes = testing_support::ReadFile(folder / "Text.dat");
    const std::string last = "The gate was closed.";
    const auto at = std::search(bytes.begin(), bytes.end(), last.begin(), last.end());
    ASSERT_NE(at, bytes.end());
    bytes.erase(at - 4, bytes.end());
    ASSERT_TRUE(testing_support::WriteFile(folder / "Text.dat", bytes));
  };
  const Damage memGone = [](const fs::path& folder) { ASSERT_TRUE(fs::remove(folder / "Mem.dat")); };

  const std::string name = source.string();
  const fs::path out = root.path() / "work" / "script";
  const std::string longer = patched("a long way.", "for a very long way.");
  const std::string kept = patched("was closed.", "was locked.");
  const std::string damaged = "script_asm: " + out.string() + " holds a damaged build with the same stamp (3)";
  const std::string refusedOverDamage =
      damaged + ": its record, " + out.string() + "/BuildRecord.txt, shows that the file above is not as script_asm "
      "wrote it, so this build cannot be checked against the saves players made with it (a patch that moves what "
      "they point at shows them pieces of other lines). Restore that file from a copy of that build, or name an "
      "intact copy with --earlier FOLDER; --break-saves writes it all the same. Nothing was written.\n";
  // What script_asm says (the start of its first line, and a later line
  // when not empty): "" for a build written without a word.
  struct Outcome {
    std::string first, later;
    bool written;
  };
  struct Case {
    const char* what;
    std::string source;
    std::vector<std::string> options;
    Damage damage;
    Outcome outcome;                       // over the build with its record
    std::optional<Outcome> withoutRecord;  // over its five files alone, when it differs
  };
  const Outcome movedLabel = {
      name + ":8: the code from this line on does not stand where saves of the earlier build point: label number "
             "2, 'after_load' (" + name + ":11), moves from code offset",
      "", false};
  const Case cases[] = {
      {"a text of the same length", kept, {}, nullptr, {"", "", true}, {}},
      {"a number in a call", patched("text(0, \"We", "text(500, \"We"), {}, nullptr, {"", "", true}, {}},
      {"code, texts and a file name after the old ones",
       released + "epilogue:\n    text(0, \"Later.\", empty, file(\"ZZ_END\"))\n    jmp epilogue\n", {}, nullptr,
       {"", "", true}, {}},
      {"a text reworded to another length", longer, {}, nullptr,
       {name + ":7: the text \"We walked for a very long way.\" is 30 bytes long in Shift-JIS, where the earlier "
               "build's text at its place, \"We walked a long way.\", is 21: every text after it moves",
        "script_asm: " + out.string() + " holds a build with the same stamp", false},
       {}},
      {"a line inserted", patched("    text(0, \"The gate", "    wait(0, 1)\n    text(0, \"The gate"), {}, nullptr,
       movedLabel, {}},
      {"a label with its code inserted where an old label stands",
       patched("after_load:\n", "extra_place:\n    wait(0, 1)\nafter_load:\n"), {}, nullptr,
       {name + ":11: the code from this line on does not stand where saves of the earlier build point: "
               "'extra_place' (" + name + ":10) is a new label among the earlier build's: it takes number 2, and "
               "the labels after it take the next numbers: saves keep labels by number, and 'after_load' (" +
               name + ":12), label 2 at code offset ",
        "", false},
       {}},
      // The record names the label added; the files alone show two labels at
      // one place.
      {"a label inserted without code", patched("main:\n", "main:\nstart_here:\n"), {}, nullptr,
       {name + ":4: the labels are numbered anew: 'start_here' (" + name + ":4) is a new label among the earlier "
               "build's: it takes number 2, and the labels after it take the next numbers: saves keep labels by "
               "number, and 'after_load' (" + name + ":11), label 2 at code offset ",
        "", false},
       Outcome{name + ":3: the labels are numbered anew: 'main' (" + name + ":3) and 'start_here' (" + name +
                   ":4) stand at one place, and one of them is a new label among the earlier build's, so the labels "
                   "after them take the next numbers: saves keep labels by number, and 'after_load' (" + name +
                   ":11), label 2 at code offset ",
               "", false}},
      {"a file name that sorts among the old ones", released + "    .file \"ALPHA\"\n", {}, nullptr,
       {name + ":12: file(\"ALPHA\") is a name the earlier build does not have and sorts before file(\"BG\")", "",
        false},
       {}},
      {"a text reworded, with a new stamp", patched(".stamp 3", ".stamp 4", longer), {}, nullptr, {"", "", true}, {}},
      {"a line inserted, with --stamp", patched("    end\n", "    wait(0, 1)\n    end\n"), {"--stamp", "4"},
       nullptr, {"", "", true}, {}},
      {"a text reworded, with --break-saves", longer, {"--break-saves"}, nullptr,
       {name + ":7: warning: the text \"We walked for a very long way.\" is 30 bytes long in Shift-JIS",
        "script_asm: warning: written with --break-saves over a build with the same stamp in " + out.string() +
            ": saves made with it point at what the lines above say moved",
        true},
       {}},
      {"an empty Text.dat", longer, {}, emptied("Text.dat"),
       {"script_asm: " + out.string() + "/Text.dat is empty (script_asm wrote 85 bytes).", refusedOverDamage, false},
       Outcome{"script_asm: " + out.string() + "/Text.dat is empty.", damaged, false}},
      {"Text.dat cut short in a text", longer, {}, cut("Text.dat", 5),
       {"script_asm: " + out.string() + "/Text.dat is cut short: 80 bytes, where script_asm wrote 85 bytes.",
        refusedOverDamage, false},
       Outcome{"script_asm: " + out.string() + "/Text.dat is cut short, or holds stray bytes at its end: its last "
                                               "text, at offset ",
               damaged, false}},
      {"Text.dat cut short after a whole text", longer, {}, lastTextGone,
       {"script_asm: " + out.string() + "/Text.dat is cut short: 51 bytes, where script_asm wrote 85 bytes.",
        refusedOverDamage, false},
       Outcome{"script_asm: " + out.string() + "/Text.dat is cut short, or Script.src is damaged at code offset ",
               damaged, false}},
      {"an empty Point.dat", longer, {}, emptied("Point.dat"),
       {"script_asm: " + out.string() + "/Point.dat is empty (script_asm wrote 24 bytes).", refusedOverDamage, false},
       Outcome{"script_asm: " + out.string() + "/Point.dat is empty.", damaged, false}},
      {"Point.dat a label short", patched("    text(0, \"The gate", "    wait(0, 1)\n    text(0, \"The gate"), {},
       cut("Point.dat", 4),
       {"script_asm: " + out.string() + "/Point.dat is cut short: 20 bytes, where script_asm wrote 24 bytes.",
        refusedOverDamage, false},
       Outcome{"script_asm: " + out.string() + "/Point.dat holds 1 label where its header counts 2", damaged,
               false}},
      // Its five files alone cannot tell this from a label placed past the
      // end of the code on purpose.
      {"Script.src cut short before a label", longer, {}, cut("Script.src", 8),
       {"script_asm: " + out.string() + "/Script.src is cut short: ", refusedOverDamage, false},
       Outcome{"script_asm: " + out.string() + "/Script.src is cut short, or its source placed label 2 past the end "
                                               "of its code: Script.src ends at byte ",
               "script_asm: " + out.string() + " holds a build with the same stamp (3) that its files alone cannot "
                                               "show whole",
               false}},
      {"Script.src cut short in an instruction", longer, {}, cut("Script.src", 12),
       {"script_asm: " + out.string() + "/Script.src is cut short: ", refusedOverDamage, false},
       Outcome{"script_asm: " + out.string() + "/Script.src is cut short: it ends inside the instruction at code "
                                               "offset ",
               damaged, false}},
      {"Mem.dat gone", longer, {}, memGone,
       {"script_asm: " + out.string() + "/Mem.dat is missing (script_asm wrote 16 bytes).", refusedOverDamage, false},
       Outcome{"script_asm: " + out.string() + "/Mem.dat is missing, while " + out.string() +
                   " holds Script.src, File.dat, Text.dat, Point.dat of a build",
               damaged, false}},
      {"a patch that keeps every place, over a damaged Text.dat", kept, {}, cut("Text.dat", 5),
       {"script_asm: " + out.string() + "/Text.dat is cut short: ", refusedOverDamage, false},
       Outcome{"script_asm: " + out.string() + "/Text.dat is cut short, or holds stray bytes", damaged, false}},
      // The stamp the emptied Script.src lost is not taken from the record:
      // the build's stamp cannot be read, with the record as without it.
      {"an empty Script.src, with --stamp", longer, {"--stamp", "4"}, emptied("Script.src"),
       {"script_asm: " + out.string() + "/Script.src is empty (script_asm wrote ",
        "script_asm: " + out.string() + " holds a damaged build whose stamp cannot be read (it may be this one's): "
                                        "its record, " + out.string() + "/BuildRecord.txt, shows that the file above "
                                        "is not as script_asm wrote it",
        false},
       Outcome{"script_asm: " + out.string() + "/Script.src is empty.",
               "script_asm: " + out.string() + " holds a damaged build whose stamp cannot be read", false}},
      {"a damaged Text.dat, with a new stamp", longer, {"--stamp", "4"}, cut("Text.dat", 5), {"", "", true}, {}},
      {"a damaged Text.dat, with --break-saves", longer, {"--break-saves"}, cut("Text.dat", 5),
       {"script_asm: warning: " + out.string() + "/Text.dat is cut short: 80 bytes, where script_asm wrote 85 "
                                                 "bytes; written with --break-saves without a comparison",
        "", true},
       Outcome{"script_asm: warning: " + out.string() + "/Text.dat is cut short, or holds stray bytes at its end: "
                                                        "its last text, at offset ",
               "", true}},
  };
  for (const Case& c : cases) {
    for (const bool withRecord : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (withRecord ? ", with the record" : ", without the record"));
      const Outcome& outcome = withRecord || !c.withoutRecord ? c.outcome : *c.withoutRecord;
      fs::remove_all(root.path() / "work");
      ASSERT_EQ(assemble(released, out, {}).exitCode, 0);
      if (!withRecord) {
        ASSERT_TRUE(fs::remove(out / "BuildRecord.txt"));
      }
      if (c.damage) c.damage(out);
      const auto before = folderBytes(out);
      const fs::path map = root.path() / "work" / "script.map";
      std::vector<std::string> options = c.options;
      options.insert(options.end(), {"--map", map.string()});
      const testing_support::RunResult result = assemble(c.source, out, options);
      EXPECT_EQ(result.exitCode, outcome.written ? 0 : 1) << result.output;
      if (outcome.first.empty()) {
        EXPECT_EQ(result.output, "");
      } else {
        EXPECT_EQ(result.output.rfind(outcome.first, 0), 0u) << result.output;
      }
      if (!outcome.later.empty()) {
        EXPECT_NE(result.output.find("\n" + outcome.later), std::string::npos) << result.output;
      }
      if (outcome.written) {
        EXPECT_NE(folderBytes(out), before);
        EXPECT_TRUE(fs::exists(map));
        EXPECT_TRUE(fs::exists(out / "BuildRecord.txt"));
        continue;
      }
      EXPECT_NE(result.output.find("Nothing was written.\n"), std::string::npos) << result.output;
      EXPECT_EQ(folderBytes(out), before) << "the earlier build stays as it was";
      EXPECT_FALSE(fs::exists(map));
      EXPECT_FALSE(fs::exists(out / "Script.src.writing"));
    }
  }

  // --earlier names the released build when the patch goes to another folder.
  const fs::path release = root.path() / "release";
  ASSERT_EQ(assemble(released, release, {}).exitCode, 0);
  const fs::path patch = root.path() / "patch";
  testing_support::RunResult result = assemble(longer, patch, {"--earlier", release.string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find(name + ":7: the text"), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(patch / "Script.src"));
  EXPECT_EQ(assemble(kept, patch, {"--earlier", release.string()}).exitCode, 0);
  // A folder without a build, or with a damaged one, is no release to keep.
  result = assemble(longer, patch, {"--earlier", (root.path() / "none").string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output.rfind("script_asm: --earlier " + (root.path() / "none").string() + ": cannot read", 0), 0u)
      << result.output;
  cut("Text.dat", 5)(release);
  result = assemble(kept, patch, {"--earlier", release.string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output.rfind("script_asm: " + release.string() + "/Text.dat is cut short", 0), 0u)
      << result.output;
}

TEST(CommandTable, EveryArgumentListParses) {
  std::vector<adv::CommandArgument> arguments;
  for (const adv::CommandName& entry : adv::AllCommandNames()) {
    EXPECT_TRUE(adv::ParseCommandArguments(entry.arguments, &arguments)) << entry.name << ": " << entry.arguments;
    if (adv::CommandGroupOf(entry.code) == adv::CoreGroup) {
      EXPECT_TRUE(arguments.empty()) << entry.name;
    }
  }
  ASSERT_TRUE(adv::ParseCommandArguments("time, text:text, voice:file", &arguments));
  ASSERT_EQ(arguments.size(), 3u);
  EXPECT_EQ(arguments[1].name, "text");
  EXPECT_EQ(arguments[1].kind, adv::ArgumentKind::Text);
  EXPECT_EQ(arguments[2].kind, adv::ArgumentKind::File);
  EXPECT_FALSE(adv::ParseCommandArguments("a, b:colour", &arguments));
  EXPECT_FALSE(adv::ParseCommandArguments("a, , b", &arguments));
}

TEST(CommandTable, GroupsHoldThePartsCommands) {
  // Commands named in each group.
  const uint32_t counts[] = {0,  33, 67, 89, 21, 19, 11, 13, 47, 65, 38, 14,
                             3,  31, 26, 14, 6,  46, 140, 4, 12, 5,  3,  3};
  uint32_t seen[24] = {};
  for (const adv::CommandName& entry : adv::AllCommandNames()) {
    ASSERT_LT(adv::CommandGroupOf(entry.code), 24u);
    ++seen[adv::CommandGroupOf(entry.code)];
    EXPECT_EQ(adv::CommandCodeByName(entry.name), entry.code) << entry.name;
    EXPECT_STREQ(adv::CommandNameByCode(entry.code), entry.name);
  }
  for (int group = 0; group < 24; ++group) EXPECT_EQ(seen[group], counts[group]) << group;
  EXPECT_EQ(adv::CommandGroupSize(0x03), 92u);
  EXPECT_EQ(adv::CommandGroupSize(0x12), 145u);
  EXPECT_EQ(adv::CommandGroupSize(0x18), 0u);
  EXPECT_EQ(adv::CommandNameByCode(0x03000a), nullptr);
  EXPECT_EQ(adv::CommandCodeByName("wait"), 0x070000u);
  EXPECT_EQ(adv::CommandCodeByName("nonsense"), 0u);
}

}  // namespace
