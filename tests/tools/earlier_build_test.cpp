// script_asm's record of each build and its judgement of the earlier build
// in the folder it writes to, run as a game maker runs the tools: on files,
// the messages and the files written read back. With the record, damage to
// the earlier build is named as damage, a label inserted is named by name,
// and a build script_asm wrote is never refused; without it (a build of the
// previous release's tools), the build is judged from its five files, and a
// refusal names both causes where both fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "format/script_format.h"
#include "script_assembler.h"
#include "support/files.h"
#include "support/process.h"
#include "sys/byte_stream.h"

namespace fs = std::filesystem;

namespace {

testing_support::RunResult RunTool(const char* tool, std::vector<std::string> arguments) {
  testing_support::ProgramRun run;
  run.program = fs::path(TEV_BUILD_DIR) / "tools" / tool;
  run.arguments = std::move(arguments);
  return testing_support::RunProgram(run);
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The source line that holds text (1 when none does).
int LineOf(const std::string& source, const std::string& text) {
  const size_t at = source.find(text);
  return at == std::string::npos ? 1 : 1 + static_cast<int>(std::count(source.begin(), source.begin() + at, '\n'));
}

// Every file of a folder by name, or a folder's absence.
std::map<std::string, std::vector<uint8_t>> Folder(const fs::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? testing_support::ReadFile(entry.path()) : std::vector<uint8_t>{'/'};
  return files;
}

// The labels of the build in folder by name, as its record gives them.
std::map<std::string, scriptasm::RecordedLabel> RecordedLabels(const fs::path& folder) {
  scriptasm::BuildRecord record;
  std::string problem;
  EXPECT_TRUE(scriptasm::ParseBuildRecord(testing_support::ReadText(folder / "BuildRecord.txt"), &record, &problem))
      << problem;
  std::map<std::string, scriptasm::RecordedLabel> labels;
  for (const scriptasm::RecordedLabel& label : record.labels) labels[label.name] = label;
  return labels;
}

class EarlierBuildTest : public ::testing::Test {
 protected:
  fs::path SourcePath(const std::string& name) const { return root_.path() / name; }
  // script_asm on text, saved as the source name, into out.
  testing_support::RunResult Assemble(const std::string& text, const fs::path& out,
                                      std::vector<std::string> options = {}, const std::string& name = "ch.asm") {
    EXPECT_TRUE(testing_support::WriteFile(SourcePath(name), text));
    options.insert(options.end(), {"-o", out.string(), SourcePath(name).string()});
    return RunTool("script_asm", options);
  }

  // The earlier build of text in out, made anew, with its record or, as
  // earlier tools left it, without; its labels by name, as the record gives
  // them, in *labels. False when it was not built.
  bool BuildEarlier(const std::string& text, const fs::path& out, bool withRecord, const std::string& name = "ch.asm",
                    std::map<std::string, scriptasm::RecordedLabel>* labels = nullptr) {
    fs::remove_all(out);
    if (Assemble(text, out, {}, name).exitCode != 0) return false;
    if (labels) *labels = RecordedLabels(out);
    return withRecord || fs::remove(out / "BuildRecord.txt");
  }

  testing_support::TempFolder root_{"earlier_build"};
};

// A label of the source text as the messages name it: "'NAME' (SOURCE:LINE)".
std::string LabelNamed(const std::string& source, const std::string& text, const std::string& label) {
  return "'" + label + "' (" + source + ":" + std::to_string(LineOf(text, "\n" + label + ":") + 1) + ")";
}

// A chapter: a few labels, then the scene's lines after the last of them.
const std::string Chapter = R"(.stamp 7
.start chapter
.file "BG"
chapter:
    text_init(0, 550, 120, 110, 1040, 596, 120, 28)
    set_load_after_process(loaded)
    sp_set_ex(0, 0, 0, 0, file("BG"))
    mov r2, 0x70000000
    gosub scene
    end
loaded:
    ret
scene:
    text(0, "The rain had stopped.", "Mira", empty)
    text(0, "We set out at dawn.", "Kai", file("KAI001"))
    wait(0, 500)
    mov r1, 2
    text(0, "The road was long.", "Mira", empty)
    ret
)";
// A patch that keeps every place: code, a label and a text after the old ones.
const std::string Patched = Chapter + "epilogue:\n    text(0, \"Later that night.\", \"Kai\", empty)\n    ret\n";

// Where each instruction of a compiled script starts, and its end.
std::vector<uint32_t> InstructionStarts(const std::vector<uint8_t>& script) {
  std::vector<uint32_t> starts;
  const sys::ByteReader code(script);
  for (uint32_t at = adv::LabelBase; at + 4 <= script.size();) {
    starts.push_back(at);
    const uint32_t word = code.u32(at);
    const uint32_t opcode = adv::CommandIndexOf(word);
    const bool core = adv::CommandGroupOf(word) == adv::CoreGroup && opcode >= 1 &&
                      opcode <= static_cast<uint32_t>(adv::CoreInstructionCount);
    at += 4 + (core ? 4 * adv::CoreInstructionShape(opcode).count : 0);
  }
  starts.push_back(static_cast<uint32_t>(script.size()));
  return starts;
}

// A table of damage: each case done to the chapter's build, then
// the chapter (or the patch that keeps every place) built over it, once with
// the build's record and once without. With the record, every file that is
// not as written is named as damage, with what to do, never a new stamp;
// without it, the files alone decide: a cut at an instruction boundary after
// the last label, a changed text or Mem.dat word cannot be told from a whole
// build (the patch is written), and where a damaged file fits what they show
// as well as a changed source, the message names both and advises no new
// stamp for the damage.
TEST_F(EarlierBuildTest, DamageToTheEarlierBuildIsNamedWithItsRecordAndAsTheFilesShowItWithout) {
  const fs::path out = root_.path() / "build";
  const std::string source = SourcePath("ch.asm").string();
  ASSERT_EQ(Assemble(Chapter, out).exitCode, 0);
  const std::map<std::string, std::vector<uint8_t>> released = Folder(out);
  const std::vector<uint8_t>& script = released.at("Script.src");
  const std::vector<uint8_t>& texts = released.at("Text.dat");
  const std::map<std::string, scriptasm::RecordedLabel> labels = RecordedLabels(out);
  const uint32_t loaded = static_cast<uint32_t>(labels.at("loaded").offset);

  using Damage = std::function<void(std::map<std::string, std::vector<uint8_t>>*)>;
  auto cutTo = [](size_t size) -> Damage {
    return [size](auto* files) { files->at("Script.src").resize(size); };
  };
  auto flip = [](const char* name, size_t at, uint8_t bits) -> Damage {
    return [name, at, bits](auto* files) { files->at(name).at(at) ^= bits; };
  };
  auto appended = [](const std::string& bytes) -> Damage {
    return [bytes](auto* files) {
      std::vector<uint8_t>& table = files->at("Text.dat");
      table.insert(table.end(), bytes.begin(), bytes.end());
    };
  };
  // The push of the first text's offset (16).
  size_t textPush = 0;
  for (size_t at = adv::LabelBase; at + 8 <= script.size() && !textPush; at += 4)
    if (sys::ByteReader(script).u32(at) == 0x01001F && sys::ByteReader(script).u32(at + 4) == adv::TableHeaderSize)
      textPush = at;
  ASSERT_NE(textPush, 0u);

  const std::string path = out.string() + "/";
  struct Outcome {
    std::string first;  // the start of what script_asm says; "" for a build written without a word
    std::string also;   // a part of it
    bool written;
  };
  struct Case {
    std::string what;
    Damage damage;
    const std::string* source;
    Outcome withRecord, withoutRecord;
  };
  auto refusedWithRecord = [&](const std::string& file, const std::string& why) {
    return Outcome{"script_asm: " + path + file + why, "shows that the file above is not as script_asm wrote it",
                   false};
  };
  auto grownText = [&](size_t by) {
    return refusedWithRecord("Text.dat", " has grown: " + std::to_string(texts.size() + by) +
                                             " bytes, where script_asm wrote " + std::to_string(texts.size()) +
                                             " bytes.\n");
  };
  auto changed = [&](const std::string& file) {
    return refusedWithRecord(file, " is not as script_asm wrote it: its " +
                                       std::to_string(released.at(file).size()) +
                                       " bytes do not match the checksum in the build's record.\n");
  };
  const Outcome quiet = {"", "", true};
  std::vector<Case> cases = {
      {"nothing: the build is whole", nullptr, &Patched, quiet, quiet},
      {"an opcode byte of Script.src flipped", flip("Script.src", loaded, 0x01), &Chapter, changed("Script.src"),
       {source + ":12: the earlier build has another instruction at this line's code offset " +
            std::to_string(loaded) + " (code word 0x00010019 there, 0x00010018 here): either this line changes an "
            "instruction that saves of the earlier build may point at, or the earlier build's Script.src is damaged "
            "at that word\n",
        "If the source did not change where a line above says, the earlier build is damaged there instead: "
        "restore its file from a copy of that build, or name an intact copy with --earlier FOLDER, and give no new "
        "stamp.",
        false}},
      {"a text operand of Script.src flipped", flip("Script.src", textPush + 6, 0x10), &Chapter,
       changed("Script.src"),
       {"script_asm: " + path + "Text.dat is cut short, or Script.src is damaged at code offset ",
        ": the text call there names a text at Text.dat offset 1048592, and Text.dat ends at byte " +
            std::to_string(texts.size()) + ".\n",
        false}},
      {"a letter of a name in File.dat flipped", flip("File.dat", 16 + 32 + 1, 0x01), &Chapter, changed("File.dat"),
       {source + ":3: the earlier build names file(\"BF\") (File.dat record 1), which this source no longer names",
        "sounds, or the earlier build's File.dat is damaged at that record\n", false}},
      {"a read-mark id in Text.dat flipped", flip("Text.dat", adv::TableHeaderSize, 0x04), &Chapter,
       changed("Text.dat"),
       {source + ":14: the text \"The rain had stopped.\" is at Text.dat offset 16 with read-mark id 0, where saves "
                 "point at the earlier build's \"The rain had stopped.\" at offset 16 with id 4, or the earlier "
                 "build's Text.dat is damaged at that record\n",
        "and give no new stamp.", false}},
      // A patch may reword a text to the same length and change a value:
      // without the record, nothing tells these from such a patch.
      {"a letter of a text in Text.dat flipped", flip("Text.dat", adv::TableHeaderSize + 4, 0x01), &Chapter,
       changed("Text.dat"), quiet},
      {"a byte of a Mem.dat word flipped", flip("Mem.dat", adv::TableHeaderSize + 3, 0x01), &Chapter,
       changed("Mem.dat"), quiet},
      {"a byte of a Point.dat entry flipped", flip("Point.dat", released.at("Point.dat").size() - 8, 0x01), &Chapter,
       changed("Point.dat"),
       {source + ":11: the labels are numbered anew: label number 2, 'loaded' (" + source +
            ":11), moves from code offset " + std::to_string(loaded + 1) + " to " + std::to_string(loaded) +
            ", or the earlier build's Point.dat is damaged at that label\n",
        "and give no new stamp.", false}},
      {"Text.dat one byte longer", appended("x"), &Chapter, grownText(1),
       {"script_asm: " + path + "Text.dat is cut short, or holds stray bytes at its end: it ends 1 byte into a "
                                "record at offset " + std::to_string(texts.size()) + ".\n",
        "", false}},
      {"a stray record at the end of Text.dat", appended(std::string("\x63\0\0\0stray\0", 10)), &Chapter,
       grownText(10),
       {source + ":18: the texts end here, where the earlier build goes on with \"stray\" at Text.dat offset " +
            std::to_string(texts.size()) + " and 0 more: saves point at them, or, if this source keeps every text, "
            "the earlier build's Text.dat holds a stray record at its end (no call of its code names it)\n",
        "and give no new stamp.", false}},
  };
  // Cuts at every instruction boundary after the last label: the patch
  // would be written over them without the record.
  const std::vector<uint32_t> starts = InstructionStarts(script);
  for (uint32_t at : starts) {
    if (at < labels.at("scene").offset || at == script.size()) continue;
    cases.push_back({"Script.src cut at the instruction at " + std::to_string(at), cutTo(at), &Patched,
                     refusedWithRecord("Script.src", " is cut short: " + std::to_string(at) +
                                                         " bytes, where script_asm wrote " +
                                                         std::to_string(script.size()) + " bytes.\n"),
                     quiet});
  }
  // Cuts inside a code word, after the last label and before it.
  for (uint32_t size : {static_cast<uint32_t>(script.size()) - 1, static_cast<uint32_t>(script.size()) - 3,
                        loaded + 2}) {
    cases.push_back({"Script.src cut to " + std::to_string(size) + " bytes", cutTo(size), &Patched,
                     refusedWithRecord("Script.src", " is cut short: " + std::to_string(size) +
                                                         " bytes, where script_asm wrote " +
                                                         std::to_string(script.size()) + " bytes.\n"),
                     {"script_asm: " + path + "Script.src is cut short: its " + std::to_string(size) +
                          " bytes end inside a code word.\n",
                      "", false}});
  }
  ASSERT_GT(cases.size(), 20u);

  const std::string expectedAfter = [&] {
    const fs::path fresh = root_.path() / "fresh";
    EXPECT_EQ(Assemble(Patched, fresh).exitCode, 0);
    return Text(testing_support::ReadFile(fresh / "Script.src"));
  }();
  for (const Case& c : cases) {
    for (const bool withRecord : {true, false}) {
      SCOPED_TRACE(c.what + (withRecord ? ", with the record" : ", without the record"));
      const Outcome& outcome = withRecord ? c.withRecord : c.withoutRecord;
      ASSERT_TRUE(BuildEarlier(Chapter, out, withRecord));
      std::map<std::string, std::vector<uint8_t>> files = Folder(out);
      if (c.damage) c.damage(&files);
      for (const auto& [name, bytes] : files) ASSERT_TRUE(testing_support::WriteFile(out / name, bytes));
      const testing_support::RunResult result = Assemble(*c.source, out);
      EXPECT_EQ(result.exitCode, outcome.written ? 0 : 1) << result.output;
      if (outcome.first.empty()) {
        EXPECT_EQ(result.output, "");
      } else {
        EXPECT_EQ(result.output.rfind(outcome.first, 0), 0u) << result.output;
      }
      EXPECT_NE(result.output.find(outcome.also), std::string::npos) << result.output;
      if (outcome.written) {
        if (c.source == &Patched) {
          EXPECT_EQ(Text(testing_support::ReadFile(out / "Script.src")), expectedAfter);
        }
        continue;
      }
      EXPECT_EQ(Folder(out), files) << "nothing written";
      EXPECT_NE(result.output.find("Nothing was written.\n"), std::string::npos) << result.output;
      if (withRecord) {
        EXPECT_EQ(result.output.find("new stamp"), std::string::npos) << result.output;
      }
    }
  }
}

// A label inserted among the earlier build's, in the shapes a patch gives it:
// one more button of the guide's title menu whose block reads `mov r10, N /
// wait_clear() / ret` like its siblings', one more answer of its choice like
// the others, and a block of another shape. With the record the new label is
// named by name, with the first old label it renumbers; without it, blocks
// that read alike cannot tell which label is new, and the message names the
// labels that could be and an old label renumbered whichever it is. So is a
// block of another shape. One more block like its siblings where nothing
// after it differs from the old code keeps every label number at its code
// offset, which is all saves hold: it passes, with the record or without.
TEST_F(EarlierBuildTest, AnInsertedLabelIsNamedByItsNameAndTheFirstLabelItRenumbers) {
  const std::string guide = testing_support::ReadText(fs::path(TEV_SOURCE_DIR) / "docs" / "example" / "script.asm");
  ASSERT_NE(guide.find("load_clicked:\n"), std::string::npos);
  const std::string menu = R"(.stamp 4
main:
    btn_init(empty, empty, 0)
    btn_set(1, 0, 0, a_clicked, file("A"), 0, 0)
    btn_set(1, 0, 0, b_clicked, file("B"), 1, 0)
    wait(0, -1)
    end
a_clicked:
    mov r10, 1
    wait_clear()
    ret
b_clicked:
    mov r10, 2
    wait_clear()
    ret
)";
  auto inserted = [](const std::string& text, const std::string& before, const std::string& block) {
    std::string patched = text;
    return patched.insert(patched.find(before), block);
  };
  struct Case {
    const char* what;
    std::string earlier, patch;
    const char* added;       // the new label
    const char* renumbered;  // the first old label it renumbers
    // Without the record: the labels that could be new, and the old label
    // named as renumbered; none when the patch passes (with the record too).
    std::optional<std::vector<const char*>> withoutRecord;
  };
  const Case cases[] = {
      {"one more button like its siblings", guide,
       inserted(guide, "load_clicked:\n", "help_clicked:\n    mov r10, 4\n    wait_clear()\n    ret\n"),
       "help_clicked", "load_clicked", std::vector<const char*>{"start_clicked", "quit_clicked", "story"}},
      {"one more answer like the others", guide,
       inserted(guide, "chose_evening:\n", "chose_night:\n    mov r2, 3\n    jmp answered\n"), "chose_night",
       "chose_evening", std::vector<const char*>{"chose_day", "chose_night", "chose_evening"}},
      {"a block of another shape", guide,
       inserted(guide, "load_clicked:\n", "help_clicked:\n    sp_text(0, 585, 780, \"Help\", 24)\n    ret\n"),
       "help_clicked", "load_clicked", std::vector<const char*>{"help_clicked", "load_clicked"}},
      {"one more button before the last, nothing after it changed", menu,
       inserted(menu, "b_clicked:\n", "c_clicked:\n    mov r10, 3\n    wait_clear()\n    ret\n"), "c_clicked",
       "b_clicked", std::nullopt},
  };
  const fs::path out = root_.path() / "script";
  const std::string name = SourcePath("p.asm").string();
  auto named = [&](const std::string& text, const std::string& label) { return LabelNamed(name, text, label); };
  const std::regex offsets("code offset [0-9]+");
  for (const Case& c : cases) {
    for (const bool withRecord : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (withRecord ? ", with the record" : ", without the record"));
      std::map<std::string, scriptasm::RecordedLabel> earlier;
      ASSERT_TRUE(BuildEarlier(c.earlier, out, withRecord, "p.asm", &earlier));
      const std::map<std::string, std::vector<uint8_t>> before = Folder(out);
      const testing_support::RunResult result = Assemble(c.patch, out, {}, "p.asm");
      if (!c.withoutRecord) {
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output, "");
        continue;
      }
      EXPECT_EQ(result.exitCode, 1) << result.output;
      EXPECT_EQ(Folder(out), before);
      const std::string said = std::regex_replace(result.output, offsets, "code offset N");
      const uint32_t number = earlier.at(c.renumbered).number;
      std::string expected;
      if (withRecord) {
        expected = named(c.patch, c.added) + " is a new label among the earlier build's: it takes number " +
                   std::to_string(number) + ", and the labels after it take the next numbers: saves keep labels by "
                   "number, and " + named(c.patch, c.renumbered) + ", label " + std::to_string(number) +
                   " at code offset N in the earlier build, is label " + std::to_string(number + 1) +
                   " at code offset N here\n";
      } else if (c.withoutRecord->size() == 2) {
        const char* added = (*c.withoutRecord)[0];
        const char* moved = (*c.withoutRecord)[1];
        const uint32_t at = earlier.at(moved).number;
        expected = named(c.patch, added) + " is a new label among the earlier build's: it takes number " +
                   std::to_string(at) + ", and the labels after it take the next numbers: saves keep labels by "
                   "number, and " + named(c.patch, moved) + ", label " + std::to_string(at) +
                   " at code offset N in the earlier build, is label " + std::to_string(at + 1) +
                   " at code offset N here\n";
      } else {
        const char* first = (*c.withoutRecord)[0];
        const char* last = (*c.withoutRecord)[1];
        const char* moved = (*c.withoutRecord)[2];
        const uint32_t at = earlier.at(moved).number;
        const bool two = earlier.count(last) ? earlier.at(last).number == earlier.at(first).number + 1
                                             : earlier.at(moved).number == earlier.at(first).number + 1;
        expected = "one of " + (two ? named(c.patch, first) + " and " + named(c.patch, last)
                                    : "the labels from " + named(c.patch, first) + " to " + named(c.patch, last)) +
                   " is a new label among the earlier build's (their code reads alike, so the five files cannot tell "
                   "which; the earlier build's record would), and the labels after it take the next numbers: saves "
                   "keep labels by number, and " + named(c.patch, moved) + ", label " + std::to_string(at) +
                   " at code offset N in the earlier build, is label " + std::to_string(at + 1) +
                   " at code offset N here\n";
      }
      EXPECT_NE(said.find(expected), std::string::npos) << said << "\nexpected: " << expected;
    }
  }
}

