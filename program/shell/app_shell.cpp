// The program's start-up and shut-down in their fixed order (see
// app_shell.h). Main thread.
#include "shell/app_shell.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "TEV.h"
#include "shell/program_values.h"
#include "script/script_log.h"
#include "shell/start_task.h"
#include "shell/system_files.h"
#include "shell/system_snapshot.h"
#include "shell/version_info.h"
#include "sys/file.h"
#include "sys/instance_lock.h"
#include "sys/message_box.h"
#include "sys/process.h"
#include "sys/profile.h"
#include "sys/temp_folder.h"
#include "sys/text_codec.h"
#include "sys/user_folders.h"

namespace adv {
namespace {

constexpr size_t PathLimit = 260;
constexpr int32_t ImageSlotCount = 1535;

constexpr Resolution ResolutionTable[] = {
    {1280, 720, 1280, 720},   {640, 480, 640, 480},     {800, 600, 800, 600},
    {960, 600, 960, 600},     {1280, 720, 1280, 720},   {1920, 1080, 1920, 1080},
    {2560, 1440, 2560, 1440}, {3840, 2160, 3840, 2160}, {7680, 4320, 7680, 4320},
};

// The debug windows made in the engine's debug mode, each unless its key in
// section "DebugWindow" of "<program file name>.ini" is 0.
struct DebugWindow {
  const char* key;
  int32_t window;
  const char* title;  // UTF-8
  int32_t mode;
};
constexpr DebugWindow DebugWindows[] = {
    {"History", 10, "履歴", 1},
    {"UserMemory", 11, "ユーザーメモリ", 3},
    {"SystemMemory", 12, "システムメモリ", 3},
    {"TempMemory", 13, "テンポラリメモリ", 3},
    {"SE", 14, "ＳＥチャンネル", 3},
    {"BGM", 15, "ＢＧＭチャンネル", 3},
    {"Output", 16, "output", 1},
};

// Releases the single-instance locks on every way out.
struct InstanceLocks {
  int runtimeFolder = -1;
  int saveFolder = -1;
  ~InstanceLocks() {
    sys::instanceLockRelease(saveFolder);
    sys::instanceLockRelease(runtimeFolder);
  }
  // Takes both; false when another instance holds either: the one started
  // from this session (the runtime folder's lock) or one started from
  // another that uses the same save folder.
  bool Acquire(const ProgramValues& values) {
    if (sys::instanceLockAcquire(values.productName, &runtimeFolder) == sys::InstanceLockResult::HeldElsewhere)
      return false;
    return sys::instanceLockAcquireInFolder(values.saveFolder, &saveFolder) != sys::InstanceLockResult::HeldElsewhere;
  }
};

void PathBox(const char* text) {
  sys::messageBox(nullptr, text, sys::cp932("エラー フォルダー名"), sys::MbTopmost | sys::MbIconError);
}

ConfigFile ConfigFrom(const TevSystemParameters& params) {
  return {params.windowX, params.windowY,    params.clientWidth, params.clientHeight, params.engineFlags,
          params.adapter, params.aspectMode, params.frameSync,   params.movieWmv};
}

bool WriteConfig(const char* path, const ConfigFile& config) {
  return sys::writeFileAtomic(path, &config, sizeof(config));
}

// The build-stamp question. False when the program is to end.
bool ScriptChangeAccepted() {
  if (!AdvScriptStampCheck()) return true;
  int answer = sys::IdYes;
  if (!AdvProgramValues().noWindowDialogFlag) {
    answer = sys::messageBox(
        TevGetWindowHandle(),
        sys::cp932("スクリプトファイルが更新されています。\nシステムデータ/セーブデータを削除しますか？"),
        sys::cp932("検証結果"), sys::MbTopmost | sys::MbIconQuestion | sys::MbYesNo);
  }
  // A termination signal that closed the question is no answer: the start
  // ends and the save folder stays as it is.
  if (answer != sys::IdYes || sys::terminationRequested()) return false;
  if (AdvSaveFolderClean()) return true;
  sys::messageBox(TevGetWindowHandle(), sys::cp932("データの削除に失敗しました。\n手動で削除してください。"),
                  sys::cp932("予期せぬエラー"), sys::MbTopmost | sys::MbIconQuestion);
  return false;
}

// The debug windows named in the program's INI file.
void DebugWindowsCreate() {
  if (!TevDebugIs()) return;
  const ProgramValues& values = AdvProgramValues();
  std::string ini = std::string(values.programFolder) + "\\" + values.programFileName + ".ini";
  for (const DebugWindow& window : DebugWindows)
    if (sys::profileReadInt(ini, "DebugWindow", window.key, 1) != 0)
      TevDebugWindowCreate(window.window, sys::cp932(window.title), window.mode);
}

}  // namespace

Resolution AdvResolution(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(std::size(ResolutionTable))) return ResolutionTable[0];
  return ResolutionTable[index];
}

