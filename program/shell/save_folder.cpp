// The save folder's choice and creation (see save_folder.h).
#include "shell/save_folder.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "script/script_log.h"
#include "sys/file.h"
#include "sys/message_box.h"
#include "sys/profile.h"
#include "sys/text_codec.h"
#include "sys/user_folders.h"

namespace adv {
namespace {

// Folders of the operating system that an installed program must not write
// into (they belong to the system or its packages).
constexpr const char* ProtectedFolders[] = {"/usr",   "/opt", "/bin",  "/sbin",    "/lib",  "/lib32",
                                            "/lib64", "/etc", "/boot", "/var/lib", "/snap", "/nix"};

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The operating system's form of a game path, for prefix comparisons.
std::string OsPath(const char* path) {
  std::string os = sys::osSpelling(path);
  while (os.size() > 1 && os.back() == '/') os.pop_back();
  return os;
}

// True when path is prefix itself or lies below it.
bool IsUnder(const std::string& path, const char* prefix) {
  size_t length = std::strlen(prefix);
  return path.compare(0, length, prefix) == 0 && (path.size() == length || path[length] == '/');
}

void CopyPath(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

// The folder with one kind of separator, the operating system's "/": the
// chosen folder joins the program or documents folder (with "/") and names
// joined with "\". Trail bytes of double-byte characters stay as they are.
std::string WithSlashes(const char* folder) {
  std::string out(folder);
  for (size_t at = 0; at < out.size(); ++at) {
    if (IsLeadByte(static_cast<unsigned char>(out[at])))
      ++at;
    else if (out[at] == '\\')
      out[at] = '/';
  }
  return out;
}

}  // namespace

CSaveFolder::CSaveFolder(const SaveFolderParams& params) : params_(params) { folder_[0] = '\0'; }

void CSaveFolder::Choose() {
  // Beside the program.
  CopyPath(folder_, sizeof(folder_), std::string(params_.programFolder) + "\\save");
  choice_ = BesideProgram;
  // The installer's settings.
  if (!params_.downloadFlag && ReadInstallerFolder()) return;
  // Optical media, or a protected program folder: the documents folder.
  driveKind_ = AdvDriveKind(folder_);
  if (driveKind_ == sys::DriveUnknown || driveKind_ == sys::DriveNoRootFolder) return;
  if (driveKind_ == sys::DriveCdRom || AdvIsProtectedInstallFolder(params_.programFolder)) UseDocumentsFolder();
}

bool CSaveFolder::ReadInstallerFolder() {
  std::string appData = sys::userDataFolder();
  if (appData.empty()) appData = sys::commonDataFolder();
  // The program file name with its extension changed to ".ini".
  std::string name = params_.programFileName;
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  std::string file = appData + "\\" + params_.companyName + "\\" + name + ".ini";
  if (!sys::fileExists(file)) return false;
  std::string folder = sys::profileReadString(file, "INSTALL", "SaveFold", "");
  if (folder.empty()) return false;
  // The folder comes from outside the program: it must be absolute, fit the
  // path buffers and be writable by the user, else the default stays.
  std::string os = OsPath(folder.c_str());
  if (folder.size() >= ProgramPathSize || os.empty() || os[0] != '/' || !sys::folderWritable(folder)) {
    AdvErrorLog("%s: SaveFold \"%s\" is not an absolute folder the user can write; not used", file.c_str(),
                folder.c_str());
    return false;
  }
  CopyPath(folder_, sizeof(folder_), folder);
  choice_ = FromInstaller;
  return true;
}

bool CSaveFolder::UseDocumentsFolder() {
  std::string documents = sys::documentsFolder();
  if (documents.empty()) return false;
  std::string folder = documents + "\\" + params_.companyName;
  if (params_.subCompanyName[0] != '\0') folder += std::string("\\") + params_.subCompanyName;
  folder += std::string("\\") + params_.productName + "\\save";
  CopyPath(folder_, sizeof(folder_), folder);
  choice_ = InDocuments;
  return true;
}

int32_t AdvIsProtectedInstallFolder(const char* folder) {
  std::string os = OsPath(folder);
  for (const char* prefix : ProtectedFolders)
    if (IsUnder(os, prefix)) return 1;
  return sys::folderWritable(folder) ? 0 : 1;
}

int32_t AdvDriveKind(const char* path) {
  if (std::strncmp(path, "\\\\", 2) == 0) return sys::DriveRemote;
  if (std::strlen(path) < 3) return sys::DriveNoRootFolder;
  return sys::driveKind(path);
}

void AdvSaveFolderSetup(const char* programFolder, int32_t downloadFlag) {
  ProgramValues& values = AdvProgramValues();
  SaveFolderParams params{};
  CopyPath(params.programFolder, sizeof(params.programFolder), programFolder);
  CopyPath(params.companyName, sizeof(params.companyName), values.companyName);
  CopyPath(params.subCompanyName, sizeof(params.subCompanyName), values.subCompanyName);
  CopyPath(params.programFileName, sizeof(params.programFileName), values.programFileName);
  CopyPath(params.productName, sizeof(params.productName), values.productName);
  params.downloadFlag = downloadFlag ? 1 : 0;

  CSaveFolder chooser(params);
  chooser.Choose();
  CopyPath(values.saveFolder, sizeof(values.saveFolder), WithSlashes(chooser.Folder()));

  const int32_t kind = chooser.DriveKind();
  if (kind == -1 || kind == sys::DriveUnknown || kind == sys::DriveNoRootFolder) return;
  if (sys::folderExists(values.saveFolder)) return;
  const char* caption = nullptr;
  if (kind == sys::DriveCdRom)
    caption = "ディスクメディアドライブからの起動";
  else if (chooser.Choice() == CSaveFolder::InDocuments)
    caption = "システムフォルダからの起動";
  if (!caption) return;
  char text[1024];
  std::snprintf(text, sizeof(text), sys::cp932("セーブフォルダを %s に作成します。"), values.saveFolder);
  sys::messageBox(nullptr, text, sys::cp932(caption), sys::MbIconInformation);
}

bool AdvSaveFolderCreate(const char* path) {
  size_t length = std::strlen(path);
  if (length >= ProgramPathSize || !IsSeparator(path[0])) return false;
  // Each level, double-byte characters stepped over whole.
  for (size_t at = 1; at <= length; ++at) {
    if (at < length && IsLeadByte(static_cast<unsigned char>(path[at]))) {
      if (at + 1 < length) ++at;
      continue;
    }
    if (at < length && !IsSeparator(path[at])) continue;
    std::string level(path, at);
    if (!sys::folderExists(level) && !sys::folderCreate(level)) return false;
  }
  return true;
}

}  // namespace adv
