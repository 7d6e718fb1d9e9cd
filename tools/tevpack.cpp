// tevpack: packs the files of a folder into a ".pac" archive.
//
//   tevpack <folder> <archive.pac>
//
// Exit code 0 on success; 1 with a message on standard error otherwise (the
// old archive, if any, is left as it was).
#include <cstdio>
#include <string>

#include "pack_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tevpack <folder> <archive.pac>\n");
    return 1;
  }
  std::string error;
  if (!tevpack::WritePackArchive(argv[1], argv[2], &error)) {
    std::fprintf(stderr, "tevpack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