// A compiled script whose Point.dat has a label at the end of its code and
// one past it: script_disasm writes the second as a .label line. Its text
// builds twice without a word, to the same files, and so does it without
// the record (the same files again move nothing), which it gets back. A patch after it passes
// with the record; without it, the five files cannot tell the label past
// the end from a Script.src cut short, and the refusal says both.
TEST_F(EarlierBuildTest, ADisassembledScriptWithLabelsAtAndPastItsEndBuildsTwice) {
  const fs::path compiled = root_.path() / "compiled";
  ASSERT_EQ(Assemble(".stamp 5\nmain:\n    wait(0, 5)\n    end\nlast:\n.label far = 400\n", compiled).exitCode, 0);
  const testing_support::RunResult disassembled = RunTool("script_disasm", {compiled.string()});
  ASSERT_EQ(disassembled.exitCode, 0) << disassembled.output;
  ASSERT_NE(disassembled.output.find(".label L3@3 = 400\n"), std::string::npos) << disassembled.output;
  const fs::path out = root_.path() / "rebuilt";
  for (int build = 0; build < 2; ++build) {
    const testing_support::RunResult result = Assemble(disassembled.output, out, {}, "text.asm");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "");
  }
  for (const char* file : {"Script.src", "File.dat", "Text.dat", "Mem.dat", "Point.dat"})
    EXPECT_EQ(testing_support::ReadFile(out / file), testing_support::ReadFile(compiled / file)) << file;
  ASSERT_TRUE(fs::remove(out / "BuildRecord.txt"));
  testing_support::RunResult result = Assemble(disassembled.output, out, {}, "text.asm");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(fs::exists(out / "BuildRecord.txt")) << "the same files again, and the record with them";

  const std::string patch = disassembled.output + "    nop\n";
  result = Assemble(patch, out, {}, "text.asm");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output, "");
  ASSERT_TRUE(fs::remove(out / "BuildRecord.txt"));
  result = Assemble(patch + "    nop\n", out, {}, "text.asm");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output.rfind("script_asm: " + out.string() + "/Script.src is cut short, or its source placed "
                                "label 3 past the end of its code: Script.src ends at byte 48, and label 3 of "
                                "Point.dat stands at code offset 412.\nscript_asm: " + out.string() +
                                " holds a build with the same stamp (5) that its files alone cannot show whole",
                                0),
            0u)
      << result.output;
}