bool AdvProgramPathCheck(const std::string& programPathUtf8) {
  std::string path = sys::gameSpelling(programPathUtf8);
  if (path.size() >= PathLimit) {
    PathBox(sys::cp932(
        "フォルダー名が長すぎます。フォルダー名を短くするか、フォルダー階層の浅い場所へ移動し、起動してください。"));
    return false;
  }
  // A character the code page cannot hold became "?"; double-byte
  // characters are stepped over whole so that their trail bytes never count.
  std::string folder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  for (size_t at = 0; at < folder.size(); ++at) {
    if (static_cast<unsigned char>(folder[at]) >= 0x80) {
      ++at;
      continue;
    }
    if (folder[at] != '?') continue;
    char text[1024];
    std::snprintf(text, sizeof(text),
                  sys::cp932("フォルダー名に SHIFT-JIS 以外の文字コードが入っています。\n"
                             "SHIFT-JISの文字コード以外を削除(下記の ? の辺り)、\n"
                             "または、インストール先を変更して起動してください。\n\n%s"),
                  folder.c_str());
    PathBox(text);
    return false;
  }
  return true;
}

void AdvCommandLineApply(const char* commandLine, TevSystemParameters* params) {
  if (!commandLine) return;
  for (const char* slash = std::strchr(commandLine, '/'); slash; slash = std::strchr(slash + 1, '/')) {
    const char* word = slash + 1;
    if (std::strncmp(word, "MOVIESKIP", 9) == 0)
      AdvProgramValues().movieSkipFlag = 1;
    else if (std::strncmp(word, "DIB", 3) == 0)
      params->engineFlags &= ~EngineFlagGpuRenderer;
    else if (std::strncmp(word, "VS", 2) == 0)
      params->frameSync = 0;
    else if (std::strncmp(word, "NA", 2) == 0)
      params->engineFlags &= ~EngineFlagBit0;
    else if (std::strncmp(word, "DX", 2) == 0)
      params->engineFlags |= EngineFlagGpuRenderer;
  }
}

bool AdvConfigRead(const char* path, TevSystemParameters* params) {
  const sys::WholeFile file = sys::readWholeFile(path, sizeof(ConfigFile));
  ConfigFile config{};
  if (!file.ok() || file.bytes.size() != sizeof(config)) return false;
  std::memcpy(&config, file.bytes.data(), sizeof(config));
  if (config.clientWidth > MaximumClientSize || config.clientHeight > MaximumClientSize) {
    AdvErrorLog("%s: client size %d x %d is larger than a window can be; the defaults are used", path,
                config.clientWidth, config.clientHeight);
    return false;
  }
  const ProgramValues& values = AdvProgramValues();
  params->windowX = config.windowX;
  params->windowY = config.windowY;
  params->clientWidth = config.clientWidth < MinimumTrackWidth ? values.gameWidth : config.clientWidth;
  params->clientHeight = config.clientHeight < MinimumTrackHeight ? values.gameHeight : config.clientHeight;
  params->engineFlags = config.engineFlags;
  params->adapter = config.adapter;
  params->aspectMode = config.aspectMode;
  params->frameSync = config.frameSync;
  params->movieWmv = config.movieWmv;
  return true;
}

int32_t AdvConfigWriteDefault(const char* path, TevSystemParameters* params) {
  TevPoint centre{};
  TevWindowGetPosCenter(&centre, params->clientWidth, params->clientHeight);
  params->windowX = centre.x;
  params->windowY = centre.y;
  ConfigFile config = ConfigFrom(*params);
  config.movieWmv = 1;
  return WriteConfig(path, config) ? 1 : 0;
}

bool AdvConfigWrite(const char* path, const TevSystemParameters& params) {
  // A save folder nobody may write into is passed over without a word.
  if (!sys::folderWritable(AdvProgramValues().saveFolder)) return true;
  ConfigFile config = ConfigFrom(params);
  config.engineFlags |= EngineFlagGpuRenderer;
  return WriteConfig(path, config);
}

int32_t AdvBootChooser() {
  // Yes starts in full screen; the default (and the headless answer) is the
  // window.
  int answer = sys::messageBox(
      nullptr, sys::cp932("初起動時のウインドウモードを設定します。\n\nフルスクリーンでゲームを開始する。"),
      AdvProgramValues().productName, sys::MbYesNo | sys::MbDefButton2 | sys::MbIconQuestion | sys::MbTopmost);
  return answer == sys::IdYes ? 1 : 0;
}

