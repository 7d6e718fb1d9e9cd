// What script_asm does about the build already in the folder it writes to
// (or the one --earlier names) before it writes a new one, and the record it
// writes beside each build. Saves made with a build of the same stamp point
// into its files, and the game takes them over without asking, so a build
// that moves what they point at is refused, and so is one over an earlier
// build that cannot be compared because it is damaged.
//
// The record is evidence about the five files, never a stand-in for them.
// Where it fits them (each file that is there has the size and SHA-256 it
// gives), the judgement goes through it: the stamp is Script.src's (the
// record's only where Script.src is as it gives it), a file missing is
// damage named as such (never the source's doing), and an inserted label is
// named by the name it keeps.
// Where it fits some files and not others, those others are named as
// damaged. Where the files agree with one another against it (another
// stamp, none of them as it gives them, or a whole build of their own of
// which more than one file differs from it), it is another build's record,
// named so with the advice to remove it, and the build is judged from its
// files alone, as one without a record (a build of earlier tools, or one
// copied without it): where a damaged file fits what they show as well as a
// change of the source, the messages say both. So no record makes
// script_asm write over a build that its files alone keep from being
// replaced.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "format/script_image.h"
#include "script_assembler.h"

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
      return WithRecord(record);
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
    if (EarlierSha(i) != recorded.sha256)
      return path + " is not as script_asm wrote it: its " + written +
             " do not match the checksum in the build's record";
    return "";
  }

  // The SHA-256 of file i of the earlier build, worked out once.
  const std::string& EarlierSha(int i) const {
    std::optional<std::string>& sha = sha256_[i];
    if (!sha) sha = Sha256Hex(BuildFile(earlier_.files, i));
    return *sha;
  }
  bool Fits(int i, const RecordedFile& recorded) const {
    return BuildFile(earlier_.files, i).size() == recorded.size && EarlierSha(i) == recorded.sha256;
  }

  // A record read whole: the build's own where it fits the files, another
  // build's where the files agree with one another against it.
  Verdict WithRecord(const BuildRecord& record) const {
    int fit = 0, differ = 0;
    for (int i = 0; i < BuildFileCount; ++i) {
      if (earlier_.states[i] != FileState::Read) continue;
      ++(Fits(i, record.files[static_cast<size_t>(i)]) ? fit : differ);
    }
    if (!differ) return ByRecord(record);
    const std::optional<uint32_t> filesStamp =
        earlier_.states[0] == FileState::Read ? ScriptStamp(earlier_.files.script) : std::nullopt;
    std::string why;
    if (filesStamp && *filesStamp != record.stamp) {
      why = "its stamp is " + std::to_string(record.stamp) + ", that of the five files beside it " +
            std::to_string(*filesStamp);
    } else if (!fit && earlier_.AllRead()) {
      why = "none of the five files beside it is as it gives it";
    } else if (differ > 1 && earlier_.AllRead()) {
      const BuildDamage damage = EarlierBuildDamage(earlier_.files);
      if (damage.what.empty() && !damage.maybeWhole)
        why = "the five files beside it are a whole build of their own, " + std::to_string(differ) +
              " of them not as it gives them";
    }
    return why.empty() ? ByRecord(record) : BesideAnotherRecord(record, why);
  }

  // The five files beside another build's record: judged alone, the record
  // named first.
  Verdict BesideAnotherRecord(const BuildRecord& record, const std::string& why) const {
    Verdict verdict = ByFiles();
    const std::string seen = RecordPath() + " is the record of another build (stamp " +
                             std::to_string(record.stamp) + ", from " + record.source + "): " + why +
                             ", so the build in " + folder_ + " is judged from its five files alone";
    if (!verdict.write)
      verdict.messages = "script_asm: " + seen + ". Remove that record.\n" + verdict.messages;
    else if (how_.named)
      verdict.messages = "script_asm: warning: " + seen + ". Remove that record.\n" + verdict.messages;
    else
      verdict.messages = "script_asm: warning: " + seen + "; this build's record replaces it.\n" + verdict.messages;
    return verdict;
  }

  // Whether the record's labels (or, without any, its texts) are this
  // build's: the record of the same game, even from another file.
  bool SameGame(const BuildRecord& record) const {
    if (!record.labels.empty()) {
      std::set<std::string> names;
      for (const auto& [number, place] : build_.places.labels) names.insert(place.name);
      return std::all_of(record.labels.begin(), record.labels.end(),
                         [&](const RecordedLabel& label) { return names.count(label.name) > 0; });
    }
    std::vector<uint8_t> table = build_.files.tables[adv::TableTextList];
    adv::TableImageDescramble(table.data(), table.size());
    const std::vector<StoredText> texts = ReadTextRecords(table);
    if (record.texts.empty() || record.texts.size() > texts.size()) return false;
    for (size_t k = 0; k < record.texts.size(); ++k)
      if (record.texts[k].id != texts[k].id || record.texts[k].offset != texts[k].offset) return false;
    return true;
  }

  // A line for a refusal when the earlier build was made from another file
  // than this source: "" for the same file, whatever its path was then (a
  // project folder moved or renamed since, a link, another working folder).
  // A maker who builds another game into the folder of the guide's example
  // (or of another game) learns so, with advice; one who built the same
  // game from another copy of its source is only told.
  std::string SourceNote(const BuildRecord& record) const {
    const std::string source = RecordedSourceName(how_.source);
    if (record.source == source) return "";
    const std::string recorded = RecordedSourcePath(record.source);
    std::error_code error;
    if (!std::filesystem::exists(recorded, error) || error) return "";
    const bool same = std::filesystem::equivalent(recorded, how_.source, error);
    if (same || error) return "";
    const std::string made = "script_asm: the build in " + folder_ + " was made from " + record.source;
    if (SameGame(record)) return made + ", another file with this source's labels.\n";
    return made + ", not from " + source +
           ": if it is another game's (the guide's example, say), build this one into a folder of its own, or "
           "name this game's release with --earlier FOLDER.\n";
  }

  Verdict ByRecord(const BuildRecord& record) const {
    // The stamp is Script.src's own: the record gives it only where
    // Script.src is as the record gives it, so a Script.src that lost its
    // stamp is a damaged build whose stamp cannot be read, as without the
    // record.
    const std::optional<uint32_t> earlierStamp =
        earlier_.states[0] == FileState::Read && Fits(0, record.files[0]) ? std::optional<uint32_t>(record.stamp)
                                                                           : ScriptStamp(earlier_.files.script);
    if (earlierStamp && earlierStamp != stamp_) return Write();  // the game asks to delete the old saves
    std::string damage;
    int damaged = 0;
    for (int i = 0; i < BuildFileCount; ++i) {
      const std::string wrong = AgainstRecord(i, record.files[static_cast<size_t>(i)]);
      if (wrong.empty()) continue;
      damage += (damage.empty() ? "" : ".\nscript_asm: ") + wrong;
      ++damaged;
    }
    const std::string note = SourceNote(record);
    if (damaged) {
      return OverDamage(damage, "a damaged build " + Stamped(earlierStamp),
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
  mutable std::optional<std::string> sha256_[BuildFileCount];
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