// The record is the maker's file like the five: a damaged one (cut short,
// changed, of another version, not a record at all, unreadable) is named,
// and nothing is written over the build it belongs to while its stamp may be
// this one's. Without it the build is judged from its five files, so a
// maker may delete it; a new stamp writes as always.
TEST_F(EarlierBuildTest, ADamagedRecordIsNamedAndTheBuildWithoutItIsJudgedByItsFiles) {
  const fs::path out = root_.path() / "script";
  const fs::path record = out / "BuildRecord.txt";
  // A record with other lines, sealed with their own checksum.
  auto sealed = [](const std::string& lines) { return scriptasm::SealBuildRecord(lines); };
  auto body = [](const std::string& text) { return text.substr(0, text.rfind("end ")); };
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  using Change = std::function<void(const std::string& written)>;
  auto writes = [&](std::function<std::string(const std::string&)> make) -> Change {
    return [&, make](const std::string& written) { ASSERT_TRUE(testing_support::WriteFile(record, make(written))); };
  };
  struct Case {
    const char* what;
    Change change;
    std::string problem;
    bool replaceable = true;  // a new stamp writes over it
  };
  const Case cases[] = {
      {"cut in its last line", writes([](const std::string& w) { return w.substr(0, w.size() - 2); }),
       "is cut short: it does not end with its checksum line (\"end\" and 64 hexadecimal digits)"},
      {"cut after a line", writes([&](const std::string& w) { return body(w); }),
       "is cut short: it does not end with its checksum line (\"end\" and 64 hexadecimal digits)"},
      {"a label's offset changed", writes([&](const std::string& w) { return replaced(w, "label 2 ", "label 2 1"); }),
       "does not match the checksum on its last line: it was changed after script_asm wrote it"},
      {"of another version",
       writes([&](const std::string& w) { return sealed(replaced(body(w), "record 1", "record 2")); }),
       "is a record of version 2, which this script_asm does not read (it reads version 1)"},
      {"a label numbered 0, sealed anew",
       writes([&](const std::string& w) { return sealed(replaced(body(w), "label 1 ", "label 0 ")); }),
       "line 9 is not a label (a number above the last one, its code offset, its name) as script_asm writes it"},
      {"a size that is no number, sealed anew",
       writes([&](const std::string& w) { return sealed(replaced(body(w), "file Mem.dat ", "file Mem.dat -")); }),
       "line 7 is not the size and checksum of Mem.dat as script_asm writes it"},
      {"empty", writes([](const std::string&) { return std::string(); }), "is empty"},
      {"not a record", writes([](const std::string&) { return std::string("BG.png\\n"); }),
       "is not a script_asm build record: it does not begin with \"script_asm build record \""},
      // Nothing can be written in its place: the build stays whole.
      {"a folder", [&](const std::string&) { ASSERT_TRUE(fs::remove(record) && fs::create_directory(record)); },
       "cannot be read", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    ASSERT_EQ(Assemble(Chapter, out).exitCode, 0);
    c.change(testing_support::ReadText(record));
    const std::map<std::string, std::vector<uint8_t>> before = Folder(out);
    testing_support::RunResult result = Assemble(Patched, out);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output,
              "script_asm: " + record.string() + ", the record script_asm wrote of the build, " + c.problem +
                  ".\nscript_asm: " + out.string() + " holds a build with the same stamp (7), its record damaged, "
                  "so this build cannot be checked against the saves players made with it (a patch that moves what "
                  "they point at shows them pieces of other lines). Restore the record from a copy of that build, "
                  "name an intact copy with --earlier FOLDER, or delete the record to have the build judged from "
                  "its five files alone; --break-saves writes it all the same. Nothing was written.\n");
    EXPECT_EQ(Folder(out), before);
    result = Assemble(Patched, out, {"--stamp", "8"});
    if (c.replaceable) {
      EXPECT_EQ(result.exitCode, 0) << result.output;
      EXPECT_EQ(result.output, "");
      continue;
    }
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "script_asm: cannot write " + record.string() + ": it is not a file\n");
    EXPECT_EQ(Folder(out), before);
  }
  // Deleted, it leaves the five files to judge: the patch keeps every place.
  fs::remove_all(out);
  ASSERT_EQ(Assemble(Chapter, out).exitCode, 0);
  ASSERT_TRUE(fs::remove(record));
  const testing_support::RunResult result = Assemble(Patched, out);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(fs::exists(record));
}

