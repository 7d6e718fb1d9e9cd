// Program-wide values set once during start-up (on the UI thread, before the
// engine threads run) and read afterwards by any part of the program. Texts
// are the system's bytes; paths are game paths (backslash-separated).
#pragma once

#include <cstdint>

namespace adv {

inline constexpr int ProgramPathSize = 260;

struct ProgramValues {
  // The product name: window title and class, message-box caption, the name
  // of the single-instance lock and a part of the documents save folder.
  char productName[ProgramPathSize];
  // 1 when the GPU renderer is in use, read once when the script is loaded.
  int32_t renderer3D;
  // Company and sub-company (the two "/" fields of CompanyName): the installer
  // settings folder and the documents save folder.
  char companyName[ProgramPathSize];
  char subCompanyName[ProgramPathSize];
  // The program's own file name with its extension; names the debug-window
  // INI file, the installer INI file and the version file.
  char programFileName[ProgramPathSize];
  // The OriginalFilename of the version block.
  char originalFileName[ProgramPathSize];
  // The program's folder, without a trailing separator.
  char programFolder[ProgramPathSize];
  // Every file of the save folder is this path, a backslash and its name.
  char saveFolder[ProgramPathSize];
  // Index into the resolution table (0 to 8) and the game's size taken from it.
  int32_t resolutionIndex;
  int32_t gameWidth;
  int32_t gameHeight;
  // Flags from the version block's Comments field and the command line.
  int32_t rubyFlag = 1;             // 0 with " -RUBY"
  int32_t graphicPositionFlag = 1;  // 0 with " -GRPOS"
  int32_t runMode;                  // 1 with " -DL", 3 with "-DISWND"
  int32_t downloadFlag;             // 1 with " -DL"
  int32_t secondInstanceFlag;       // 1 with "-BOOT2SKIP": no single-instance lock
  int32_t noWindowDialogFlag;       // 1 with "-DISWND"
  int32_t movieSkipFlag;            // 1 with the command-line switch "/MOVIESKIP"
};

ProgramValues& AdvProgramValues();

}  // namespace adv
