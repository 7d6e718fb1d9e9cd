// Opening a file by name through the file layer, each open closed again:
//   BM_ArchiveEntryOf10000  entries of an archive of 10,000, 64 names spread
//                           evenly over it, one per iteration in turn
//   BM_ArchiveMiss          a name that neither the folder nor the archive
//                           holds, searched the same way
//   BM_PlainFile            the same 64 names as plain files in a folder
//   BM_PlainFileSystemOpen  the floor: the system layer's own open of those
//                           plain files by full path
//   BM_ArchiveEntryOf10000InGameFolders, BM_PlainFileInGameFolders
//                           the same opens with the game's folders set, so
//                           that each opened file is judged where it lies
//   BM_MovieScanOf10000     the start-up's look for a movie (TevVideoPreload)
//                           in the folder of that archive, which holds none:
//                           the whole table is read
// Ratios: an archived file and a miss against a plain file, a plain file
// against the system layer's open, each open in the game's folders against
// the same open without them, and the movie look against one archived open.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TEV.h"
#include "pack_writer.h"
#include "peer_ratio.h"
#include "sys/file.h"

namespace fs = std::filesystem;

namespace {

constexpr int EntryCount = 10000;
constexpr int WantedCount = 64;
constexpr const char* MissingName = "NOWHERE.DAT";

std::string EntryName(int index) {
  char name[16];
  std::snprintf(name, sizeof(name), "F%05d.DAT", index);
  return name;
}

// A folder with the archive "pack.pac" and the folder "plain" holding the
// wanted names as plain files.
struct Fixture {
  fs::path root;
  std::vector<std::string> wanted;
  Fixture() {
    root = fs::temp_directory_path() / ("tev_lookup_bench_" + std::to_string(getpid()));
    fs::create_directories(root / "plain");
    std::vector<tevpack::PackFile> files;
    for (int i = 0; i < EntryCount; ++i) files.push_back({EntryName(i), std::string(64, 'x')});
    std::string archive, error;
    if (!tevpack::BuildPackArchive(files, &archive, &error)) std::abort();
    std::ofstream(root / "pack.pac", std::ios::binary) << archive;
    for (int i = 0; i < WantedCount; ++i) {
      // Spread from the first entry to the last.
      wanted.push_back(EntryName(i * (EntryCount - 1) / (WantedCount - 1)));
      std::ofstream(root / "plain" / wanted.back(), std::ios::binary) << std::string(64, 'x');
    }
    TevSystemPathInit();
  }
  ~Fixture() {
    TevSystemPathUninit();
    fs::remove_all(root);
  }
  void Search(const char* folder) const {
    TevSystemPathClear();
    TevSystemPathSet((root / folder).string().c_str());
  }
};

const Fixture& Files() {
  static Fixture fixture;
  return fixture;
}

void OpenThroughFileLayer(benchmark::State& state, const char* folder) {
  Files().Search(folder);
  const std::vector<std::string>& wanted = Files().wanted;
  size_t next = 0;
  for (auto _ : state) {
    TevFileInfo info;
    TevFileHandle handle = TevFileCreate(wanted[next].c_str(), &info);
    if (handle == TEV_INVALID_FILE_HANDLE) {
      state.SkipWithError("not found");
      break;
    }
    sys::fileClose(handle);
    next = (next + 1) % wanted.size();
  }
}

void BM_ArchiveEntryOf10000(benchmark::State& state) { OpenThroughFileLayer(state, "pack"); }
BENCHMARK(BM_ArchiveEntryOf10000);

void BM_ArchiveMiss(benchmark::State& state) {
  Files().Search("pack");
  for (auto _ : state) {
    TevFileInfo info;
    TevFileHandle handle = TevFileCreate(MissingName, &info);
    if (handle != TEV_INVALID_FILE_HANDLE) {
      state.SkipWithError("found a name that is nowhere");
      break;
    }
  }
}
BENCHMARK(BM_ArchiveMiss);

void BM_PlainFile(benchmark::State& state) { OpenThroughFileLayer(state, "plain"); }
BENCHMARK(BM_PlainFile);

// The opens with the folder of the fixture as the game's folder.
void OpenInGameFolders(benchmark::State& state, const char* folder) {
  sys::setGameFolders({Files().root.string()});
  OpenThroughFileLayer(state, folder);
  sys::setGameFolders({});
}

void BM_ArchiveEntryOf10000InGameFolders(benchmark::State& state) { OpenInGameFolders(state, "pack"); }
BENCHMARK(BM_ArchiveEntryOf10000InGameFolders);

void BM_PlainFileInGameFolders(benchmark::State& state) { OpenInGameFolders(state, "plain"); }
BENCHMARK(BM_PlainFileInGameFolders);

void BM_PlainFileSystemOpen(benchmark::State& state) {
  std::vector<std::string> paths;
  for (const std::string& name : Files().wanted) paths.push_back((Files().root / "plain" / name).string());
  size_t next = 0;
  for (auto _ : state) {
    sys::FileHandle handle = sys::fileOpen(paths[next], sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0);
    benchmark::DoNotOptimize(handle);
    sys::fileClose(handle);
    next = (next + 1) % paths.size();
  }
}
BENCHMARK(BM_PlainFileSystemOpen);

void BM_MovieScanOf10000(benchmark::State& state) {
  Files().Search("pack");
  for (auto _ : state) {
    if (TevVideoPreload() != 0) {
      state.SkipWithError("found a movie where there is none");
      break;
    }
  }
}
BENCHMARK(BM_MovieScanOf10000);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithPeerRatios(argc, argv,
                                  {{"BM_ArchiveEntryOf10000", "BM_PlainFile"},
                                   {"BM_ArchiveMiss", "BM_PlainFile"},
                                   {"BM_PlainFile", "BM_PlainFileSystemOpen"},
                                   {"BM_ArchiveEntryOf10000InGameFolders", "BM_ArchiveEntryOf10000"},
                                   {"BM_PlainFileInGameFolders", "BM_PlainFile"},
                                   {"BM_MovieScanOf10000", "BM_ArchiveEntryOf10000"}});
}