int AdvWinMain(const char* commandLine) {
  ProgramValues& values = AdvProgramValues();
  // An end at once (a signal that comes again, the display's loss, the game
  // window destroyed from outside) writes what the last completed frame kept.
  sys::setEndAtOnceWriter(AdvSystemFilesWriteAtOnce);
  // The version block, "System.ini" and the save folder.
  if (!AdvVersionInfoRead()) return 1;
  // A termination signal before the game runs ends the start where it is:
  // nothing of the game's has been read that would need writing back.
  if (sys::terminationRequested()) return 0;

  // One instance per product and save folder (the save folder is the one
  // just decided and made).
  InstanceLocks locks;
  if (!values.secondInstanceFlag && !locks.Acquire(values)) return 1;

  // Temporary files of a replacement that a kill interrupted (between the
  // write and the rename) are left in the save folder; the old files stand.
  for (const std::string& name : sys::removeStaleTemporaryFiles(values.saveFolder))
    AdvErrorLog("%s\\%s: a temporary file of an interrupted write; removed", values.saveFolder, name.c_str());
  // Each run has a temporary folder of its own (made with the game's folders
  // above) and removes it at its end; those of runs that crashed or were
  // killed are removed here, none that a running game holds.
  for (const std::string& folder : sys::removeAbandonedTempFolders())
    AdvErrorLog("%s: the temporary folder of a run that did not end normally; removed", folder.c_str());

  // The start-up record.
  TevSystemParameters params;
  TevDefaultCreate(&params);
  params.hInstance = nullptr;
  params.firstFunction = AdvStartTaskCreate;

  // Window mode: the first start asks; a later one opens the window in the
  // mode kept in "system.dat", which the start task applies in its first
  // frame, so that applying it changes nothing (and the renderer is made
  // once, for that mode).
  const std::string systemFile = AdvSaveFilePath(SystemFileName);
  if (values.noWindowDialogFlag)
    params.fullScreen = 1;
  else if (sys::fileExists(systemFile))
    params.fullScreen = AdvStoredWindowMode();
  else
    params.fullScreen = AdvBootChooser();
  if (sys::terminationRequested()) return 0;

  // Sizes and the rest of the record.
  const std::string iconFile = AdvIconFilePath();
  Resolution resolution = AdvResolution(values.resolutionIndex);
  params.clientWidth = resolution.clientWidth;
  params.clientHeight = resolution.clientHeight;
  params.virtualWidth = resolution.virtualWidth;
  params.virtualHeight = resolution.virtualHeight;
  params.frameRate = 60;
  params.imageSlots = ImageSlotCount;
  params.reservedSlots = ImageSlotCount;
  params.windowTitle = values.productName;
  params.className = values.productName;
  params.iconName = iconFile.c_str();
  params.debug = 0;
  values.gameWidth = resolution.clientWidth;
  values.gameHeight = resolution.clientHeight;

  // "config.dat" and the command line.
  const std::string configFile = AdvSaveFilePath(ConfigFileName);
  if (!AdvConfigRead(configFile.c_str(), &params)) AdvConfigWriteDefault(configFile.c_str(), &params);
  params.commandLine = commandLine;
  AdvCommandLineApply(commandLine, &params);

  // The engine, the archives, the build stamp, the debug windows, the run. A
  // start that failed writes no "config.dat": its sizes may be what failed.
  if (!TevInit(&params)) {
    TevUninit();
    return 0;
  }
  AdvArchiveListLoad(0);
  if (!ScriptChangeAccepted()) {
    TevUninit();
    return 0;
  }
  DebugWindowsCreate();
  // A termination signal that came while the engine started (under the
  // renderer's box, say) ends the start here: the game has read nothing that
  // would need writing back.
  if (sys::terminationRequested()) {
    TevUninit();
    return 0;
  }
  // From here on a termination request closes the game as its window's close
  // does: the engine's loop hears it.
  TevRun();

  // "config.dat" from the engine's record as it is now.
  TevGetSystemParameters(&params);
  if (!AdvConfigWrite(configFile.c_str(), params)) {
    char text[1024];
    std::snprintf(text, sizeof(text), sys::cp932("コンフィグ情報の保存に失敗しました。\n%s"), configFile.c_str());
    sys::messageBox(TevGetWindowHandle(), text, sys::cp932("エラー報告"), sys::MbTopmost | sys::MbIconWarning);
  }

  // The engine's release writes "system.dat" and "access.dat". When the
  // shut-down had to leave an engine thread running (a script stuck in its
  // frame), TevUninit ends the process instead, and the state they are
  // written from is still in that thread's hands: they are written here from
  // the copy the game's last completed frame kept.
  if (TevThreadsLeftRunning() > 0) AdvSystemSnapshotWrite();
  TevUninit();
  return 0;
}

}  // namespace adv