// The guide's example still in the folder when a maker builds a game of
// their own there: with the same stamp, the refusal says whose build the
// folder holds; with another stamp, the new build replaces it.
TEST_F(EarlierBuildTest, AnEarlierBuildOfAnotherSourceSaysSo) {
  const fs::path example = fs::path(TEV_SOURCE_DIR) / "docs" / "example" / "script.asm";
  const fs::path out = root_.path() / "work" / "script";
  testing_support::RunResult result = RunTool("script_asm", {"-o", out.string(), example.string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::string game = ".stamp 2\nmain:\n    text_init(0, 550, 120, 110, 1040, 596, 120, 28)\n"
                           "    text(0, \"Hello.\", \"Me\", empty)\n    end\n";
  result = Assemble(game, out, {}, "mygame.asm");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("\nscript_asm: the build in " + out.string() + " was made from " + example.string() +
                               ", not from " + SourcePath("mygame.asm").string() +
                               ": if it is another game's (the guide's example, say), build this one into a folder "
                               "of its own, or name this game's release with --earlier FOLDER.\nscript_asm: " +
                               out.string() + " holds a build with the same stamp"),
            std::string::npos)
      << result.output;
  result = Assemble(".stamp 1" + game.substr(8), out, {}, "mygame.asm");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output, "");
}

