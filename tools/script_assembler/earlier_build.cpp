// What script_asm does about the build already in the folder it writes to
// (or the one --earlier names) before it writes a new one, and the record it
// writes beside each build. Saves made with a build of the same stamp point
// into its files, and the game takes them over without asking, so a build
// that moves what they point at is refused, and so is one over an earlier
// build that cannot be compared because it is damaged.
//
// With the earlier build's record, the judgement is exact: the stamp is the
// record's, a file whose size or SHA-256 is not the record's is damage,
// named as such (never the source's doing), and labels are matched by name.
// Without it (a build of earlier tools, or one copied without its record),
// the build is judged from its five files alone, and where a damaged file
// fits what they show as well as a change of the source, the messages say
// both.
#include <algorithm>
#include <cstdio>

#include "format/script_image.h"
#include "script_assembler.h"
#include "sha256.h"

namespace scriptasm {
namespace {

constexpr const char* NothingWritten = " Nothing was written.\n";
constexpr const char* Consequence =
    "(a patch that moves what they point at shows them pieces of other lines)";

// "with the same stamp (N)", for a build whose stamp is this one's.
std::string Stamped(std::optional<uint32_t> stamp) {
  return stamp ? "with the same stamp (" + std::to_string(*stamp) + ")"
               : "whose stamp cannot be read (it may be this one's)";
}

class Judge {
 public:
  Judge(const AssembleResult& build, const FolderBuild& earlier, const EarlierBuildJudging& how)
      : build_(build), earlier_(earlier), how_(how), folder_(how.folder),
        stamp_(ScriptStamp(build.files.script)) {}

  Verdict Run() {
    if (earlier_.Empty()) {
      if (!how_.named) return Write();  // the first build into this folder
      if (how_.breakSaves)
        return Write("script_asm: warning: --earlier " + folder_ + " holds no build; written with --break-saves\n");
      return Refuse("script_asm: --earlier " + folder_ + ": cannot read " + folder_ + "/" + adv::ScriptFileName +
                    ": the folder --earlier names must hold the build whose players' saves this one keeps." +
                    NothingWritten);
    }
    // The same five files over again move nothing.
    bool same = earlier_.AllRead();
    for (int i = 0; i < BuildFileCount && same; ++i) same = BuildFile(earlier_.files, i) == BuildFile(build_.files, i);
    if (same) return Write();
    if (earlier_.recordState == FileState::Missing) return ByFiles();
    BuildRecord record;
    std::string problem = "cannot be read";
    if (earlier_.recordState == FileState::Read && ParseBuildRecord(earlier_.record, &record, &problem))
      return ByRecord(record);
    return WithDamagedRecord(problem);
  }

 private:
  static Verdict Write(std::string messages = "") { return {true, std::move(messages)}; }
  static Verdict Refuse(std::string messages) { return {false, std::move(messages)}; }
  std::string RecordPath() const { return folder_ + "/" + BuildRecordName; }

  // Over a damaged build: the lines naming the damage, a note, then what
  // the folder holds (which, and why it is taken as damaged) and what to do
  // (advice: the sentences before "Nothing was written.").
  Verdict OverDamage(const std::string& damage, const std::string& which, const std::string& why,
                     const std::string& advice, const std::string& note = "") const {
    if (how_.breakSaves)
      return Write("script_asm: warning: " + damage + "; written with --break-saves without a comparison, over " +
                   which + " in " + folder_ + ": saves made with it may meet moved code, texts or file names\n");
    return Refuse("script_asm: " + damage + ".\n" + note + "script_asm: " + folder_ + " holds " + which + why +
                  ", so this build cannot be checked against the saves players made with it " + Consequence + ". " +
                  advice + NothingWritten);
  }

