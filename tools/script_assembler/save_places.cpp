// The places a save points at, compared between an earlier build of a script
// and a new one with the same stamp (which the game takes over old saves and
// "system.dat" without asking). A save holds:
// - places in the code: where the script goes on (the snapshot's mark: a
//   line's or a choice's command call, or the instruction after save_point),
//   return addresses (after every gosub and every command call, where a
//   button's or system button's label was called from), the load-after
//   label, the labels of buttons, choices, voice calls and the script thread
//   (offsets), the thread's label number, and each backlog line's position;
// - Text.dat offsets: the operands a line's or a choice's call had pushed
//   when the snapshot was taken (the call runs again on a load and reads
//   them), and the save title; at each offset the game reads the text's
//   read-mark id (the bit of "system.dat" the text marks);
// - File.dat record numbers: the pictures of layers, buttons, the message
//   window and choices, and the sounds that play.
// So every label keeps its number and offset; the code keeps its layout (the
// same instructions at the same offsets; operand values may change) up to the
// end of its last command call, gosub or label; every text of the earlier
// build keeps its offset and id (its words may change, and the last one its
// length); every File.dat name keeps its record. New code, texts and names
// may follow the old ones.
//
// Both builds come in as stored (tables scrambled or not) and are read
// through the program's bounded views.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "format/command_table.h"
#include "format/script_image.h"
#include "script_assembler.h"
#include "sys/byte_stream.h"
#include "sys/text_codec.h"

namespace scriptasm {
namespace {

// One instruction of the code as the interpreter walks it: a core
// instruction with its operand words, or one word it skips.
struct Step {
  uint32_t offset;   // from the start of the file
  uint32_t end;
  uint32_t word;     // the instruction word, or the skipped word
  uint32_t command;  // the command code of a call
  bool core;
};

std::vector<Step> Walk(const std::vector<uint8_t>& script) {
  std::vector<Step> steps;
  const sys::ByteReader code(script);
  for (uint32_t at = adv::LabelBase; at + 4 <= script.size();) {
    const uint32_t word = code.u32(at);
    const uint32_t opcode = adv::CommandIndexOf(word);
    Step step{at, at + 4, word, 0, false};
    if (adv::CommandGroupOf(word) == adv::CoreGroup && opcode >= 1 &&
        opcode <= static_cast<uint32_t>(adv::CoreInstructionCount)) {
      const uint32_t end = at + 4 + 4 * adv::CoreInstructionShape(opcode).count;
      if (end <= script.size()) {
        step.core = true;
        step.end = end;
        if (opcode == adv::Core_op_call) step.command = code.u32(at + 4);
      }
    }
    steps.push_back(step);
    at = step.end;
  }
  return steps;
}

bool Calls(const Step& step) {
  const uint32_t opcode = adv::CommandIndexOf(step.word);
  return step.core && (opcode == adv::Core_op_call || opcode == adv::Core_gosub);
}

std::vector<std::string> ReadFileNames(const std::vector<uint8_t>& table) {
  std::vector<std::string> names;
  const uint32_t records = adv::FileListRecordCount(table.size());
  for (uint32_t r = 0; r < records; ++r) {
    const char* name = reinterpret_cast<const char*>(adv::FileListRecord(table.data(), table.size(), r));
    names.emplace_back(name, strnlen(name, adv::FileRecordSize));
  }
  return names;
}

std::vector<uint32_t> ReadLabels(const std::vector<uint8_t>& table) {
  std::vector<uint32_t> offsets(adv::PointListLabelCount(table.size()) + 1, 0);
  for (uint32_t n = 1; n < offsets.size(); ++n) adv::PointListLabel(table.data(), table.size(), n, &offsets[n]);
  return offsets;
}

// A build as the comparison reads it, its tables descrambled.
struct Build {
  const std::vector<uint8_t>* script;
  std::vector<uint8_t> tables[adv::TableFileCount];
  adv::ScriptImageInfo info;
  bool usable;