// The record of the build the tests assemble at build time from the sample
// source: its source, stamp, labels and texts, and each file's size and
// SHA-256 as the previous release's tools wrote those files, byte for byte.
TEST(BuildRecord, NamesTheSourceTheStampTheFilesLabelsAndTexts) {
  const fs::path folder = fs::path(TEV_BUILD_DIR) / "tests" / "fixtures" / "sample";
  const std::string record = testing_support::ReadText(folder / "BuildRecord.txt");
  const fs::path source = fs::path(TEV_SOURCE_DIR) / "tests" / "tools" / "fixtures" / "sample.asm";
  const std::string lines =
      "script_asm build record 1\n"
      "source " + fs::weakly_canonical(source).string() + "\n"
      "stamp 539230465\n"
      "file Script.src 264 b0a3c3e89ba8b3883a7c040a38423340c77e6100c9a77741f244fae9b71a23a5\n"
      "file File.dat 112 c998a643826fe005076fcc00af1c80eb5e72ef920bbbfb2ba31f79f96d03b9d8\n"
      "file Text.dat 49 91742ea841ad7034555226f431f461d6b35c3f2bcf9dd6dd4cdf07dda34983a5\n"
      "file Mem.dat 48 ad7a658f3710b7407f5bcedc61abfb5f6afbdcd590b601d2715f036aa9d45eb1\n"
      "file Point.dat 52 93a53ee9d23611b768dd1148dfe81a7dd655b84f8bd1483d9ad4a21e2fd6c3a5\n"
      "label 1 12 helper\n"
      "label 2 44 main\n"
      "label 9 260 far\n"
      "text 5 16\n"
      "text 6 25\n";
  EXPECT_EQ(record.substr(0, lines.size()), lines);
  EXPECT_TRUE(std::regex_match(record.substr(std::min(lines.size(), record.size())), std::regex("end [0-9a-f]{64}\n")))
      << record;
}

