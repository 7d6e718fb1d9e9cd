// The program folder and the list of search folders.
//
// The list is a TevList of folder texts (counted blocks, id -2), newest
// first. The game program builds it during start-up and a script command may
// clear and rebuild it later, while the game, work and UI threads look files
// up through it: every change takes the list's write lock, every look-up its
// read lock.
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/error_report.h"
#include "core/file_access.h"
#include "sys/file.h"
#include "sys/process.h"

namespace tev {
namespace {

constexpr int32_t FolderId = -2;

// Engine globals, guarded by g_searchLock (written under the write lock).
std::shared_mutex g_searchLock;
TevList* g_searchList = nullptr;
char g_programFolder[PathTextLimit + 1] = {};

// Frees every node of the list and its folder text; the caller holds the write lock.
void ClearList(TevList* list) {
  while (list->next) {
    bool folder = list->next->id == FolderId;
    auto* text = reinterpret_cast<void*>(TevListPopFirst(list));
    if (folder) TevMemoryFree(text);
  }
}

// Sets the program folder from the executable's path, in the game's byte
// form; the caller holds the write lock.
void SetProgramFolder() {
  std::string folder = sys::gameSpelling(sys::folderOf(sys::executablePath()));
  if (folder.empty()) {
    LogError("TevSystemPathInit: the program folder cannot be read");
    return;
  }
  if (folder.size() > PathTextLimit) {
    LogError("TevSystemPathInit: the program folder is longer than %zu bytes: %s", PathTextLimit,
             folder.c_str());
    return;
  }
  std::memcpy(g_programFolder, folder.c_str(), folder.size() + 1);
}

}  // namespace

const char* ProgramFolder() { return g_programFolder; }

bool ForEachSearchFolder(const std::function<bool(const char* folder)>& visit) {
  // The folders are copied under the read lock and visited without it, so a
  // writer never waits for file opens and a look-up sees one whole list.
  std::vector<std::string> folders;
  {
    std::shared_lock lock(g_searchLock);
    if (g_searchList) {
      for (TevListNode* node = g_searchList->next; node; node = node->next)
        if (node->id == FolderId) folders.emplace_back(reinterpret_cast<const char*>(node->data));
    }
    if (g_programFolder[0] != '\0') folders.emplace_back(g_programFolder);
  }
  for (const std::string& folder : folders)
    if (visit(folder.c_str())) return true;
  return false;
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI int32_t TevSystemPathInit(void) {
  std::unique_lock lock(g_searchLock);
  if (g_programFolder[0] == '\0') SetProgramFolder();
  TevList* list = TevListCreate();
  if (!list) return 0;
  // A list left from an earlier start-up is replaced, not leaked.
  if (g_searchList) {
    ClearList(g_searchList);
    TevListRelease(g_searchList);
  }
  g_searchList = list;
  return 1;
}

TEVAPI int32_t TevSystemPathSet(const char* folder) {
  if (!folder) {
    LogError("TevSystemPathSet: no folder given");
    return 0;
  }
  std::unique_lock lock(g_searchLock);
  if (!g_searchList) return 1;
  std::string path = IsAbsolutePath(folder) ? std::string(folder) : std::string(g_programFolder) + "\\" + folder;
  auto* text = static_cast<char*>(TevMemoryAlloc(static_cast<int32_t>(path.size() + 1), 0));
  if (!text) return 0;
  std::memcpy(text, path.c_str(), path.size() + 1);
  if (!TevListPush(g_searchList, reinterpret_cast<intptr_t>(text), FolderId)) {
    TevMemoryFree(text);
    return 0;
  }
  return 1;
}

TEVAPI int32_t TevSystemPathClear(void) {
  std::unique_lock lock(g_searchLock);
  if (!g_searchList) return 0;
  ClearList(g_searchList);
  return 1;
}

TEVAPI int32_t TevSystemPathUninit(void) {
  std::unique_lock lock(g_searchLock);
  if (!g_searchList) return 0;
  ClearList(g_searchList);
  TevListRelease(g_searchList);
  g_searchList = nullptr;
  return 1;
}

}  // extern "C"