  // The comparison's error lines: the refusal, or with --break-saves the
  // same lines as warnings. note: a line the refusal says before its last.
  Verdict OverMoves(const SavePlaceCheck& check, const std::string& note) const {
    if (how_.breakSaves) {
      std::string warnings;
      const std::string prefix = how_.source + ":";
      const std::string& moved = check.errors;
      for (size_t at = 0; at < moved.size();) {
        const size_t end = moved.find('\n', at);
        const std::string line = moved.substr(at, end - at);
        const size_t colon = line.find(": ", line.rfind(prefix, 0) == 0 ? prefix.size() : 0);
        warnings += line.substr(0, colon) + ": warning: " + line.substr(colon + 2) + "\n";
        at = end + 1;
      }
      return Write(warnings +
                   "script_asm: warning: written with --break-saves over a build with the same stamp in " + folder_ +
                   ": saves made with it point at what the lines above say moved (a player's line shown in pieces, "
                   "a load going on at the wrong place)\n");
    }
    std::string closing =
        "script_asm: " + folder_ +
        " holds a build with the same stamp, and saves made with it would point at moved code, texts or file names "
        "(a player's line shown in pieces, a load going on at the wrong place). Give this build a new stamp (.stamp "
        "or --stamp: the game then asks to delete the old saves), or keep every place (see \"Patches\" in the "
        "guide); --break-saves writes it all the same.";
    if (check.damageFits)
      closing += " If the source did not change where a line above says, the earlier build is damaged there "
                 "instead: restore its file from a copy of that build, or name an intact copy with --earlier FOLDER, "
                 "and give no new stamp.";
    return Refuse(check.errors + note + closing + NothingWritten);
  }

  // A build without a record, judged from its five files.
  Verdict ByFiles() const {
    std::string damage = earlier_.Problem(folder_);
    BuildDamage found;
    if (damage.empty()) {
      found = EarlierBuildDamage(earlier_.files);
      if (!found.what.empty()) damage = folder_ + "/" + found.what;
    }
    const std::optional<uint32_t> earlierStamp = ScriptStamp(earlier_.files.script);
    if (earlierStamp && earlierStamp != stamp_) return Write();  // the game asks to delete the old saves
    if (found.maybeWhole)
      return OverDamage(damage, "a build " + Stamped(earlierStamp) + " that its files alone cannot show whole", "",
                        "It has no build record (" + std::string(BuildRecordName) +
                            ", which script_asm writes beside each build) to tell the two apart: if Script.src is "
                            "cut short, restore it from a copy of that build or name an intact copy with --earlier "
                            "FOLDER; if the build is whole, --break-saves writes this one all the same.");
    if (!damage.empty()) {
      // Without the earlier stamp, a new stamp cannot be told apart from it.
      const char* newStamp = earlierStamp ? ", or give this build a new stamp (.stamp or --stamp: the game then "
                                            "asks to delete the old saves)"
                                          : "";
      return OverDamage(damage, "a damaged build " + Stamped(earlierStamp), "",
                        std::string("Restore the damaged file from a copy of that build, name an intact copy with "
                                    "--earlier FOLDER") +
                            newStamp + "; --break-saves writes it all the same.");
    }
    const SavePlaceCheck check = CheckSavePlaces(build_, earlier_.files, how_.source);
    return check.errors.empty() ? Write() : OverMoves(check, "");
  }

  // A build whose record is there but cannot be read as one.
  Verdict WithDamagedRecord(const std::string& problem) const {
    const std::optional<uint32_t> earlierStamp = ScriptStamp(earlier_.files.script);
    if (earlierStamp && earlierStamp != stamp_) return Write();
    return OverDamage(RecordPath() + ", the record script_asm wrote of the build, " + problem,
                      "a build " + Stamped(earlierStamp) + ", its record damaged", "",
                      "Restore the record from a copy of that build, name an intact copy with --earlier FOLDER, or "
                      "delete the record to have the build judged from its five files alone; --break-saves writes it "
                      "all the same.");
  }