// The text with its first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Saves keep labels by number, each with its code offset; the names are the
// source's alone. Two labels' lines swapped over blocks of one size (a
// choice that now leads the other way, two buttons of the guide's menu that
// trade their labels) keep every number at its offset and pass, with the
// record or without, as they did before there was a record. Blocks that
// move do not: the refusal names what moved by the names the record keeps,
// and calls no old label new.
TEST_F(EarlierBuildTest, LabelsAreJudgedByNumberAndOffsetAndTheRecordOnlyNamesWhatMoved) {
  const std::string guide = testing_support::ReadText(fs::path(TEV_SOURCE_DIR) / "docs" / "example" / "script.asm");
  const std::string game = R"(.stamp 4
main:
    btn_init(empty, empty, 0)
    btn_set(1, 0, 0, a_clicked, file("A"), 0, 0)
    btn_set(1, 0, 0, b_clicked, file("B"), 1, 0)
    btn_set(1, 0, 0, c_clicked, file("C"), 2, 0)
    wait(0, -1)
    jz chose_river, r2
    jmp chose_gate
chose_river:
    mov r2, 1
    jmp answered
chose_gate:
    mov r2, 2
    jmp answered
answered:
    end
a_clicked:
    mov r10, 1
    ret
b_clicked:
    sp_text(0, 585, 780, "Help", 24)
    ret
c_clicked:
    wait_clear()
    ret
)";
  auto swapped = [](const std::string& text, const std::string& a, const std::string& b) {
    return Replaced(Replaced(Replaced(text, a, "@@"), b, a), "@@", b);
  };
  const std::string a = "a_clicked:\n    mov r10, 1\n    ret\n";
  const std::string b = "b_clicked:\n    sp_text(0, 585, 780, \"Help\", 24)\n    ret\n";
  const std::string c = "c_clicked:\n    wait_clear()\n    ret\n";
  const std::string n = "n_clicked:\n    mov r10, 4\n    ret\n";
  struct Case {
    const char* what;
    std::string earlier, patch;
    // With the record: what the refusal says of the labels, "was" and "now"
    // standing for label names in the patch ('NAME' (SOURCE:LINE)); empty
    // when the patch passes.
    std::string said;
  };
  const Case cases[] = {
      {"two labels' lines swapped", game, swapped(game, "chose_river:\n", "chose_gate:\n"), ""},
      {"two buttons of the guide's menu trade labels", guide, swapped(guide, "start_clicked:", "load_clicked:"),
       ""},
      {"two blocks swapped", game, swapped(game, a, b),
       "label number 5 is [b_clicked] here: saves keep labels by number, and [a_clicked], label 5 at code offset N "
       "in the earlier build, is label 6 at code offset N here"},
      {"a block moved before the others", game, Replaced(game, a, c + a).substr(0, game.size()),
       "label number 5 is [c_clicked] here: saves keep labels by number, and [a_clicked], label 5 at code offset N "
       "in the earlier build, is label 6 at code offset N here"},
      {"a block moved and a label inserted after it", game, Replaced(game, a, c + n + a).substr(0, game.size() + n.size()),
       "[n_clicked] is a new label among the earlier build's: it takes number 6, and the labels after it take the "
       "next numbers: saves keep labels by number, and [a_clicked], label 5 at code offset N in the earlier build, "
       "is label 7 at code offset N here"},
  };
  const fs::path out = root_.path() / "script";
  const std::string source = SourcePath("p.asm").string();
  const std::regex offsets("code offset [0-9]+");
  for (const Case& c : cases) {
    for (const bool withRecord : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (withRecord ? ", with the record" : ", without the record"));
      ASSERT_TRUE(BuildEarlier(c.earlier, out, withRecord, "p.asm"));
      const std::map<std::string, std::vector<uint8_t>> before = Folder(out);
      const testing_support::RunResult result = Assemble(c.patch, out, {}, "p.asm");
      if (c.said.empty()) {
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(Text(testing_support::ReadFile(out / "Point.dat")), Text(before.at("Point.dat")))
            << "every label number at its offset";
        continue;
      }
      EXPECT_EQ(result.exitCode, 1) << result.output;
      EXPECT_EQ(Folder(out), before);
      if (!withRecord) continue;
      std::string expected = c.said;
      for (size_t at; (at = expected.find('[')) != std::string::npos;) {
        const size_t end = expected.find(']', at);
        expected.replace(at, end + 1 - at, LabelNamed(source, c.patch, expected.substr(at + 1, end - at - 1)));
      }
      const std::string said = std::regex_replace(result.output, offsets, "code offset N");
      EXPECT_NE(said.find(expected), std::string::npos) << said << "\nexpected: " << expected;
      EXPECT_EQ(said.find("new label among the earlier build's: it takes number 5"), std::string::npos) << said;
    }
  }
}

