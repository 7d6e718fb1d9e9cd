// script_asm's judgement of the earlier build in its folder before it writes
// a new one (JudgeEarlierBuild: the build's record read and checked, the
// damage check, the comparison of the places saves point at): the earlier
// build's five files and its record are arbitrary bytes (a folder may hold
// anything, a damaged build or a hostile record among them), read through
// bounded views. It may call the build or its record damaged, refuse, pass
// or quote what it finds, but never read outside the files.
//
// Input: up to six parts, each a u16 little-endian length and that many
// bytes (Script.src, File.dat, Text.dat, Mem.dat, Point.dat, the record); a
// part the input stops before is a file missing from the folder. The new
// build is a fixed script, its stamp made the earlier one's so that the
// comparison runs. The record is read as it comes, and once more with its
// checksum line made right, so that every field of a record that passes its
// checksum is checked too; a record that reads is also used for the
// comparison directly, as if the files had passed it.
#include <cstddef>
#include <cstdint>

#include "script_assembler.h"
#include "sha256.h"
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
  scriptasm::AssembleResult now = built;
  for (size_t i = 4; i < 8 && i < earlier.files.script.size() && i < now.files.script.size(); ++i)
    now.files.script[i] = earlier.files.script[i];

  scriptasm::EarlierBuildJudging how;
  how.folder = "earlier";
  how.source = "new.asm";
  scriptasm::JudgeEarlierBuild(now, earlier, how);
  how.breakSaves = true;
  scriptasm::JudgeEarlierBuild(now, earlier, how);

  // The record's lines behind a checksum line that matches them.
  const std::string_view bytes = earlier.record;
  const size_t last = bytes.size() > 1 ? bytes.rfind('\n', bytes.size() - 2) : std::string_view::npos;
  std::string body(bytes.substr(0, last == std::string_view::npos ? 0 : last + 1));
  const std::string sealed =
      body + "end " +
      scriptasm::Sha256Hex({reinterpret_cast<const uint8_t*>(body.data()), body.size()}) + "\n";
  scriptasm::BuildRecord record;
  std::string problem;
  if (scriptasm::ParseBuildRecord(sealed, &record, &problem) ||
      scriptasm::ParseBuildRecord(earlier.record, &record, &problem))
    scriptasm::CheckSavePlaces(now, earlier.files, "new.asm", &record);
  // script_asm compares only a build it finds whole; the comparison itself
  // must hold on any bytes all the same.
  scriptasm::EarlierBuildDamage(earlier.files);
  scriptasm::CheckSavePlaces(now, earlier.files, "new.asm");
  return 0;
}