  explicit Build(const GameFiles& files) : script(&files.script) {
    usable = adv::ScriptImageCheck(files.script.data(), files.script.size(), &info);
    for (int i = 0; i < adv::TableFileCount; ++i) {
      tables[i] = files.tables[i];
      usable = usable && adv::TableImageSizeOk(tables[i].size());
      adv::TableImageDescramble(tables[i].data(), tables[i].size());
    }
  }
};

// A text as a message quotes it: UTF-8, cut after 40 characters.
std::string Quoted(const std::string& bytes) {
  std::string utf8 = sys::toUtf8(bytes);
  size_t at = 0;
  for (int characters = 0; at < utf8.size() && characters < 40; ++characters)
    at += std::max<size_t>(sys::utf8CharacterLength(std::string_view(utf8).substr(at)), 1);
  if (at < utf8.size()) utf8 = utf8.substr(0, at) + "...";
  return "\"" + utf8 + "\"";
}

class Comparison {
 public:
  Comparison(const AssembleResult& build, const Build& earlier, const Build& now, std::string_view sourceName)
      : result_(build), earlier_(earlier), now_(now), source_(sourceName) {}

  std::string Run() {
    Code();
    Texts();
    Files();
    std::sort(errors_.begin(), errors_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [line, message] : errors_) text += source_ + ":" + std::to_string(line) + ": " + message + "\n";
    return text;
  }

 private:
  void Error(int line, const std::string& message) { errors_.emplace_back(line, message); }

  // The source line whose code holds the byte at offset; the last line that
  // made code when the offset lies past it (1 without any).
  int LineAt(uint32_t offset) const {
    int line = 1;
    for (const LineMapEntry& entry : result_.lineMap) {
      if (entry.start <= offset && offset < entry.end) return entry.line;
      if (entry.start <= offset) line = entry.line;
    }
    return line;
  }

  std::string LabelName(uint32_t number) const {
    auto found = result_.places.labels.find(number);
    return found == result_.places.labels.end() ? "" : found->second.name;
  }
  int LabelLine(uint32_t number) const {
    auto found = result_.places.labels.find(number);
    return found == result_.places.labels.end() ? 1 : found->second.line;
  }

  void Code() {
    const std::vector<uint32_t> before = ReadLabels(earlier_.tables[adv::TablePointList]);
    const std::vector<uint32_t> after = ReadLabels(now_.tables[adv::TablePointList]);
    // The first label that lost its number or its offset.
    uint32_t moved = 0;
    for (uint32_t n = 1; n < before.size() && !moved; ++n)
      if (n >= after.size() || after[n] != before[n]) moved = n;
    std::string label;
    if (moved && moved < after.size() && !LabelName(moved).empty())
      label = "label number " + std::to_string(moved) + ", '" + LabelName(moved) + "' (" + source_ + ":" +
              std::to_string(LabelLine(moved)) + "), moves from code offset " +
              std::to_string(adv::LabelBase + before[moved]) + " to " + std::to_string(adv::LabelBase + after[moved]);
    else if (moved)
      label = "label number " + std::to_string(moved) + " (code offset " +
              std::to_string(adv::LabelBase + before[moved]) + " in the earlier build) is gone";

    // The first instruction before the end of the earlier code's last place
    // a save can hold that is not the same instruction at the same offset.
    const std::vector<Step> old = Walk(*earlier_.script);
    const std::vector<Step> fresh = Walk(*now_.script);
    uint32_t limit = 0;
    for (const Step& step : old)
      if (Calls(step)) limit = std::max(limit, step.end);
    for (uint32_t n = 1; n < before.size(); ++n)
      if (adv::LabelBase + uint64_t{before[n]} <= earlier_.script->size())
        limit = std::max(limit, adv::LabelBase + before[n]);
    std::optional<uint32_t> changed;
    for (size_t i = 0; i < old.size() && old[i].offset < limit && !changed; ++i) {
      const bool same = i < fresh.size() && fresh[i].offset == old[i].offset && fresh[i].end == old[i].end &&
                        fresh[i].core == old[i].core && fresh[i].command == old[i].command &&
                        (!old[i].core || fresh[i].word == old[i].word);
      if (!same) changed = old[i].offset;
    }

    if (!changed && !moved) return;
    if (!changed) {
      // Labels renumbered (a label added or dropped) with the code in place.
      Error(LabelLine(moved), "the labels are numbered anew: " + label);
      return;
    }
    std::string message = "the code from this line on does not stand where saves of the earlier build point";
    if (!label.empty()) message += ": " + label;
    Error(LineAt(*changed), message);
  }