// The record is evidence about the files, never a stand-in for them. A maker
// restores a release's five files into the build folder where the record of
// a later work build of theirs stays, of another stamp or of the same one.
// The record is named as another build's, with the advice to remove it, and
// the release is judged from its five files, as without a record: a patch
// of the release whose first text grows is refused just as it is without
// the stale record, and a patch that keeps every place is written, with
// its own record.
TEST_F(EarlierBuildTest, ARecordOfAnotherBuildBesideRestoredFilesIsNamedAndTheFilesAreJudgedAlone) {
  const std::string release = Replaced(Chapter, ".stamp 7", ".stamp 2");
  const std::string grown = Replaced(release, "The rain had stopped.", "The rain had stopped at last.");
  const std::string kept = Replaced(Patched, ".stamp 7", ".stamp 2");
  struct Case {
    const char* what;
    std::string work;
    std::string why;  // what the line about the record says of it; "N" for the files that differ
  };
  const Case cases[] = {
      {"of another stamp", Replaced(kept, ".stamp 2", ".stamp 3"), "its stamp is 3, that of the five files beside it 2"},
      {"of the same stamp", Replaced(kept, "We set out at dawn.", "We set out at noon."),
       "the five files beside it are a whole build of their own, N of them not as it gives them"},
  };
  const fs::path out = root_.path() / "work" / "script";
  const fs::path aside = root_.path() / "aside";
  const std::string source = fs::weakly_canonical(SourcePath("ch.asm")).string();
  const std::map<std::string, std::vector<uint8_t>> keptBuild = [&] {
    EXPECT_EQ(Assemble(kept, root_.path() / "kept").exitCode, 0);
    return Folder(root_.path() / "kept");
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    ASSERT_EQ(Assemble(release, out).exitCode, 0);
    std::map<std::string, std::vector<uint8_t>> copy = Folder(out);
    copy.erase("BuildRecord.txt");
    ASSERT_EQ(Assemble(c.work, out).exitCode, 0);
    int differ = 0;
    for (const auto& [name, bytes] : copy) {
      differ += testing_support::ReadFile(out / name) != bytes;
      ASSERT_TRUE(testing_support::WriteFile(out / name, bytes));  // restored
    }
    ASSERT_GT(differ, 1);
    const std::string why = std::regex_replace(c.why, std::regex("N of them"), std::to_string(differ) + " of them");
    const std::string seen = out.string() + "/BuildRecord.txt is the record of another build (stamp " +
                             (c.work.find(".stamp 3") != std::string::npos ? "3" : "2") + ", from " + source +
                             "): " + why + ", so the build in " + out.string() + " is judged from its five files alone";

    // The refusal the release gives alone, its record put aside for it.
    fs::rename(out / "BuildRecord.txt", aside);
    const testing_support::RunResult alone = Assemble(grown, out);
    ASSERT_EQ(alone.exitCode, 1) << alone.output;
    ASSERT_NE(alone.output.find(":14: the text \"The rain had stopped at last.\""), std::string::npos) << alone.output;
    fs::rename(aside, out / "BuildRecord.txt");
    const std::map<std::string, std::vector<uint8_t>> before = Folder(out);
    testing_support::RunResult result = Assemble(grown, out);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "script_asm: " + seen + ". Remove that record.\n" + alone.output);
    EXPECT_EQ(Folder(out), before);

    result = Assemble(kept, out);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "script_asm: warning: " + seen + "; this build's record replaces it.\n");
    EXPECT_EQ(Folder(out), keptBuild);
  }
}

// A record given back with CRLF line ends (git's core.autocrlf on a folder
// shared with a Windows machine), or without an end to its last line, is the
// same record: a patch that keeps every place passes, one that moves a text
// is refused at that text, and a file that is not as the record gives it is
// still named.
TEST_F(EarlierBuildTest, ARecordWithOtherLineEndsIsTheSameRecord) {
  const std::string grown = Replaced(Chapter, "The rain had stopped.", "The rain had stopped at last.");
  auto crlf = [](const std::string& text) { return std::regex_replace(text, std::regex("\n"), "\r\n"); };
  struct Ends {
    const char* what;
    std::function<std::string(const std::string&)> change;
  };
  const Ends ends[] = {
      {"CRLF", crlf},
      {"no end to its last line", [](const std::string& text) { return text.substr(0, text.size() - 1); }},
      {"CRLF, no end to its last line",
       [&](const std::string& text) { return crlf(text).substr(0, crlf(text).size() - 2); }},
  };
  const fs::path out = root_.path() / "script";
  const fs::path built = root_.path() / "built";
  ASSERT_EQ(Assemble(Chapter, built).exitCode, 0);
  const std::string source = SourcePath("ch.asm").string();
  struct Case {
    const char* what;
    const std::string* patch;
    bool damaged;       // a letter of a text of Text.dat changed
    std::string first;  // the start of what script_asm says
  };
  const Case cases[] = {
      {"a patch that keeps every place", &Patched, false, ""},
      {"a text grown", &grown, false, source + ":14: the text \"The rain had stopped at last.\" is 29 bytes long"},
      {"over a damaged Text.dat", &Patched, true, "script_asm: " + out.string() + "/Text.dat is not as script_asm wrote it"},
  };
  for (const Ends& e : ends) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(e.what) + ": " + c.what);
      fs::remove_all(out);
      fs::copy(built, out);
      const std::string record = testing_support::ReadText(out / "BuildRecord.txt");
      ASSERT_TRUE(testing_support::WriteFile(out / "BuildRecord.txt", e.change(record)));
      if (c.damaged) {
        std::vector<uint8_t> texts = testing_support::ReadFile(out / "Text.dat");
        texts.at(adv::TableHeaderSize + 4) ^= 0x01;
        ASSERT_TRUE(testing_support::WriteFile(out / "Text.dat", texts));
      }
      const testing_support::RunResult result = Assemble(*c.patch, out);
      EXPECT_EQ(result.exitCode, c.first.empty() ? 0 : 1) << result.output;
      EXPECT_EQ(result.output.rfind(c.first, 0), 0u) << result.output;
      if (c.first.empty()) {
        EXPECT_EQ(result.output, "");
      }
    }
  }
}

