// script_asm's judgement of the earlier build in its folder before it writes
// a new one (JudgeEarlierBuild: the build's record read and checked against
// the files, taken as the build's own or as another build's, the damage
// check, the comparison of the places saves point at), and the decision
// about a build a run left half written there (PlanRecovery): the earlier
// build's five files, its record, the record of a build being written and
// the temporaries are arbitrary bytes (a folder may hold anything, a
// damaged build or a hostile record among them), read through bounded
// views. It may call the build or its record damaged or another build's,
// refuse, pass or quote what it finds, but never read outside the files.
//
// Input: up to twelve parts, each a u16 little-endian length and that many
// bytes (Script.src, File.dat, Text.dat, Mem.dat, Point.dat, the record, the
// record of a build being written, then the five files' temporaries); a
// part the input stops before is a file missing from the folder, and so is
// an empty temporary. The new
// build is a fixed script, its stamp made the earlier one's so that the
// comparison runs. Each record is read as it comes, and once more with its
// checksum line made right (and its lines ended by "\r\n"), so that every
// field of a record that passes its checksum is checked too; a record that
// reads is also used for the comparison directly, as if the files had
// passed it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "build_folder.h"
#include "script_assembler.h"
#include "support/fuzz_support.h"

namespace {

constexpr const char* NewBuild = R"(
    .start main
    main:
        text_init(0, 550, 120, 110, 1040, 596, 120, 28)
        set_load_after_process(loaded)
        sp_set_ex(0, 0, 0, 0, file("BG"))
        text(0, "We walked a long way.", "Mira", empty)
        gosub later
        text(0, "The gate was closed.", "Mira", file("MIRA002"))
        end
    later:
        wait(0, 10)
        ret
    loaded:
        ret
)";

// The lines of a record before its last one, behind a checksum line that
// matches them.
std::string Sealed(std::string_view bytes) {
  const size_t last = bytes.size() > 1 ? bytes.rfind('\n', bytes.size() - 2) : std::string_view::npos;
  return scriptasm::SealBuildRecord(bytes.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

std::string WithCrLf(const std::string& text) {
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const scriptasm::AssembleResult built = scriptasm::Assemble(NewBuild, {}, "new.asm");
  if (!built.ok) __builtin_trap();
  fuzz::Input input(data, size);
  scriptasm::FolderBuild earlier;
  std::span<const uint8_t> part;
  for (int i = 0; i < scriptasm::BuildFileCount; ++i) {
    if (!input.TakeU16Part(&part)) continue;
    scriptasm::BuildFile(earlier.files, i).assign(part.begin(), part.end());
    earlier.states[i] = scriptasm::FileState::Read;
  }
  if (input.TakeU16Part(&part)) {
    earlier.record.assign(part.begin(), part.end());
    earlier.recordState = scriptasm::FileState::Read;
  }
  scriptasm::LeftBehind left;
  if (input.TakeU16Part(&part)) {
    left.pending.assign(part.begin(), part.end());
    left.pendingThere = true;
  }
  for (int i = 0; i < scriptasm::BuildFileCount; ++i) {
    if (!input.TakeU16Part(&part) || part.empty()) continue;
    scriptasm::BuildFile(left.temporaryFiles, i).assign(part.begin(), part.end());
    left.temporaries[i] = scriptasm::FileState::Read;
  }
  scriptasm::AssembleResult now = built;
  for (size_t i = 4; i < 8 && i < earlier.files.script.size() && i < now.files.script.size(); ++i)
    now.files.script[i] = earlier.files.script[i];

  scriptasm::EarlierBuildJudging how;
  how.folder = "earlier";
  how.source = "new.asm";
  scriptasm::JudgeEarlierBuild(now, earlier, how);
  how.breakSaves = true;
  scriptasm::JudgeEarlierBuild(now, earlier, how);
  how.breakSaves = false;

  // The record's lines behind a checksum line that matches them, judged as
  // the folder's record (its own or another build's), with CRLF line ends.
  const std::string sealed = Sealed(earlier.record);
  scriptasm::FolderBuild withSealed = earlier;
  withSealed.record = WithCrLf(sealed);
  withSealed.recordState = scriptasm::FileState::Read;
  scriptasm::JudgeEarlierBuild(now, withSealed, how);
  scriptasm::BuildRecord record;
  std::string problem;
  if (scriptasm::ParseBuildRecord(sealed, &record, &problem) ||
      scriptasm::ParseBuildRecord(earlier.record, &record, &problem))
    scriptasm::CheckSavePlaces(now, earlier.files, "new.asm", &record);
  // script_asm compares only a build it finds whole; the comparison itself
  // must hold on any bytes all the same.
  scriptasm::EarlierBuildDamage(earlier.files);
  scriptasm::CheckSavePlaces(now, earlier.files, "new.asm");

  // A build left half written: the pending record as it comes and sealed.
  left.inPlace = earlier;
  scriptasm::PlanRecovery(left, "earlier");
  if (left.pendingThere) {
    left.pending = Sealed(left.pending);
    scriptasm::PlanRecovery(left, "earlier");
  }
  return 0;
}