  void Texts() {
    const std::vector<StoredText> old = ReadTextRecords(earlier_.tables[adv::TableTextList]);
    const std::vector<StoredText> fresh = ReadTextRecords(now_.tables[adv::TableTextList]);
    const std::vector<int>& lines = result_.places.textLines;
    auto lineOf = [&](size_t k) { return k < lines.size() ? lines[k] : 1; };
    for (size_t k = 0; k < old.size(); ++k) {
      if (k < fresh.size() && fresh[k].offset == old[k].offset && fresh[k].id == old[k].id) continue;
      if (k >= fresh.size()) {
        const size_t last = fresh.empty() ? 0 : fresh.size() - 1;
        Error(fresh.empty() ? 1 : lineOf(last),
              "the texts end here, where the earlier build goes on with " + Quoted(old[k].bytes) +
                  " at Text.dat offset " + std::to_string(old[k].offset) + " and " +
                  std::to_string(old.size() - k - 1) + " more: saves point at them");
        return;
      }
      if (k > 0 && fresh[k - 1].bytes.size() != old[k - 1].bytes.size()) {
        Error(lineOf(k - 1), "the text " + Quoted(fresh[k - 1].bytes) + " is " +
                                 std::to_string(fresh[k - 1].bytes.size()) +
                                 " bytes long in Shift-JIS, where the earlier build's text at its place, " +
                                 Quoted(old[k - 1].bytes) + ", is " + std::to_string(old[k - 1].bytes.size()) +
                                 ": every text after it moves, so saves would show part of another text (the next, " +
                                 Quoted(fresh[k].bytes) + " at " + source_ + ":" + std::to_string(lineOf(k)) +
                                 ", moves from Text.dat offset " + std::to_string(old[k].offset) + " to " +
                                 std::to_string(fresh[k].offset) + ")");
        return;
      }
      Error(lineOf(k), "the text " + Quoted(fresh[k].bytes) + " is at Text.dat offset " +
                           std::to_string(fresh[k].offset) + " with read-mark id " + std::to_string(fresh[k].id) +
                           ", where saves point at the earlier build's " + Quoted(old[k].bytes) + " at offset " +
                           std::to_string(old[k].offset) + " with id " + std::to_string(old[k].id));
      return;
    }
  }

  void Files() {
    const std::vector<std::string> old = ReadFileNames(earlier_.tables[adv::TableFileList]);
    const std::vector<std::string> fresh = ReadFileNames(now_.tables[adv::TableFileList]);
    const auto& lines = result_.places.fileLines;
    auto lineOf = [&](const std::string& name) {
      auto found = lines.find(name);
      return found == lines.end() ? 1 : found->second;
    };
    for (size_t r = 0; r < old.size(); ++r) {
      if (r < fresh.size() && fresh[r] == old[r]) continue;
      const std::string number = " (File.dat record " + std::to_string(r) + ")";
      if (std::find(fresh.begin(), fresh.end(), old[r]) == fresh.end()) {
        const int line = r < fresh.size() ? lineOf(fresh[r]) : 1;
        Error(line, "the earlier build names file(\"" + sys::toUtf8(old[r]) + "\")" + number +
                        ", which this source no longer names: saves showing it, and the names after it, would "
                        "show other pictures or play other sounds");
      } else {
        Error(lineOf(fresh[r]), "file(\"" + sys::toUtf8(fresh[r]) + "\") is a name the earlier build does not have and sorts before file(\"" +
                                    sys::toUtf8(old[r]) + "\")" + number +
                                    ": that name and every name after it take other record numbers, so saves would "
                                    "show other pictures or play other sounds");
      }
      return;
    }
  }

  const AssembleResult& result_;
  const Build& earlier_;
  const Build& now_;
  std::string source_;
  std::vector<std::pair<int, std::string>> errors_;
};

}  // namespace

std::string CheckSavePlaces(const AssembleResult& build, const GameFiles& earlier, std::string_view sourceName) {
  const Build before(earlier);
  const Build now(build.files);
  if (!before.usable || !now.usable || before.info.buildStamp != now.info.buildStamp) return "";
  return Comparison(build, before, now, sourceName).Run();
}

}  // namespace scriptasm