// The record keeps the source's canonical path. The same source given
// through a link, from another working folder, or after its project folder
// was moved is the same source: a refusal over its build says nothing of
// another source. A really different file is named, with the advice of a
// folder of its own when its labels show another game and without it when
// they are this game's (a copy of the source), in a refusal for moved
// places and in one over a damaged build alike.
TEST_F(EarlierBuildTest, TheSameSourceByAnotherPathIsNoOtherSource) {
  const fs::path project = root_.path() / "proj";
  const fs::path moved = root_.path() / "moved";
  const std::string grown = Replaced(Chapter, "The rain had stopped.", "The rain had stopped at last.");
  ASSERT_TRUE(testing_support::WriteFile(project / "src" / "ch.asm", Chapter));
  // script_asm from a working folder, on a source and into a folder given
  // as paths from there.
  auto run = [](const fs::path& working, const std::string& source, const std::string& out) {
    testing_support::ProgramRun program;
    program.program = fs::path(TEV_BUILD_DIR) / "tools" / "script_asm";
    program.arguments = {"-o", out, source};
    program.workingFolder = working;
    return testing_support::RunProgram(program);
  };
  const fs::path link = root_.path() / "link.asm";
  fs::create_symlink(project / "src" / "ch.asm", link);
  ASSERT_EQ(run(root_.path(), link.string(), "built").exitCode, 0);
  EXPECT_NE(testing_support::ReadText(root_.path() / "built" / "BuildRecord.txt")
                .find("\nsource " + fs::weakly_canonical(project / "src" / "ch.asm").string() + "\n"),
            std::string::npos)
      << "the canonical path, not the link's";

  const std::string out = (project / "work" / "script").string();
  const std::string recorded = fs::weakly_canonical(project / "src" / "ch.asm").string();
  const std::string other = ".stamp 7\nmain:\n    text(0, \"Hello.\", \"Me\", empty)\n    end\n";
  ASSERT_TRUE(testing_support::WriteFile(root_.path() / "other.asm", other));
  ASSERT_TRUE(testing_support::WriteFile(root_.path() / "copy.asm", grown));
  const std::string anotherGame =
      "script_asm: the build in " + out + " was made from " + recorded + ", not from " +
      fs::weakly_canonical(root_.path() / "other.asm").string() +
      ": if it is another game's (the guide's example, say), build this one into a folder of its own, or name this "
      "game's release with --earlier FOLDER.\n";
  const std::string aCopy =
      "script_asm: the build in " + out + " was made from " + recorded + ", another file with this source's labels.\n";
  struct Case {
    const char* what;
    std::function<testing_support::RunResult()> patch;
    bool damaged;      // Text.dat of the earlier build cut short
    std::string note;  // the line about the source; "" for none
  };
  const Case cases[] = {
      {"through a link", [&] {
         EXPECT_TRUE(testing_support::WriteFile(project / "src" / "ch.asm", grown));
         return run(root_.path(), link.string(), out);
       }, false, ""},
      {"from another working folder", [&] {
         EXPECT_TRUE(testing_support::WriteFile(project / "src" / "ch.asm", grown));
         return run(project / "src", "ch.asm", out);
       }, false, ""},
      {"from its project folder, moved", [&] {
         EXPECT_TRUE(testing_support::WriteFile(project / "src" / "ch.asm", grown));
         fs::rename(project, moved);
         const testing_support::RunResult result = run(moved, "src/ch.asm", "work/script");
         fs::rename(moved, project);
         return result;
       }, false, ""},
      {"another game", [&] { return run(root_.path(), "other.asm", out); }, false, anotherGame},
      {"another game, over a damaged build", [&] { return run(root_.path(), "other.asm", out); }, true, anotherGame},
      {"a copy of the source", [&] { return run(root_.path(), "copy.asm", out); }, false, aCopy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(project / "work");
    ASSERT_TRUE(testing_support::WriteFile(project / "src" / "ch.asm", Chapter));
    ASSERT_EQ(run(project, "src/ch.asm", "work/script").exitCode, 0);
    if (c.damaged) {
      std::vector<uint8_t> texts = testing_support::ReadFile(fs::path(out) / "Text.dat");
      texts.resize(texts.size() - 3);
      ASSERT_TRUE(testing_support::WriteFile(fs::path(out) / "Text.dat", texts));
    }
    const testing_support::RunResult result = c.patch();
    EXPECT_EQ(result.exitCode, 1) << result.output;
    if (c.note.empty()) {
      EXPECT_EQ(result.output.find("was made from"), std::string::npos) << result.output;
      EXPECT_NE(result.output.find(":14: the text \"The rain had stopped at last.\""), std::string::npos) << result.output;
    } else {
      EXPECT_NE(result.output.find("\n" + c.note + "script_asm: " + out + " holds a" + (c.damaged ? " damaged" : "")),
                std::string::npos)
          << result.output;
    }
  }
}

}  // namespace
