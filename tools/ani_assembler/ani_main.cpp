// ani_asm: assembles a .ani listing into an animation file.
//   ani_asm listing.txt out.ani
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ani_assembler.h"

int main(int argc, char** argv) {
  // Exit 2 means a wrong command line; exit 1 means a read, assembly or write failure.
  if (argc != 3) {
    std::fprintf(stderr, "usage: ani_asm listing.txt out.ani\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "ani_asm: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream listing;
  // Reads the whole listing into memory before assembling it.
  listing << in.rdbuf();
  const aniasm::AssembleResult result = aniasm::Assemble(listing.str());
  // On any error every message is printed and no output file is created.
  if (!result.ok) {
    std::fprintf(stderr, "%s", result.errors.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(result.bytes.data()), static_cast<std::streamsize>(result.bytes.size()));
  return out ? 0 : 1;
}
