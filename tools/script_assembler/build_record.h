// The record script_asm writes beside the five files of each build, and its
// reader. It says what the build was when written: the source's name, the
// stamp, each file's size and SHA-256, each label's name, number and code
// offset, and each text's read-mark id and Text.dat offset. The next build
// into the folder (or the one naming it with --earlier) judges the earlier
// build through it: a file that is not as written is damage, named as such,
// and labels are matched by name. The game never reads it, and tevpack leaves
// it out of archives (this header gives both the name); it travels with the
// build's folder.
//
// The format, plain text in UTF-8 or the bytes of the source's path, one
// field a line, each line ending in "\n":
//
//   script_asm build record 1
//   source PATH                 the source's absolute path (bytes below 0x20,
//                               0x7F and backslashes as \xHH)
//   stamp N
//   file NAME SIZE SHA256       five lines: Script.src, File.dat, Text.dat,
//                               Mem.dat, Point.dat, in that order
//   label NUMBER OFFSET NAME    each named label, by rising number; OFFSET is
//                               the code offset (the file offset in
//                               Script.src, as the messages give it)
//   text ID OFFSET              each Text.dat record, by rising offset
//   end SHA256                  the SHA-256 of every byte before this line
//
// Numbers are decimal without signs or leading zeros. The reader takes
// records of at most MaxBuildRecordSize bytes (a record holds a few dozen
// bytes per label and text: only tens of millions of them come near it) and
// refuses anything else than this layout (another version, a line cut, a
// field out of range, a checksum that does not match) with the line it
// stopped at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scriptasm {

inline constexpr const char* BuildRecordName = "BuildRecord.txt";
inline constexpr uint32_t BuildRecordVersion = 1;
inline constexpr size_t MaxBuildRecordSize = size_t{1} << 30;

struct RecordedFile {
  std::string name;
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};
struct RecordedLabel {
  uint32_t number = 0;
  uint64_t offset = 0;  // the code offset: 12 + the Point.dat entry
  std::string name;
};
struct RecordedText {
  uint32_t id = 0;
  uint32_t offset = 0;
};
struct BuildRecord {
  std::string source;
  uint32_t stamp = 0;
  std::vector<RecordedFile> files;    // the five, in the order above
  std::vector<RecordedLabel> labels;  // by rising number
  std::vector<RecordedText> texts;    // by rising offset
};

// The source's name as a record keeps it: its absolute path, escaped.
std::string RecordedSourceName(std::string_view path);
std::string FormatBuildRecord(const BuildRecord& record);
// False with what is wrong ("it is cut short: ...", "line 7: ...") for
// bytes that are not a whole record of this version.
bool ParseBuildRecord(std::string_view bytes, BuildRecord* record, std::string* problem);

}  // namespace scriptasm
