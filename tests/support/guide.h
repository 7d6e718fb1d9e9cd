// The guide for game makers (docs/making-a-game.md) as tests read it: its
// script snippets and its tables, so that what it tells is checked against
// the assembler's command list and against runs of its example game.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace testing_support {

// The guide's text (TEV_SOURCE_DIR is the tree the test was built from).
inline std::string GuideText() {
  return ReadText(std::filesystem::path(TEV_SOURCE_DIR) / "docs" / "making-a-game.md");
}

// The bodies of the fenced blocks opened with ```language, in order.
inline std::vector<std::string> GuideSnippets(std::string_view guide, std::string_view language) {
  const std::string fence = "```" + std::string(language) + "\n";
  std::vector<std::string> snippets;
  size_t at = 0;
  while ((at = guide.find(fence, at)) != std::string_view::npos) {
    if (at > 0 && guide[at - 1] != '\n') {
      at += fence.size();
      continue;
    }
    const size_t begin = at + fence.size();
    const size_t end = guide.find("\n```", begin - 1);
    if (end == std::string_view::npos) break;
    snippets.emplace_back(guide.substr(begin, end + 1 - begin));
    at = end + 4;
  }
  return snippets;
}

// The cells of each row of the first table after the heading line (given
// whole, "## Reading the log"), header and rule rows left out, each cell
// trimmed; empty when the heading or its table is missing.
inline std::vector<std::vector<std::string>> GuideTable(std::string_view guide, std::string_view heading) {
  std::vector<std::vector<std::string>> rows;
  size_t at = guide.find("\n" + std::string(heading) + "\n");
  if (at == std::string_view::npos) return rows;
  at = guide.find("\n|", at);
  if (at == std::string_view::npos) return rows;
  bool header = true;
  while (at != std::string_view::npos && at + 1 < guide.size() && guide[at + 1] == '|') {
    const size_t begin = at + 2;
    const size_t end = guide.find('\n', begin);
    const std::string_view line = guide.substr(begin, end == std::string_view::npos ? end : end - begin);
    at = end;
    if (line.substr(0, 3) == "---") continue;
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string> cells;
    size_t from = 0;
    for (size_t bar = line.find('|'); bar != std::string_view::npos; bar = line.find('|', from)) {
      std::string_view cell = line.substr(from, bar - from);
      while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
      while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
      cells.emplace_back(cell);
      from = bar + 1;
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

// The text between the first pair of backticks of a cell; empty when there
// is none.
inline std::string CodeSpan(std::string_view cell) {
  const size_t open = cell.find('`');
  if (open == std::string_view::npos) return "";
  const size_t close = cell.find('`', open + 1);
  if (close == std::string_view::npos) return "";
  return std::string(cell.substr(open + 1, close - open - 1));
}

}  // namespace testing_support
