// script_asm's comparison of a new build with an earlier one in its folder
// (EarlierBuildDamage, then CheckSavePlaces): the earlier build's five files
// are arbitrary bytes (a folder may hold anything, a damaged build among
// them), read through the program's bounded views. It may call the build
// damaged, refuse, pass or quote what it finds, but never read outside the
// files.
//
// Input: five parts, each a u16 little-endian length and that many bytes
// (Script.src, File.dat, Text.dat, Mem.dat, Point.dat). The new build is a
// fixed script, its stamp made the earlier one's so that the comparison runs.
#include <cstddef>
#include <cstdint>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const scriptasm::AssembleResult built = scriptasm::Assemble(NewBuild, {}, "new.asm");
  if (!built.ok) __builtin_trap();
  fuzz::Input input(data, size);
  scriptasm::GameFiles earlier;
  std::span<const uint8_t> part;
  if (input.TakeU16Part(&part)) earlier.script.assign(part.begin(), part.end());
  for (std::vector<uint8_t>& table : earlier.tables)
    if (input.TakeU16Part(&part)) table.assign(part.begin(), part.end());
  scriptasm::AssembleResult now = built;
  for (size_t i = 4; i < 8 && i < earlier.script.size() && i < now.files.script.size(); ++i)
    now.files.script[i] = earlier.script[i];
  scriptasm::ScriptStamp(earlier.script);
  // script_asm compares only a build it finds whole; the comparison itself
  // must hold on any bytes all the same.
  scriptasm::EarlierBuildDamage(earlier);
  scriptasm::CheckSavePlaces(now, earlier, "new.asm");
  return 0;
}
