// The record script_asm writes beside the five files of each build, and its
// reader. It says what the build was when written: the source's name, the
// stamp, each file's size and SHA-256, each label's name, number and code
// offset, and each text's read-mark id and Text.dat offset. The next build
// into the folder (or the one naming it with --earlier) judges the earlier
// build through it where it fits the files: it is evidence about them,
// never a stand-in for them. The game never reads it, and tevpack leaves it
// out of archives (this header gives both the name), with the other files
// script_asm keeps in a build folder while it writes one; it travels with
// the build's folder.
//
// The format, plain text in UTF-8 or the bytes of the source's path, one
// field a line:
//
//   script_asm build record 1
//   source PATH                 the source's canonical path (bytes below
//                               0x20, 0x7F and backslashes as \xHH)
//   stamp N
//   file NAME SIZE SHA256       five lines: Script.src, File.dat, Text.dat,
//                               Mem.dat, Point.dat, in that order
//   label NUMBER OFFSET NAME    each named label, by rising number; OFFSET is
//                               the code offset (the file offset in
//                               Script.src, as the messages give it)
//   text ID OFFSET              each Text.dat record, by rising offset
//   end SHA256                  the SHA-256 of every line before this one,
//                               each ended by "\n"
//
// script_asm ends each line with "\n"; a line that ends in "\r\n" (as git
// gives text files back with core.autocrlf) reads the same, and so does a
// last line without an end. Numbers are decimal without signs or leading
// zeros. The reader takes records of at most MaxBuildRecordSize bytes (a
// record holds a few dozen bytes per label and text: only tens of millions
// of them come near it) and refuses anything else than this layout (another
// version, a line cut, a field out of range, a checksum that does not
// match) with the line it stopped at.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scriptasm {

inline constexpr const char* BuildRecordName = "BuildRecord.txt";
inline constexpr uint32_t BuildRecordVersion = 1;
inline constexpr size_t MaxBuildRecordSize = size_t{1} << 30;

// The files script_asm keeps in a build folder while it writes a build
// there (build_folder.h): the lock that one run at a time holds, each of the
// five files under its temporary name until it is renamed into place, and
// the new build's record, written once the five are whole and renamed to
// BuildRecordName once they are in place.
inline constexpr const char* BuildLockName = "script_asm.lock";
inline constexpr const char* TemporarySuffix = ".writing";
inline constexpr const char* PendingRecordName = "BuildRecord.new";

// The five files of a build, by name, as script_format.h names them
// (game_files.cpp checks that they agree): here for tevpack, which knows
// nothing else of scripts.
inline constexpr std::string_view BuildFolderFileNames[] = {"Script.src", "File.dat", "Text.dat", "Mem.dat",
                                                            "Point.dat"};

// What a file of a build folder is, by its name, when it is one of
// script_asm's own beside the five (its record, the record of a build being
// written, its lock, a temporary file of a build being written): words for
// a message; null for every other name. tevpack leaves these out.
inline const char* ScriptAsmFileKind(std::string_view name) {
  if (name == BuildRecordName) return "script_asm's record of the build";
  if (name == PendingRecordName) return "script_asm's record of a build it was writing";
  if (name == BuildLockName) return "script_asm's lock of the folder";
  const std::string_view suffix = TemporarySuffix;
  if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
    const std::string_view of = name.substr(0, name.size() - suffix.size());
    for (std::string_view file : BuildFolderFileNames)
      if (of == file) return "a file script_asm was writing";
    if (of == BuildRecordName) return "a file script_asm was writing";
  }
  return nullptr;
}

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

// The SHA-256 of bytes as 64 lower-case hexadecimal digits (OpenSSL's
// libcrypto). Any thread.
std::string Sha256Hex(std::span<const uint8_t> bytes);

// The source's name as a record keeps it: its canonical path (symbolic
// links and "." and ".." resolved, from the working folder), escaped.
std::string RecordedSourceName(std::string_view path);
// The path a record's source name stands for (its escapes undone).
std::string RecordedSourcePath(std::string_view recorded);
std::string FormatBuildRecord(const BuildRecord& record);
// Lines of a record (each ended by "\n" or "\r\n") behind the checksum line
// that matches them.
std::string SealBuildRecord(std::string_view lines);
// False with what is wrong ("it is cut short: ...", "line 7: ...") for
// bytes that are not a whole record of this version.
bool ParseBuildRecord(std::string_view bytes, BuildRecord* record, std::string* problem);

}  // namespace scriptasm
