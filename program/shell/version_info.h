// The program's version block and the start-up values taken from it: the
// company, product and file names, and the edition flags of its Comments
// field; "System.ini" may override the names.
//
// The version block is a text file beside the program, named after it with
// ".ver" ("lumaro.ver"), written by the build (as is the program's icon,
// "lumaro.png"). Its form (UTF-8):
//
//   Translation=041104B0        language and code page, 4 + 4 hex digits
//   [041104B0]                  the strings of that translation
//   CompanyName=Company/Sub-company
//   ProductName=Product
//   OriginalFilename=lumaro
//   Comments= VGA -DISWND
//
// A value is everything after the first "=" up to the line end, spaces kept
// (the Comments flags begin with one). Keys compare without regard to ASCII
// case. Files larger than MaxVersionFileSize are not read.
//
// UI thread, at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace adv {

inline constexpr size_t MaxVersionFileSize = 64u << 10;

// The strings of a version block, as the system's bytes.
struct VersionStrings {
  std::string companyName;
  std::string productName;
  std::string originalFilename;
  std::string comments;
  bool hasComments = false;
};

// Why a version block is refused: the number of its start-up box, or 0.
enum VersionError : int32_t {
  VersionOk = 0,
  VersionMissing = 1,         // "[0x0001]": no block, or an empty one
  VersionUnreadable = 2,      // "[0x0002]": the block cannot be read
  VersionNoTranslation = 3,   // "[0x0003]"
  VersionNoCompany = 4,       // "[0x0004]"
  VersionNoProduct = 6,       // "[0x0006]"
  VersionNoOriginalName = 7,  // "[0x0007]"
};

// Parses a version file's text (UTF-8) into strings.
VersionError AdvVersionBlockParse(std::string_view text, VersionStrings* strings);

// Applies the edition flags found anywhere in a Comments text to the program
// values: the first of " SVGA", " VGA", " W600P", " FHD" sets the resolution
// index; " -RUBY", " -GRPOS", " -DL", "-BOOT2SKIP" and "-DISWND" set their
// flags (the last also forbids the window-mode toggle).
void AdvCommentsFlagsApply(const char* comments);

// Reads the version block and sets the start-up values: the program and save
// folders, the names, "archive.dat" and "System.ini" (with a temporary search
// path set), the Comments flags; registers the class of the game's windows
// (the product name and the program's icon); chooses and creates the save
// folder. 1, or 0 after showing why.
int32_t AdvVersionInfoRead();
// The program's icon, a PNG file beside it named after it as the version
// block is ("lumaro.png"): its game path, once the program values are set.
std::string AdvIconFilePath();
// "System.ini" overrides of the product and company names (section
// "initialize"), then the program file name from the program's path.
void AdvSystemIniRead();

}  // namespace adv
