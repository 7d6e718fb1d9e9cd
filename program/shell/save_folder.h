// Choosing and creating the save folder. By default it is the folder "save"
// beside the program. An installer may name another folder in its settings
// file; a program folder on optical media or under a protected system folder
// (one the user cannot write, or below /usr, /opt, /bin and the like) puts it
// under the user's documents folder instead.
//
// Mapping of the platform's places: the installer settings file is
// "<application data>/<company>/<program>.ini" (the per-user application data
// folder, else the common one), key "SaveFold" of section "INSTALL"; its
// folder is accepted only when it is an absolute path the user can write
// into. The documents folder is the user's XDG documents folder.
//
// UI thread, at start-up.
#pragma once

#include <cstdint>

#include "shell/program_values.h"

namespace adv {

// What CSaveFolder works from.
struct SaveFolderParams {
  char programFolder[ProgramPathSize];
  char companyName[ProgramPathSize];
  char subCompanyName[ProgramPathSize];
  char programFileName[ProgramPathSize];
  char productName[ProgramPathSize];
  uint8_t downloadFlag;  // 1 with " -DL": no installer settings
};

class CSaveFolder {
 public:
  enum ChoiceKind : int32_t { BesideProgram = 0, InDocuments = 1, FromInstaller = 2 };

  explicit CSaveFolder(const SaveFolderParams& params);

  // Chooses the folder: the installer's, else beside the program unless the
  // program's drive or folder asks for the documents folder.
  void Choose();
  // The installer settings' folder, when the file exists and names an
  // acceptable folder; true when it was taken.
  bool ReadInstallerFolder();
  // The documents folder "<documents>\<company>[\<sub-company>]\<product>\save";
  // true when it was taken.
  bool UseDocumentsFolder();

  const char* Folder() const { return folder_; }
  int32_t DriveKind() const { return driveKind_; }
  int32_t Choice() const { return choice_; }

 private:
  SaveFolderParams params_;
  char folder_[2 * ProgramPathSize];
  int32_t driveKind_ = -1;  // -1 before it is known
  int32_t choice_ = BesideProgram;
};

// 1 when the folder lies under a protected system folder or the user cannot
// write into it.
int32_t AdvIsProtectedInstallFolder(const char* folder);
// The drive kind of a path (sys::DriveKind): 4 for a path beginning with two
// backslashes, 1 for a path shorter than 3 bytes, else the file system's.
int32_t AdvDriveKind(const char* path);
// Chooses the save folder into the program values (with "/" for every
// separator, as the script's get_save_folder gives it) and, when it is to be
// made on optical media or under the documents folder, tells the player
// where.
void AdvSaveFolderSetup(const char* programFolder, int32_t downloadFlag);
// Creates the folder and every missing folder above it; false for a path of
// 260 bytes or more, a relative path, or a level that cannot be made.
bool AdvSaveFolderCreate(const char* path);

}  // namespace adv