  // What is wrong with one of the five files against the record; "".
  std::string AgainstRecord(int i, const RecordedFile& recorded) const {
    const std::string path = folder_ + "/" + BuildFileName(i);
    const std::vector<uint8_t>& bytes = BuildFile(earlier_.files, i);
    const std::string written = std::to_string(recorded.size) + " bytes";
    switch (earlier_.states[i]) {
      case FileState::Missing:
        return path + " is missing (script_asm wrote " + written + ")";
      case FileState::Unreadable:
        return path + " cannot be read";
      case FileState::Read:
        break;
    }
    if (bytes.empty() && recorded.size) return path + " is empty (script_asm wrote " + written + ")";
    if (bytes.size() < recorded.size)
      return path + " is cut short: " + std::to_string(bytes.size()) + " bytes, where script_asm wrote " + written;
    if (bytes.size() > recorded.size)
      return path + " has grown: " + std::to_string(bytes.size()) + " bytes, where script_asm wrote " + written;
    if (Sha256Hex(bytes) != recorded.sha256)
      return path + " is not as script_asm wrote it: its " + written +
             " do not match the checksum in the build's record";
    return "";
  }

  Verdict ByRecord(const BuildRecord& record) const {
    if (record.stamp != stamp_) return Write();  // the game asks to delete the old saves
    std::string damage;
    int damaged = 0;
    for (int i = 0; i < BuildFileCount; ++i) {
      const std::string wrong = AgainstRecord(i, record.files[static_cast<size_t>(i)]);
      if (wrong.empty()) continue;
      damage += (damage.empty() ? "" : ".\nscript_asm: ") + wrong;
      ++damaged;
    }
    // A maker who builds another game into the folder of the guide's example
    // (or of another game) learns so in the refusal.
    const std::string source = RecordedSourceName(how_.source);
    const std::string note =
        record.source == source
            ? ""
            : "script_asm: the build in " + folder_ + " was made from " + record.source + ", not from " + source +
                  ": if it is another game's (the guide's example, say), build this one into a folder of its own, "
                  "or name this game's release with --earlier FOLDER.\n";
    if (damaged) {
      return OverDamage(damage, "a damaged build " + Stamped(record.stamp),
                        ": its record, " + RecordPath() + ", shows that " +
                            (damaged == 1 ? "the file above is" : "the files above are") +
                            " not as script_asm wrote " + (damaged == 1 ? "it" : "them"),
                        std::string("Restore ") + (damaged == 1 ? "that file" : "those files") +
                            " from a copy of that build, or name an intact copy with --earlier FOLDER; --break-saves "
                            "writes it all the same.",
                        note);
    }
    const SavePlaceCheck check = CheckSavePlaces(build_, earlier_.files, how_.source, &record);
    return check.errors.empty() ? Write() : OverMoves(check, note);
  }

  const AssembleResult& build_;
  const FolderBuild& earlier_;
  const EarlierBuildJudging& how_;
  const std::string& folder_;
  const std::optional<uint32_t> stamp_;
};

}  // namespace

BuildRecord MakeBuildRecord(const AssembleResult& build, std::string_view sourcePath) {
  BuildRecord record;
  record.source = RecordedSourceName(sourcePath);
  record.stamp = ScriptStamp(build.files.script).value_or(0);
  for (int i = 0; i < BuildFileCount; ++i) {
    const std::vector<uint8_t>& bytes = BuildFile(build.files, i);
    record.files.push_back({BuildFileName(i), bytes.size(), Sha256Hex(bytes)});
  }
  std::vector<uint8_t> points = build.files.tables[adv::TablePointList];
  adv::TableImageDescramble(points.data(), points.size());
  for (const auto& [number, place] : build.places.labels) {
    uint32_t offset = 0;
    adv::PointListLabel(points.data(), points.size(), number, &offset);
    record.labels.push_back({number, adv::LabelBase + uint64_t{offset}, place.name});
  }
  std::vector<uint8_t> texts = build.files.tables[adv::TableTextList];
  adv::TableImageDescramble(texts.data(), texts.size());
  for (const StoredText& text : ReadTextRecords(texts)) record.texts.push_back({text.id, text.offset});
  return record;
}

Verdict JudgeEarlierBuild(const AssembleResult& build, const FolderBuild& earlier, const EarlierBuildJudging& how) {
  return Judge(build, earlier, how).Run();
}

}  // namespace scriptasm
