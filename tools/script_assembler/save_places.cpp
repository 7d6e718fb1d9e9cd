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
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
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

bool IsCoreInstruction(uint32_t word) {
  const uint32_t opcode = adv::CommandIndexOf(word);
  return adv::CommandGroupOf(word) == adv::CoreGroup && opcode >= 1 &&
         opcode <= static_cast<uint32_t>(adv::CoreInstructionCount);
}

std::vector<Step> Walk(const std::vector<uint8_t>& script) {
  std::vector<Step> steps;
  const sys::ByteReader code(script);
  for (uint32_t at = adv::LabelBase; at + 4 <= script.size();) {
    const uint32_t word = code.u32(at);
    const uint32_t opcode = adv::CommandIndexOf(word);
    Step step{at, at + 4, word, 0, false};
    if (IsCoreInstruction(word)) {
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

const adv::CommandName* CommandByCode(uint32_t code) {
  for (const adv::CommandName& command : adv::AllCommandNames())
    if (command.code == code && adv::CommandGroupOf(code) != adv::CoreGroup) return &command;
  return nullptr;
}

// The constant an operand word stands for, when it is one: an immediate, or
// a Mem.dat word read through the assembler's zero register.
std::optional<uint32_t> Constant(uint32_t word, const std::vector<uint8_t>& memList) {
  if (adv::OperandIsImmediate(word)) return word;
  if (adv::OperandKindOf(word) != adv::OperandMemWord || adv::OperandIndexOf(word) != ZeroRegister)
    return std::nullopt;
  const uint32_t index = adv::OperandOffsetOf(word);
  if (index >= adv::MemListWordCount(memList.size())) return std::nullopt;
  return sys::ByteReader(memList).u32(adv::TableHeaderSize + 4 * size_t{index});
}

// A text a command call names by a constant: the call's code offset and
// command, and the Text.dat offset it names.
struct TextCall {
  uint32_t call;
  const char* command;
  uint32_t text;
};

// Every text a command call of the code names by a constant (the texts of
// the lines saves hold), in code order.
std::vector<TextCall> TextCalls(const std::vector<Step>& steps, const std::vector<uint8_t>& script,
                                const std::vector<uint8_t>& memList) {
  std::vector<TextCall> calls;
  const sys::ByteReader code(script);
  size_t pushes = 0;  // the push instructions right before this step
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const uint32_t opcode = adv::CommandIndexOf(step.word);
    if (step.core && opcode == adv::Core_op_push) {
      ++pushes;
      continue;
    }
    const size_t before = pushes;
    pushes = 0;
    if (!step.core || opcode != adv::Core_op_call) continue;
    const adv::CommandName* command = CommandByCode(step.command);
    std::vector<adv::CommandArgument> arguments;
    if (!command || !adv::ParseCommandArguments(command->arguments, &arguments)) continue;
    if (arguments.size() > before) continue;  // arguments pushed some other way
    for (size_t k = 0; k < arguments.size(); ++k) {
      if (arguments[k].kind != adv::ArgumentKind::Text) continue;
      const Step& push = steps[i - arguments.size() + k];
      const std::optional<uint32_t> value = Constant(code.u32(push.offset + 4), memList);
      if (!value || *value == adv::EmptyTextValue || (*value & adv::StringRefBit)) continue;
      calls.push_back({step.offset, command->name, *value});
    }
  }
  return calls;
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

std::string Hex(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(word));
  return text;
}

// A text as a message quotes it: UTF-8, cut after 40 characters.
std::string Quoted(const std::string& bytes) {
  std::string utf8 = sys::toUtf8(bytes);
  size_t at = 0;
  for (int characters = 0; at < utf8.size() && characters < 40; ++characters)
    at += std::max<size_t>(sys::utf8CharacterLength(std::string_view(utf8).substr(at)), 1);
  if (at < utf8.size()) utf8 = utf8.substr(0, at) + "...";
  return "\"" + utf8 + "\"";
}

// The comparison of two builds. With the earlier build's record (its files
// checked against it), what differs is the source's doing, and the labels
// that moved are named by the names it keeps. Without it, a difference that
// a damaged file of the earlier build explains as well is said to fit both
// (damageFits). Either way what saves hold decides: label numbers and code
// offsets, Text.dat offsets and ids, File.dat records.
class Comparison {
 public:
  Comparison(const AssembleResult& build, const Build& earlier, const Build& now, std::string_view sourceName,
             const BuildRecord* record)
      : result_(build), earlier_(earlier), now_(now), source_(sourceName), record_(record) {
    for (const auto& [number, place] : result_.places.labels) numbers_[place.name] = number;
    if (record_)
      for (const RecordedLabel& label : record_->labels) earlierNames_.insert(label.name);
  }

  SavePlaceCheck Run() {
    Code();
    Texts();
    Files();
    std::sort(errors_.begin(), errors_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    SavePlaceCheck check;
    for (const auto& [line, message] : errors_)
      check.errors += source_ + ":" + std::to_string(line) + ": " + message + "\n";
    check.damageFits = damageFits_;
    return check;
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

  // The step that starts at offset; null when none does.
  static const Step* StepAt(const std::vector<Step>& steps, uint64_t offset) {
    const auto at = std::lower_bound(steps.begin(), steps.end(), offset,
                                     [](const Step& step, uint64_t place) { return step.offset < place; });
    return at != steps.end() && at->offset == offset ? &*at : nullptr;
  }
  // Whether two steps are the same instruction (its operands aside).
  static bool Same(const Step& a, const Step& b) {
    return a.end - a.offset == b.end - b.offset && a.core == b.core && a.command == b.command &&
           (!a.core || a.word == b.word);
  }

  // "'name' (SOURCE:LINE)" of a label of this build.
  std::string Named(uint32_t number) const {
    return "'" + LabelName(number) + "' (" + source_ + ":" + std::to_string(LabelLine(number)) + ")";
  }

  // The code offset of label n of a Point.dat read as labels.
  static uint64_t Place(const std::vector<uint32_t>& labels, int64_t n) {
    return adv::LabelBase + uint64_t{labels[static_cast<size_t>(n)]};
  }

  // ": saves keep labels by number, and ..." for the earlier label `was`,
  // label `now` of this build.
  std::string RenumberedTail(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, int64_t was,
                             int64_t now) const {
    return ": saves keep labels by number, and " + Named(static_cast<uint32_t>(now)) + ", label " +
           std::to_string(was) + " at code offset " + std::to_string(Place(before, was)) +
           " in the earlier build, is label " + std::to_string(now) + " at code offset " +
           std::to_string(Place(after, now)) + " here";
  }

  // When labels were inserted among the earlier build's (or some of them
  // removed), the labels after them are the earlier ones under numbers
  // shifted by the count, each as far from where it stood as the others
  // (the code between them is the same). Says so, naming the labels added
  // and the first earlier label renumbered (line: the line to report it
  // at); "" when the labels do not line up so. moved: the earlier label the
  // change shows at, so the labels were inserted or removed at that number
  // or before it (a label inserted right where an earlier one stands takes
  // its offset). changed: where the code first differs.
  //
  // Labels alone cannot always tell which label is new: after one more
  // block that reads like its neighbours (another button's `mov r10, N /
  // wait_clear() / ret`), each of those blocks' labels fits as the one
  // inserted. Without the record, the message then names the first and the
  // last that fit, and as renumbered the earlier label after all of them.
  std::string Renumbered(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, uint32_t moved,
                         const std::vector<Step>& old, const std::vector<Step>& fresh,
                         std::optional<uint32_t> changed, int* line) const {
    const int64_t shift = static_cast<int64_t>(after.size()) - static_cast<int64_t>(before.size());
    if (shift == 0) return "";
    const int64_t count = static_cast<int64_t>(before.size());
    // at: the first number inserted or removed; first: the first earlier
    // label after them, which is label first + shift now.
    int64_t at = 0, first = 0;
    for (int64_t n = 1; n <= moved && !at; ++n) {
      const int64_t from = shift > 0 ? n : n - shift;
      if (from >= count) continue;
      std::optional<int64_t> distance;
      bool even = true;
      for (int64_t m = from; m < count && even; ++m) {
        const int64_t d = static_cast<int64_t>(Place(after, m + shift)) - static_cast<int64_t>(Place(before, m));
        even = !distance || *distance == d;
        distance = d;
      }
      if (even) at = n, first = from;
    }
    if (!at) return "";
    // The later labels that fit as the one inserted just as well: the
    // labels before each stand where the earlier ones of their numbers
    // stood, the code before it is the same, and the labels from it on line
    // up as those from at do.
    int64_t last = at;
    while (shift == 1 && last + 1 <= moved && last + 1 < count && (!changed || Place(after, last + 1) <= *changed) &&
           Place(after, last) == Place(before, last) && Place(after, last + 1) != Place(after, at))
      ++last;
    // A label added without code stands where the label after it stands,
    // and their places cannot tell which of the two is new: both are named,
    // and the first earlier label renumbered is the first at another place.
    const bool shared = shift == 1 && Place(after, at) == Place(after, at + 1);
    int64_t shown = last > at ? last : first;
    while (shared && shown + 1 < count && Place(after, shown + shift) == Place(after, at)) ++shown;
    const int64_t now = shown + shift;
    // The label renumbered runs the instruction it ran before.
    const Step* was = StepAt(old, Place(before, shown));
    const Step* is = StepAt(fresh, Place(after, now));
    if (LabelName(static_cast<uint32_t>(now)).empty() || !was || !is || !Same(*was, *is)) return "";
    *line = LabelLine(static_cast<uint32_t>(shift > 0 ? at : now));
    const std::string renumbered = RenumberedTail(before, after, shown, now);
    if (shift < 0) {
      const std::string gone = shift < -1 ? " and the " + std::to_string(-shift - 1) + " after it are" : " is";
      return "label " + std::to_string(at) + " of the earlier build (code offset " +
             std::to_string(Place(before, at)) + ")" + gone + " gone, so the labels after " +
             (shift < -1 ? "them" : "it") + " take lower numbers" + renumbered;
    }
    const uint32_t added = static_cast<uint32_t>(at);
    if (last > at) {
      const std::string which = last == at + 1 ? Named(added) + " and " + Named(added + 1)
                                               : "the labels from " + Named(added) + " to " +
                                                     Named(static_cast<uint32_t>(last));
      return "one of " + which + " is a new label among the earlier build's (their code reads alike, so the five "
             "files cannot tell which; the earlier build's record would), and the labels after it take the next "
             "numbers" + renumbered;
    }
    if (shared)
      return Named(added) + " and " + Named(added + 1) +
             " stand at one place, and one of them is a new label among the earlier build's, so the labels after "
             "them take the next numbers" + renumbered;
    if (shift == 1)
      return Named(added) + " is a new label among the earlier build's: it takes number " + std::to_string(added) +
             ", and the labels after it take the next numbers" + renumbered;
    return Named(added) + " and " + std::to_string(shift - 1) + (shift == 2 ? " label" : " labels") +
           " after it are new among the earlier build's: they take numbers " + std::to_string(added) + " to " +
           std::to_string(added + shift - 1) + ", and the labels after them take the numbers after those" +
           renumbered;
  }

  // With the earlier build's record, the labels the numbers and offsets show
  // moved are named by the names it keeps. From the earlier label at number
  // `at`, the first the change reaches (or the first after it whose name is
  // still here), back over the earlier labels renumbered by as many as it:
  // the first of them, with the labels inserted among their numbers (names
  // the earlier build lacks) or the earlier ones gone (line: the line to
  // report it at); "" when the label there keeps its number (it moved within
  // the code), or without the record. Names say what moved; they never call
  // for a refusal.
  std::string RenumberedByName(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, uint32_t at,
                               int* line) const {
    if (!record_ || !at) return "";
    const std::vector<RecordedLabel>& labels = record_->labels;
    auto start = std::find_if(labels.begin(), labels.end(), [&](const RecordedLabel& label) {
      return label.number >= at && label.number < before.size() && numbers_.count(label.name);
    });
    if (start == labels.end() || numbers_.at(start->name) == start->number) return "";
    const int64_t shift = int64_t{numbers_.at(start->name)} - int64_t{start->number};
    auto shifted = [&](const RecordedLabel& label) {
      const auto found = numbers_.find(label.name);
      return found != numbers_.end() && int64_t{found->second} - int64_t{label.number} == shift;
    };
    while (start != labels.begin() && std::prev(start)->number + 1 == start->number && shifted(*std::prev(start)))
      --start;
    const uint32_t was = start->number;
    const uint32_t now = numbers_.at(start->name);
    if (now >= after.size()) return "";
    const std::string renumbered = RenumberedTail(before, after, was, now);
    if (now > was) {
      std::vector<uint32_t> added;  // the new names among the numbers the earlier label moved past
      for (uint32_t n = was; n < now; ++n)
        if (!LabelName(n).empty() && !earlierNames_.count(LabelName(n))) added.push_back(n);
      *line = LabelLine(added.empty() ? now : added.front());
      if (added.size() == 1)
        return Named(added[0]) + " is a new label among the earlier build's: it takes number " +
               std::to_string(added[0]) + ", and the labels after it take the next numbers" + renumbered;
      if (added.size() > 1)
        return Named(added[0]) + " and " + std::to_string(added.size() - 1) +
               (added.size() == 2 ? " label" : " labels") +
               " after it are new among the earlier build's: they take numbers " + std::to_string(added[0]) +
               " to " + std::to_string(added.back()) + ", and the labels after them take the numbers after those" +
               renumbered;
      return "label number " + std::to_string(was) + " is " + Named(was) + " here" + renumbered;
    }
    std::vector<const RecordedLabel*> gone;  // earlier names no longer here, among the numbers it moved down past
    for (const RecordedLabel& label : labels)
      if (label.number >= now && label.number < was && !numbers_.count(label.name)) gone.push_back(&label);
    *line = LabelLine(now);
    if (gone.empty()) return "label number " + std::to_string(was) + " is " + Named(was) + " here" + renumbered;
    const std::string first = "'" + gone.front()->name + "', label " + std::to_string(gone.front()->number) +
                              " of the earlier build (code offset " + std::to_string(gone.front()->offset) + ")";
    if (gone.size() == 1) return first + ", is gone, so the labels after it take lower numbers" + renumbered;
    return first + " and " + std::to_string(gone.size() - 1) + (gone.size() == 2 ? " label" : " labels") +
           " after it are gone, so the labels after them take lower numbers" + renumbered;
  }

  // Whether the two builds' code differs in the instruction word at offset
  // alone: the same size, the same labels, and every other instruction
  // word the same (operands may differ, as a patch may change them). A
  // source that changes that one instruction fits, and so does one byte
  // damaged in the earlier Script.src.
  bool OneInstructionDiffers(uint32_t offset, const std::vector<uint32_t>& before, const std::vector<uint32_t>& after,
                             const std::vector<Step>& fresh) const {
    const std::vector<uint8_t>& script = *earlier_.script;
    if (script.size() != now_.script->size() || before != after) return false;
    const sys::ByteReader code(script);
    return std::all_of(fresh.begin(), fresh.end(),
                       [&](const Step& step) { return step.offset == offset || code.u32(step.offset) == step.word; });
  }

  void Code() {
    const std::vector<uint32_t> before = ReadLabels(earlier_.tables[adv::TablePointList]);
    const std::vector<uint32_t> after = ReadLabels(now_.tables[adv::TablePointList]);

    // The first instruction before the end of the earlier code's last place
    // a save can hold that is not the same instruction at the same offset.
    // A label's place holds the instruction a call of the label runs first.
    const std::vector<Step> old = Walk(*earlier_.script);
    const std::vector<Step> fresh = Walk(*now_.script);
    uint32_t limit = 0;
    for (const Step& step : old)
      if (Calls(step)) limit = std::max(limit, step.end);
    for (uint32_t n = 1; n < before.size(); ++n) {
      const uint64_t place = adv::LabelBase + uint64_t{before[n]};
      if (place > earlier_.script->size()) continue;
      const Step* first = StepAt(old, place);
      limit = std::max(limit, first ? first->end : static_cast<uint32_t>(place));
    }
    std::optional<uint32_t> changed;
    for (size_t i = 0; i < old.size() && old[i].offset < limit && !changed; ++i)
      if (i >= fresh.size() || fresh[i].offset != old[i].offset || !Same(fresh[i], old[i])) changed = old[i].offset;

    // The first label number that lost its offset (saves keep labels by
    // number: which name a number has does not matter to them); or, with
    // the labels in place but more or fewer of them, the one whose place
    // holds the change (a label inserted right at an earlier one's place
    // takes its number and offset, and the earlier one moves on).
    uint32_t moved = 0;
    for (uint32_t n = 1; n < before.size() && !moved; ++n)
      if (n >= after.size() || after[n] != before[n]) moved = n;
    uint32_t probe = moved;
    for (uint32_t n = 1; n < before.size() && !probe && changed && after.size() != before.size(); ++n)
      if (adv::LabelBase + uint64_t{before[n]} == *changed) probe = n;
    // With the record, the first earlier label the change reaches (its
    // number moved, or its code changed) is named by name.
    uint32_t reached = 0;
    for (uint32_t n = 1; n < before.size() && !reached; ++n)
      if (n >= after.size() || after[n] != before[n] || (changed && adv::LabelBase + uint64_t{before[n]} >= *changed))
        reached = n;
    int labelLine = moved ? LabelLine(moved) : 1;
    std::string label = RenumberedByName(before, after, reached, &labelLine);
    if (label.empty() && probe) label = Renumbered(before, after, probe, old, fresh, changed, &labelLine);
    if (!label.empty() || !moved) {
      // Said already, or nothing to say.
    } else if (moved < after.size() && !LabelName(moved).empty() && after.size() == before.size()) {
      label = "label number " + std::to_string(moved) + ", " + Named(moved) + ", moves from code offset " +
              std::to_string(adv::LabelBase + before[moved]) + " to " + std::to_string(adv::LabelBase + after[moved]);
    } else if (moved < after.size() && !LabelName(moved).empty()) {
      label = "label number " + std::to_string(moved) + " stood at code offset " +
              std::to_string(adv::LabelBase + before[moved]) + " in the earlier build and is " + Named(moved) +
              " at " + std::to_string(adv::LabelBase + after[moved]) +
              " here; with labels added or removed among the earlier ones, those after them are numbered anew";
    } else {
      label = "label number " + std::to_string(moved) + " (code offset " +
              std::to_string(adv::LabelBase + before[moved]) + " in the earlier build) is gone";
    }

    if (!changed && !moved) return;
    if (!changed) {
      // Labels renumbered (a label added or dropped) with the code in place.
      // One label moved alone fits one damaged Point.dat entry as well.
      if (!record_ && OneDiffers(before, after, std::equal_to<uint32_t>())) {
        damageFits_ = true;
        label += ", or the earlier build's Point.dat is damaged at that label";
      }
      Error(labelLine, "the labels are numbered anew: " + label);
      return;
    }
    if (!record_ && OneInstructionDiffers(*changed, before, after, fresh)) {
      damageFits_ = true;
      const sys::ByteReader earlierCode(*earlier_.script);
      const sys::ByteReader code(*now_.script);
      Error(LineAt(*changed), "the earlier build has another instruction at this line's code offset " +
                                  std::to_string(*changed) + " (code word " + Hex(earlierCode.u32(*changed)) +
                                  " there, " + Hex(code.u32(*changed)) +
                                  " here): either this line changes an instruction that saves of the earlier "
                                  "build may point at, or the earlier build's Script.src is damaged at that word");
      return;
    }
    std::string message = "the code from this line on does not stand where saves of the earlier build point";
    if (!label.empty()) message += ": " + label;
    Error(LineAt(*changed), message);
  }

  // Whether a command call of the earlier code names one of the texts
  // from record k on.
  bool NamedByACall(const std::vector<StoredText>& texts, size_t k) const {
    const std::vector<TextCall> calls =
        TextCalls(Walk(*earlier_.script), *earlier_.script, earlier_.tables[adv::TableMemList]);
    return std::any_of(calls.begin(), calls.end(), [&](const TextCall& call) {
      return std::any_of(texts.begin() + static_cast<std::ptrdiff_t>(k), texts.end(),
                         [&](const StoredText& text) { return text.offset == call.text; });
    });
  }

  // Whether two tables of as many entries differ in one entry alone: a
  // change of the source at that entry fits, and so does one damaged byte.
  template <typename Entry, typename Equal>
  static bool OneDiffers(const std::vector<Entry>& a, const std::vector<Entry>& b, Equal equal) {
    if (a.size() != b.size()) return false;
    size_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ += !equal(a[i], b[i]);
    return differ == 1;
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
        std::string message = "the texts end here, where the earlier build goes on with " + Quoted(old[k].bytes) +
                              " at Text.dat offset " + std::to_string(old[k].offset) + " and " +
                              std::to_string(old.size() - k - 1) + " more: saves point at them";
        if (!record_ && !NamedByACall(old, k)) {
          // Records no call names fit texts this source dropped as well as
          // stray records at the end of a damaged Text.dat.
          damageFits_ = true;
          message += std::string(", or, if this source keeps every text, the earlier build's Text.dat holds ") +
                     (k + 1 == old.size() ? "a stray record" : "stray records") + " at its end (no call of its code "
                     "names " + (k + 1 == old.size() ? "it" : "them") + ")";
        }
        Error(fresh.empty() ? 1 : lineOf(last), message);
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
      std::string message = "the text " + Quoted(fresh[k].bytes) + " is at Text.dat offset " +
                            std::to_string(fresh[k].offset) + " with read-mark id " + std::to_string(fresh[k].id) +
                            ", where saves point at the earlier build's " + Quoted(old[k].bytes) + " at offset " +
                            std::to_string(old[k].offset) + " with id " + std::to_string(old[k].id);
      if (!record_ && OneDiffers(old, fresh, [](const StoredText& a, const StoredText& b) {
            return a.offset == b.offset && a.id == b.id;
          })) {
        damageFits_ = true;
        message += ", or the earlier build's Text.dat is damaged at that record";
      }
      Error(lineOf(k), message);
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
        std::string message = "the earlier build names file(\"" + sys::toUtf8(old[r]) + "\")" + number +
                              ", which this source no longer names: saves showing it, and the names after it, would "
                              "show other pictures or play other sounds";
        if (!record_ && OneDiffers(old, fresh, std::equal_to<std::string>())) {
          damageFits_ = true;
          message += ", or the earlier build's File.dat is damaged at that record";
        }
        Error(line, message);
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
  const BuildRecord* record_;
  std::map<std::string, uint32_t> numbers_;  // this build's label numbers by name
  std::set<std::string> earlierNames_;       // the earlier build's label names (from its record)
  std::vector<std::pair<int, std::string>> errors_;
  bool damageFits_ = false;
};

// ---- Damage ----

std::string Counted(size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}
std::string Bytes(size_t size) { return Counted(size, "byte"); }

// What is wrong with a table file's size and header count ("" when nothing):
// recordSize 0 for Text.dat, whose records vary (and whose header counts
// read-mark ids, not records).
std::string TableDamage(const char* name, const std::vector<uint8_t>& table, uint32_t recordSize,
                        const char* record) {
  const std::string file = name;
  if (table.empty()) return file + " is empty";
  if (table.size() < adv::TableHeaderSize)
    return file + " is cut short: " + Bytes(table.size()) + ", less than its " +
           std::to_string(adv::TableHeaderSize) + "-byte header";
  if (!adv::TableImageSizeOk(table.size())) return file + " is larger than any script's (" + Bytes(table.size()) + ")";
  if (recordSize == 0) return "";
  const size_t body = table.size() - adv::TableHeaderSize;
  if (body % recordSize != 0)
    return file + " is cut short: its " + Bytes(table.size()) + " end inside a " + record + " (of " +
           Bytes(recordSize) + ")";
  const uint32_t count = adv::TableImageCount(table.data(), table.size());
  if (body / recordSize != count)
    return file + " holds " + Counted(body / recordSize, record) + " where its header counts " +
           std::to_string(count) + ": it is cut short, or its header is another build's";
  return "";
}

std::string TextTableDamage(const std::vector<uint8_t>& table) {
  uint32_t offset = adv::TableHeaderSize;
  while (adv::TextListOffsetOk(table.size(), offset)) {
    const size_t room = table.size() - offset - 4;
    const size_t length = strnlen(reinterpret_cast<const char*>(table.data() + offset + 4), room);
    if (length == room)
      return "Text.dat is cut short, or holds stray bytes at its end: its last text, at offset " +
             std::to_string(offset) + ", ends with the file, where a text ends with a zero byte";
    offset += 4 + static_cast<uint32_t>(length) + 1;
  }
  if (offset < table.size())
    return "Text.dat is cut short, or holds stray bytes at its end: it ends " + Bytes(table.size() - offset) +
           " into a record at offset " + std::to_string(offset);
  return "";
}

// The code, against itself and the tables: whole instructions, every text a
// command call names by a constant inside Text.dat (the texts of the lines
// saves hold), and every label inside the code. A text named past the end
// fits a Text.dat cut short as well as a damaged operand in Script.src, and
// a label past the end a Script.src cut short as well as a source that put
// the label there (script_disasm writes one for such a Point.dat): the
// message names both.
BuildDamage CodeDamage(const Build& build) {
  const std::vector<uint8_t>& script = *build.script;
  if ((script.size() - adv::LabelBase) % 4 != 0)
    return {"Script.src is cut short: its " + Bytes(script.size()) + " end inside a code word"};
  // The walk takes an instruction whose operands run past the end for a
  // word it skips.
  const std::vector<Step> steps = Walk(script);
  for (const Step& step : steps)
    if (!step.core && IsCoreInstruction(step.word))
      return {"Script.src is cut short: it ends inside the instruction at code offset " + std::to_string(step.offset)};

  const std::vector<uint8_t>& texts = build.tables[adv::TableTextList];
  for (const TextCall& call : TextCalls(steps, script, build.tables[adv::TableMemList]))
    if (call.text >= texts.size())
      return {"Text.dat is cut short, or Script.src is damaged at code offset " + std::to_string(call.call) +
              ": the " + call.command + " call there names a text at Text.dat offset " + std::to_string(call.text) +
              ", and Text.dat ends at byte " + std::to_string(texts.size())};

  const std::vector<uint32_t> labels = ReadLabels(build.tables[adv::TablePointList]);
  for (uint32_t n = 1; n < labels.size(); ++n)
    if (adv::LabelBase + uint64_t{labels[n]} > script.size())
      return {"Script.src is cut short, or its source placed label " + std::to_string(n) +
                  " past the end of its code: Script.src ends at byte " + std::to_string(script.size()) +
                  ", and label " + std::to_string(n) + " of Point.dat stands at code offset " +
                  std::to_string(adv::LabelBase + uint64_t{labels[n]}),
              true};
  return {};
}

}  // namespace

std::optional<uint32_t> ScriptStamp(const std::vector<uint8_t>& script) {
  if (script.size() < offsetof(adv::ScriptHeader, buildStamp) + 4 ||
      std::memcmp(script.data(), adv::ScriptMagic, sizeof(adv::ScriptMagic)) != 0)
    return std::nullopt;
  return sys::ByteReader(script).u32(offsetof(adv::ScriptHeader, buildStamp));
}

BuildDamage EarlierBuildDamage(const GameFiles& earlier) {
  const std::vector<uint8_t>& script = earlier.script;
  if (script.empty()) return {"Script.src is empty"};
  if (script.size() < sizeof(adv::ScriptHeader) &&
      std::memcmp(script.data(), adv::ScriptMagic, std::min(script.size(), sizeof(adv::ScriptMagic))) == 0)
    return {"Script.src is cut short: " + Bytes(script.size()) + ", less than its " +
            std::to_string(sizeof(adv::ScriptHeader)) + "-byte header"};
  adv::ScriptImageInfo info;
  if (!ScriptStamp(script)) return {"Script.src is not a compiled script: it does not begin with \"Sv20\""};
  if (!adv::ScriptImageCheck(script.data(), script.size(), &info))
    return {"Script.src's start offset lies outside its " + Bytes(script.size()) + ": it is cut short"};
  const char* const* names = adv::TableFileNames;
  const Build build(earlier);
  const uint32_t recordSizes[adv::TableFileCount] = {adv::FileRecordSize, 0, 4, 4};
  const char* records[adv::TableFileCount] = {"name", "text", "word", "label"};
  for (int i = 0; i < adv::TableFileCount; ++i) {
    std::string damage = TableDamage(names[i], earlier.tables[i], recordSizes[i], records[i]);
    if (!damage.empty()) return {damage};
  }
  std::string damage = TextTableDamage(build.tables[adv::TableTextList]);
  if (!damage.empty()) return {damage};
  return CodeDamage(build);
}

SavePlaceCheck CheckSavePlaces(const AssembleResult& build, const GameFiles& earlier, std::string_view sourceName,
                               const BuildRecord* record) {
  const Build before(earlier);
  const Build now(build.files);
  if (!before.usable || !now.usable || before.info.buildStamp != now.info.buildStamp) return {};
  return Comparison(build, before, now, sourceName, record).Run();
}

}  // namespace scriptasm
