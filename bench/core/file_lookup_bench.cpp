// Opening a file by name through the file layer: the entry of an archive of
// 10,000 entries against a plain file of the same name, and, as the floor, the
// system layer's own open of that plain file. Each open is closed again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TEV.h"
#include "pack_writer.h"
#include "sys/file.h"

namespace fs = std::filesystem;

namespace {

constexpr int EntryCount = 10000;
constexpr const char* WantedName = "F05000.DAT";

// A folder with the archive "pack.pac" and the folder "plain" holding one file.
struct Fixture {
  fs::path root;
  Fixture() {
    root = fs::temp_directory_path() / ("tev_lookup_bench_" + std::to_string(getpid()));
    fs::create_directories(root / "plain");
    std::vector<tevpack::PackFile> files;
    for (int i = 0; i < EntryCount; ++i) {
      char name[16];
      std::snprintf(name, sizeof(name), "F%05d.DAT", i);
      files.push_back({name, std::string(64, 'x')});
    }
    std::string archive, error;
    if (!tevpack::BuildPackArchive(files, &archive, &error)) std::abort();
    std::ofstream(root / "pack.pac", std::ios::binary) << archive;
    std::ofstream(root / "plain" / WantedName, std::ios::binary) << std::string(64, 'x');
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
  for (auto _ : state) {
    TevFileInfo info;
    TevFileHandle handle = TevFileCreate(WantedName, &info);
    if (handle == TEV_INVALID_FILE_HANDLE) {
      state.SkipWithError("not found");
      break;
    }
    sys::fileClose(handle);
  }
}

void BM_ArchiveEntryOf10000(benchmark::State& state) { OpenThroughFileLayer(state, "pack"); }
BENCHMARK(BM_ArchiveEntryOf10000);

void BM_PlainFile(benchmark::State& state) { OpenThroughFileLayer(state, "plain"); }
BENCHMARK(BM_PlainFile);

void BM_PlainFileSystemOpen(benchmark::State& state) {
  std::string path = (Files().root / "plain" / WantedName).string();
  for (auto _ : state) {
    sys::FileHandle handle = sys::fileOpen(path, sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0);
    benchmark::DoNotOptimize(handle);
    sys::fileClose(handle);
  }
}
BENCHMARK(BM_PlainFileSystemOpen);

}  // namespace
