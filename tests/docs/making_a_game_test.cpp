// The guide for game makers (docs/making-a-game.md) against what it
// describes: every script snippet assembles with the checks script_asm
// makes, its table of the everyday commands gives each command's arguments
// exactly as the assembler's command list does (and explains each of them,
// and every command the example game calls), and its worked example of the
// line map leads to the line of the example script it names. The example
// game's test (tests/e2e) checks the guide's table of log lines against a
// run of the example.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "format/command_table.h"
#include "format/script_format.h"
#include "script_assembler.h"
#include "support/files.h"
#include "support/guide.h"

namespace fs = std::filesystem;

namespace {

using testing_support::CodeSpan;
using testing_support::GuideTable;

const fs::path ExampleScript = fs::path(TEV_SOURCE_DIR) / "docs" / "example" / "script.asm";

const adv::CommandName* FindCommand(const std::string& name) {
  for (const adv::CommandName& entry : adv::AllCommandNames())
    if (name == entry.name && adv::CommandGroupOf(entry.code) != adv::CoreGroup) return &entry;
  return nullptr;
}

TEST(MakingAGameGuide, EveryScriptSnippetAssembles) {
  const std::vector<std::string> snippets = testing_support::GuideSnippets(testing_support::GuideText(), "asm");
  // The script, positions, voices, the title, back to the title, the backlog,
  // saves, auto mode after a load, debug output.
  ASSERT_GE(snippets.size(), 9u);
  for (size_t i = 0; i < snippets.size(); ++i) {
    const scriptasm::AssembleResult result =
        scriptasm::Assemble(snippets[i], {}, "guide snippet " + std::to_string(i + 1));
    EXPECT_TRUE(result.ok) << result.errors << "in:\n" << snippets[i];
    EXPECT_EQ(result.warnings, "") << "in:\n" << snippets[i];
  }
}

TEST(MakingAGameGuide, TheCommandTableGivesTheAssemblersArgumentsAndExplainsEach) {
  const auto rows = GuideTable(testing_support::GuideText(), "## The everyday commands");
  ASSERT_GE(rows.size(), 40u);
  std::set<std::string> listed;
  for (const std::vector<std::string>& row : rows) {
    ASSERT_EQ(row.size(), 3u) << "a row of three cells: command, arguments, meaning";
    const std::string name = CodeSpan(row[0]);
    EXPECT_TRUE(listed.insert(name).second) << name << " is listed twice";
    const adv::CommandName* command = FindCommand(name);
    if (!command) {
      ADD_FAILURE() << "'" << row[0] << "' is no command of the assembler's list";
      continue;
    }
    const std::string arguments = row[1] == "none" ? "" : CodeSpan(row[1]);
    EXPECT_EQ(arguments, command->arguments)
        << name << ": the guide's arguments differ from script_asm --commands " << name;
    std::vector<adv::CommandArgument> parsed;
    ASSERT_TRUE(adv::ParseCommandArguments(command->arguments, &parsed)) << name;
    for (const adv::CommandArgument& argument : parsed)
      EXPECT_NE(row[2].find("`" + std::string(argument.name) + "`"), std::string::npos)
          << name << ": the meaning does not explain `" << argument.name << "`";
  }

  // Every command the example game calls is explained.
  const std::string example = testing_support::ReadText(ExampleScript);
  ASSERT_FALSE(example.empty());
  const std::regex call(R"(([a-z_][a-z0-9_]*)\()");
  size_t lineStart = 0;
  while (lineStart < example.size()) {
    size_t lineEnd = example.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = example.size();
    std::string line = example.substr(lineStart, lineEnd - lineStart);
    line = line.substr(0, line.find(';'));
    for (std::sregex_iterator it(line.begin(), line.end(), call), end; it != end; ++it) {
      const std::string name = (*it)[1];
      if (FindCommand(name)) {
        EXPECT_TRUE(listed.count(name)) << "the example calls " << name << ", the table leaves it out";
      }
    }
    lineStart = lineEnd + 1;
  }
}

// The guide's log line "[N]内部エラー code = [0x00030003] sp_set_ex" and its
// map look-up "N: ../docs/example/script.asm:L" name the example's own call
// that shows BG.png.
TEST(MakingAGameGuide, TheLineMapExampleLeadsToTheExamplesCallThatShowsBg) {
  const std::string guide = testing_support::GuideText();
  std::smatch found;
  ASSERT_TRUE(std::regex_search(guide, found, std::regex(R"(\n(\d+): \.\./docs/example/script\.asm:(\d+)\n)")))
      << "the guide's map look-up";
  const uint32_t offset = static_cast<uint32_t>(std::stoul(found[1]));
  const int lineNumber = std::stoi(found[2]);
  EXPECT_NE(guide.find("[" + std::string(found[1]) + "]内部エラー code = [0x00030003] sp_set_ex  <- ../docs/example/script.asm:" +
                       std::string(found[2])),
            std::string::npos);
  EXPECT_EQ(adv::CommandCodeByName("sp_set_ex"), 0x030003u);

  const std::string source = testing_support::ReadText(ExampleScript);
  const scriptasm::AssembleResult result = scriptasm::Assemble(source, {}, "../docs/example/script.asm");
  ASSERT_TRUE(result.ok) << result.errors;
  EXPECT_EQ(scriptasm::LineMapLookUp(scriptasm::FormatLineMap(result.lineMap, "../docs/example/script.asm"), offset),
            "../docs/example/script.asm:" + std::to_string(lineNumber));
  std::string line;
  size_t at = 0;
  for (int n = 1; n <= lineNumber && at != std::string::npos; ++n) {
    const size_t end = source.find('\n', at);
    line = source.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? end : end + 1;
  }
  EXPECT_NE(line.find("sp_set_ex("), std::string::npos) << line;
  EXPECT_NE(line.find("file(\"BG\")"), std::string::npos) << line;
}

}  // namespace
