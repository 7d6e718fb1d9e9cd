// lumaro runs headless (offscreen video, dummy audio) on games the tests
// assemble in folders of their own, and on a copy of the demo game; the files
// it leaves in the save folder are checked. Each game has its own product
// name and each test its own session folders (single-instance lock, installer
// settings, documents), so runs never meet each other or the user's files,
// even when two runs of this program are going at once.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "format/script_format.h"
#include "gl/gpu_factory.h"
#include "movie_writer.h"
#include "script_assembler.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "support/guide.h"
#include "support/process.h"
#include "support/wave_file.h"
#include "sys/display.h"
#include "sys/instance_lock.h"
#include "sys/library.h"

namespace fs = std::filesystem;

namespace {

using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::SystemMemoryStores;

constexpr size_t BitmapsOffset = 7858;  // the bitmap lengths of "system.dat"
constexpr size_t MemoryOffset = 3762;   // SystemMemory in "system.dat"

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  ASSERT_TRUE(testing_support::WriteFile(path, bytes)) << path;
}

class LumaroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    game_ = root_ / "game";
    fs::create_directories(game_ / "data");
    const fs::path built = fs::path(TEV_BUILD_DIR) / "game";
    fs::copy_file(built / "lumaro", game_ / "lumaro");
    fs::copy(built / "dll", game_ / "dll", fs::copy_options::recursive);
    product_ = "Lumaro E2E " + std::to_string(getpid()) + "_" + std::to_string(counter++);
    WriteFile(game_ / "data" / "archive.dat", "");
  }

  // The version block, with the given Comments text.
  void WriteVersion(const std::string& comments = "") {
    WriteFile(game_ / "lumaro.ver",
              "Translation=041104B0\r\n[041104B0]\r\nCompanyName=Lumaro Tests/E2E\r\nProductName=" + product_ +
                  "\r\nOriginalFilename=lumaro\r\nComments=" + comments + "\r\n");
  }

  // Assembles a script into the folder "data".
  void WriteScript(const std::string& source, uint32_t stamp = 0x5151) {
    scriptasm::AssembleOptions options;
    options.buildStamp = stamp;
    ASSERT_TRUE(testing_support::AssembleGame(source, game_ / "data", options, &files_));
  }

  // Runs program headless in this test's session, from the root folder.
  // argument: one argument, or none when empty; extraEnvironment ("NAME=value")
  // overrides the session's settings.
  RunResult RunProgram(const fs::path& program, const std::string& argument = "",
                       const std::string& extraEnvironment = "") const {
    testing_support::ProgramRun run;
    run.program = program;
    if (!argument.empty()) run.arguments.push_back(argument);
    run.environment = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    for (const std::string& entry : session_.Environment()) run.environment.push_back(entry);
    if (!extraEnvironment.empty()) run.environment.push_back(extraEnvironment);
    return testing_support::RunProgram(run);
  }
  RunResult Run(const std::string& argument = "", const std::string& extraEnvironment = "") const {
    return RunProgram(game_ / "lumaro", argument, extraEnvironment);
  }

  // A headless run of this test's game in its session, on the audio driver given.
  testing_support::ProgramRun GameRun(const std::string& audioDriver) const {
    testing_support::ProgramRun run;
    run.program = game_ / "lumaro";
    run.environment = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=" + audioDriver};
    for (const std::string& entry : session_.Environment()) run.environment.push_back(entry);
    return run;
  }

  // A headless run on the dummy audio driver whose temporary folder lies in
  // tmp (made here), where a test can see that its end leaves nothing.
  testing_support::ProgramRun GameRunInTmp(const fs::path& tmp) const {
    fs::create_directories(tmp);
    testing_support::ProgramRun run = GameRun("dummy");
    run.environment.push_back("TMPDIR=" + tmp.string());
    return run;
  }

  // A game with a short movie, OPENING, in its folder; its script runs the
  // commands.
  void WriteMovieGameRunning(const std::string& commands) {
    moviewriter::MovieSpec spec;
    spec.frames = 5;
    ASSERT_TRUE(testing_support::WriteFile(game_ / "data" / "OPENING.mpg", moviewriter::EncodeMpeg1(spec)));
    WriteVersion();
    WriteScript("    .textcount 4\n    .file \"OPENING\"\n" + commands);
  }

  // A game that plays a short movie and then stores value in the first word
  // of the system memory (in "system.dat" at its end), whether the movie
  // played or was refused.
  void WriteMovieGame(int value) {
    WriteMovieGameRunning(R"(
    movie_play(0, file("OPENING"))
    mov r1, )" + std::to_string(value) + R"(
    mov r2, 0
    mov sys[r2], r1
    end
)");
  }

  fs::path SaveFile(const char* name) const { return game_ / "save" / name; }
  uint32_t TableCount(int table) const { return Le32(files_.tables[table], 12); }

  testing_support::TempFolder root_{"lumaro_e2e"};
  testing_support::LumaroSession session_{root_.path()};
  fs::path game_;
  std::string product_;
  scriptasm::GameFiles files_;
};

const char* const EndAtOnce = R"(
    .textcount 30
    .file "one"
    .file "two"
    end
)";

TEST_F(LumaroTest, FreshRunCreatesSystemDataWithTheDefaults) {
  WriteVersion();
  WriteScript(EndAtOnce, 0xABCD1234);
  RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // The first-boot chooser, answered headless with window mode.
  EXPECT_NE(result.output.find("初起動時のウインドウモードを設定します。"), std::string::npos) << result.output;

  std::vector<uint8_t> system = ReadFile(SaveFile("system.dat"));
  const uint32_t readLength = 30 / 8 + 1;
  const uint32_t accessLength = TableCount(0) / 4 + 1;
  ASSERT_EQ(system.size(), BitmapsOffset + 8 + readLength + accessLength) << result.output;
  EXPECT_EQ(system[0] | system[1] << 8, 26);
  // The window mode the engine ended in: a desktop no larger than the
  // client starts in full screen.
  ASSERT_TRUE(testing_support::InitSdlVideo());
  sys::Rect desktop{};
  sys::desktopBounds(&desktop);
  const uint32_t fullScreen = desktop.right - desktop.left <= 1280 || desktop.bottom - desktop.top <= 720 ? 1 : 0;
  const uint32_t settings[12] = {0xABCD1234, 0, fullScreen, 0, 1, 1, 0xFFFFFFFF, 50, 50, 0, 0xFFFFFFFF, 0xFFFFFFFF};
  for (int word = 0; word < 12; ++word) EXPECT_EQ(Le32(system, 2 + 4 * word), settings[word]) << word;
  EXPECT_EQ(Le32(system, BitmapsOffset), readLength);
  EXPECT_EQ(Le32(system, BitmapsOffset + 4 + readLength), accessLength);
  EXPECT_EQ(fs::file_size(SaveFile("config.dat")), 36u);
  EXPECT_TRUE(fs::exists(SaveFile("access.dat")));

  // The second run finds "system.dat": no chooser, the same stamp, no question.
  result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output.find("初起動時"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("スクリプトファイルが更新されています。"), std::string::npos) << result.output;
}

// A later start opens the window in the mode kept in "system.dat", so the
// start task's applying it in the first frame changes nothing: the GPU
// renderer, which reports every mode change it carries out, reports none,
// and the mode is kept for the next start.
TEST_F(LumaroTest, ALaterStartOpensTheWindowInTheStoredModeAtOnce) {
  if (const char* why = gl_testing::GlUnavailable()) GTEST_SKIP() << why;
  WriteVersion(" VGA");  // smaller than the desktop: only the stored mode asks for full screen
  WriteScript(R"(
    .textcount 30
    .file "one"
    mov r2, 0
    mov r4, 20
again:
    run(0, 0, 0)
    add r2, 1
    mov r3, r2
    lt r3, r4
    jz done, r3
    jmp again
done:
    end
)");
  const RunResult first = Run("/DX");
  ASSERT_EQ(first.exitCode, 0) << first.output;
  for (uint32_t stored : {1u, 0u, 1u}) {
    std::vector<uint8_t> system = ReadFile(SaveFile("system.dat"));
    ASSERT_GT(system.size(), BitmapsOffset);
    for (int byte = 0; byte < 4; ++byte) system[2 + 8 + byte] = uint8_t(stored >> (8 * byte));
    ASSERT_TRUE(testing_support::WriteFile(SaveFile("system.dat"), system));
    RunResult result = Run("/DX");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("change fullscreen mode"), std::string::npos) << stored << result.output;
    EXPECT_EQ(result.output.find("change window mode"), std::string::npos) << stored << result.output;
    EXPECT_EQ(Le32(ReadFile(SaveFile("system.dat")), 2 + 8), stored) << result.output;
  }
}

// FFmpeg is loaded when the game's folders hold a movie, ahead of its first
// movie, as start-up begins: a game that shows a picture and has a movie in
// an archive loads it (here the game goes on until the load has come to
// libavformat, since a game that ends first gives the load up), one without
// any movie never does, and a script that plays the movie has it.
// SDL2_image is loaded only by the first picture only it reads, so none of
// these loads it. The dynamic loader names every library it loads
// (LD_DEBUG=files). FFmpeg says nothing on standard error, neither while its
// decoders are opened ahead nor while the movie plays (its lines begin
// "[name @ 0x...]").
TEST_F(LumaroTest, FfmpegIsLoadedAtStartUpOnlyWhenTheGameHasMovies) {
  const fs::path built = fs::path(TEV_BUILD_DIR) / "game";
  fs::copy_file(built / "image.pac", game_ / "image.pac");
  fs::copy_file(built / "movie.pac", game_ / "movie.pac");
  WriteVersion();
  const std::string picture = R"(
    .textcount 30
    .file "BG"
    .file "OPENING"
    sp_set_ex(0, 0xFFFF, 0xFFFF, 0, file("BG"))
    run(0, 0, 0)
    run(0, 0, 0)
)";
  const std::string untilStopped = R"(
waiting:
    wait_frame()
    get_private_profile_int(file("STOP.INI"), 0, "K", "S") -> r4
    jz waiting, r4
    end
)";
  struct Case {
    const char* what;
    const char* archives;
    std::string script;
    bool ffmpeg;
  };
  const Case cases[] = {
      {"a picture, no movie anywhere", "image", "    end\n", false},
      {"a picture, a movie in an archive", "image|movie", untilStopped, true},
      {"a picture, then the movie", "image|movie", "    movie_play(0, file(\"OPENING\"))\n    end\n", true},
  };
  const auto patience = testing_support::HangLimit(std::chrono::seconds(120));
  for (const Case& c : cases) {
    WriteFile(game_ / "data" / "archive.dat", c.archives);
    WriteScript(picture + c.script);
    fs::remove(SaveFile("STOP.INI"));
    testing_support::ProgramRun run = GameRun("dummy");
    run.environment.push_back("LD_DEBUG=files");
    const fs::path log = root_ / "run.log";
    const pid_t pid = testing_support::StartProgram(run, log);
    ASSERT_GT(pid, 0) << c.what;
    if (c.script == untilStopped) {
      const auto until = std::chrono::steady_clock::now() + patience;
      while (testing_support::ReadText(log).find("libavformat") == std::string::npos &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      WriteFile(SaveFile("STOP.INI"), "[S]\r\nK=1\r\n");
    }
    const int exitCode = testing_support::WaitProgram(pid, patience);
    if (exitCode == -1) testing_support::EndProgram(pid);
    const std::string output = testing_support::ReadText(log);
    ASSERT_EQ(exitCode, 0) << c.what << output;
    EXPECT_EQ(output.find("error movie_play"), std::string::npos) << c.what << output;
    EXPECT_EQ(output.find("libavformat") != std::string::npos, c.ffmpeg) << c.what;
    EXPECT_EQ(output.find("libavcodec") != std::string::npos, c.ffmpeg) << c.what;
    EXPECT_EQ(output.find("libSDL2_image"), std::string::npos) << c.what;
    EXPECT_FALSE(std::regex_search(output, std::regex(R"(\[[A-Za-z0-9_]+ @ 0x[0-9a-f]+\])"))) << c.what << output;
  }
}

// The file of the loaded library that holds address.
std::string LibraryHolding(const void* address) {
  Dl_info library{};
  return dladdr(address, &library) != 0 && library.dli_fname ? library.dli_fname : "";
}

// The file of a library this program has loaded, found by the start of its
// file name; empty when none.
std::string LoadedLibrary(const std::string& namePrefix) {
  std::pair<std::string, std::string> search{namePrefix, ""};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* search = static_cast<std::pair<std::string, std::string>*>(data);
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        if (fs::path(path).filename().string().rfind(search->first, 0) == 0) search->second = path;
        return 0;
      },
      &search);
  return search.second;
}

// The file cut to half its size (its segments run on past the cut).
std::vector<uint8_t> TruncatedCopyOf(const std::string& path) {
  const std::vector<uint8_t> whole = ReadFile(path);
  return std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2);
}

// A damaged copy of an object of the movie libraries' load found before the
// system's (a truncated libavformat in the game's "dll" folder or on the
// library path, or a truncated codec library that libavcodec needs on the
// library path) ends no start: the load is refused with one line, movie_play
// is refused at once and the script goes on to its end (it stores a word in
// "system.dat" after it). The dynamic loader never looks for libavcodec's
// needs in the game's "dll" folder, and so neither does the trial: a damaged
// copy there changes nothing and the movie plays.
TEST_F(LumaroTest, ADamagedFfmpegLibraryFoundFirstLeavesTheGameRunningWithoutMovies) {
  WriteMovieGame(62);
  // This program has the system's copies loaded (the movie writer uses them).
  const std::string formatPath = LibraryHolding(reinterpret_cast<void*>(&avformat_version));
  const std::string format = fs::path(formatPath).filename().string();
  ASSERT_EQ(format, "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR));
  const std::vector<uint8_t> truncatedFormat = TruncatedCopyOf(formatPath);
  // A codec library libavcodec needs that nothing else of the game loads
  // (this program has it, with libavcodec).
  const std::string x264Path = LoadedLibrary("libx264.so.");
  ASSERT_FALSE(x264Path.empty());
  const std::string codec = fs::path(x264Path).filename().string();
  const std::vector<uint8_t> truncatedCodec = TruncatedCopyOf(x264Path);
  const fs::path libraryPath = root_ / "library path";
  const fs::path dll = game_ / "dll";
  const std::string onLibraryPath = "LD_LIBRARY_PATH=" + libraryPath.string();
  struct Case {
    const char* what;
    fs::path file;
    const std::vector<uint8_t>& bytes;
    std::string environment;
    bool refused;
  };
  const Case cases[] = {
      {"libavformat in the game's dll folder", dll / format, truncatedFormat, "", true},
      {"libavformat on the library path", libraryPath / format, truncatedFormat, onLibraryPath, true},
      {"a need of libavcodec on the library path", libraryPath / codec, truncatedCodec, onLibraryPath, true},
      {"a need of libavcodec in the game's dll folder", dll / codec, truncatedCodec, "", false},
  };
  for (const Case& c : cases) {
    fs::create_directories(c.file.parent_path());
    ASSERT_TRUE(testing_support::WriteFile(c.file, c.bytes));
    fs::remove_all(game_ / "save");
    const RunResult result = Run("", c.environment);
    fs::remove(c.file);
    ASSERT_EQ(result.exitCode, 0) << c.what << result.output;
    const size_t at = result.output.find("FFmpeg cannot be loaded (" + c.file.string() + " is damaged");
    EXPECT_EQ(at != std::string::npos, c.refused) << c.what << result.output;
    EXPECT_EQ(result.output.find("FFmpeg cannot be loaded (", c.refused ? at + 1 : 0), std::string::npos)
        << c.what << ": one line at most\n" << result.output;
    EXPECT_EQ(result.output.find("); no movie plays") != std::string::npos, c.refused) << c.what;
    EXPECT_EQ(result.output.find("error movie_play [OPENING]") != std::string::npos, c.refused)
        << c.what << result.output;
    EXPECT_EQ(Le32(ReadFile(SaveFile("system.dat")), MemoryOffset), 62u) << c.what << result.output;
  }
}

// FFmpeg is loaded from the files the dynamic loader takes, as it finds
// them for the game: a copy on the library path before the system's, a
// glibc-hwcaps copy before a damaged plain copy beside it (the loader never
// looks at the plain one), under a limit of 64 open descriptors, from a game
// folder whose path holds a colon (which splits the loader's lists) or one of
// the loader's own tokens (which it would expand in a path given to dlopen;
// there the GPU renderer, where it can be had, takes its effects from the
// game's effect module too), and a need of it in the working folder, which
// an empty entry of the library path names. The movie plays each time, and
// the loader's own log (LD_DEBUG=files) names the file it loaded.
TEST_F(LumaroTest, FfmpegIsLoadedFromTheFilesTheDynamicLoaderTakes) {
  WriteMovieGame(63);
  const std::string formatPath = LibraryHolding(reinterpret_cast<void*>(&avformat_version));
  const std::string format = fs::path(formatPath).filename().string();
  const std::vector<uint8_t> whole = ReadFile(formatPath);
  const std::vector<uint8_t> truncated = TruncatedCopyOf(formatPath);
  // A library libavutil needs that nothing else of the game loads.
  const std::string vaPath = LoadedLibrary("libva.so.");
  ASSERT_FALSE(vaPath.empty());
  const std::string va = fs::path(vaPath).filename().string();
  const std::vector<uint8_t> vaBytes = ReadFile(vaPath);
  const fs::path libraryPath = root_ / "library path";
  const fs::path hwcaps = libraryPath / "glibc-hwcaps" / "x86-64-v2";
  const fs::path work = root_ / "work";
  fs::create_directories(work);
  auto copyOfTheGame = [&](const std::string& name) {
    const fs::path copy = root_ / name;
    fs::copy(game_, copy, fs::copy_options::recursive);
    return copy;
  };
  const bool gpu = gl_testing::GlUnavailable() == nullptr;
  struct File {
    fs::path path;
    const std::vector<uint8_t>& bytes;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    fs::path game;
    fs::path taken;  // a file the loader names; empty: the system's libavformat
    int descriptorLimit = 0;
    bool gpu = false;  // with /DX
    std::string libraryPathEntries = "";  // before the library path folder
    fs::path workingFolder = "/";
  };
  const Case cases[] = {
      {"a copy on the library path", {{libraryPath / format, whole}}, game_, libraryPath / format},
      {"a glibc-hwcaps copy before a damaged one",
       {{libraryPath / format, truncated}, {hwcaps / format, whole}},
       game_,
       hwcaps / format},
      {"a limit of 64 descriptors", {}, game_, "", 64},
      {"a game folder with a colon in its path", {}, copyOfTheGame("a:game"), ""},
      {"a game folder named $ORIGIN", {}, copyOfTheGame("g$ORIGIN"), "", 0, gpu},
      {"a game folder named ${ORIGIN}", {}, copyOfTheGame("g${ORIGIN}"), "", 0, gpu},
      {"a game folder named $LIB", {}, copyOfTheGame("$LIB"), "", 0, gpu},
      {"a game folder named $PLATFORM", {}, copyOfTheGame("g$PLATFORM"), "", 0, gpu},
      {"a need in the working folder, named by an empty library path entry",
       {{work / va, vaBytes}},
       game_,
       fs::canonical(work) / va,
       0,
       false,
       ":",
       work},
  };
  for (const Case& c : cases) {
    fs::remove_all(libraryPath);
    for (const File& file : c.files) {
      fs::create_directories(file.path.parent_path());
      ASSERT_TRUE(testing_support::WriteFile(file.path, file.bytes));
    }
    fs::remove_all(c.game / "save");
    testing_support::ProgramRun run = GameRun("dummy");
    run.program = c.game / "lumaro";
    if (c.gpu) run.arguments.push_back("/DX");
    run.workingFolder = c.workingFolder;
    run.environment.push_back("LD_DEBUG=files");
    run.environment.push_back("LD_LIBRARY_PATH=" + c.libraryPathEntries + libraryPath.string());
    struct rlimit before {};
    getrlimit(RLIMIT_NOFILE, &before);
    if (c.descriptorLimit) {
      const struct rlimit limit = {rlim_t(c.descriptorLimit), before.rlim_max};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    const RunResult result = testing_support::RunProgram(run);
    setrlimit(RLIMIT_NOFILE, &before);
    for (const File& file : c.files) fs::remove(file.path);
    ASSERT_EQ(result.exitCode, 0) << c.what << result.output;
    EXPECT_EQ(result.output.find("FFmpeg cannot be loaded"), std::string::npos) << c.what << result.output;
    EXPECT_EQ(result.output.find("error movie_play"), std::string::npos) << c.what << result.output;
    EXPECT_EQ(result.output.find("Load Library Error"), std::string::npos) << c.what << result.output;
    if (c.gpu) {
      EXPECT_EQ(result.output.find("DIB モード"), std::string::npos) << c.what << result.output;
    }
    const fs::path taken = c.taken.empty() ? fs::path(formatPath) : c.taken;
    EXPECT_NE(result.output.find("file=" + taken.string() + " "), std::string::npos) << c.what << result.output;
    EXPECT_EQ(Le32(ReadFile(c.game / "save" / "system.dat"), MemoryOffset), 63u) << c.what;
  }
}

// Whether the process is gone (or only waits to be reaped).
bool ProcessGone(pid_t pid) {
  const std::vector<uint8_t> stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::string text(stat.begin(), stat.end());
  const size_t state = text.rfind(") ");
  return state == std::string::npos || text.compare(state + 2, 1, "Z") == 0;
}

// The trial load itself stuck or broken ends no start: the movie libraries'
// load is refused with one line that names what is wrong, movie_play is
// refused and the script goes on to its end. A trial that never ends, or
// writes without end, is ended at its bound; one that ends leaving a child
// that holds its pipes is done with at once, and the child is ended with it.
// An audit module that is an empty file, another library or a folder, and a
// missing trial program, are named as damaged or missing.
TEST_F(LumaroTest, AStuckOrBrokenTrialLoadLeavesTheGameRunningWithoutMovies) {
  WriteMovieGame(64);
  const fs::path program = game_ / "dll" / "trial_load";
  const fs::path module = game_ / "dll" / "trial_load_audit.so";
  const fs::path kept = root_ / "kept";
  fs::create_directories(kept);
  fs::copy_file(program, kept / "trial_load");
  fs::copy_file(module, kept / "trial_load_audit.so");
  const fs::path childFile = root_ / "child.pid";
  const std::string bound =
      program.string() + " did not end within " + std::to_string(sys::TrialTimeLimit.count()) + " s";
  const std::string otherLibrary = LoadedLibrary("libva.so.");
  ASSERT_FALSE(otherLibrary.empty());
  auto standIn = [](const fs::path& path) { fs::copy_file(TRIAL_STAND_IN, path); };
  struct Case {
    const char* what;
    fs::path replaced;
    std::function<void(const fs::path&)> make;  // puts the replacement in place
    const char* standIn;
    std::string reason;  // what the line says, after "FFmpeg cannot be loaded ("
  };
  const Case cases[] = {
      {"a trial that never ends", program, standIn, "forever", bound},
      {"a trial that writes without end", program, standIn, "chatter", bound},
      {"a trial that leaves a child holding its pipes", program, standIn, "child",
       "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR) + " cannot be found"},
      {"an empty audit module", module, [](const fs::path& path) { WriteFile(path, ""); }, "",
       module.string() + " is damaged or missing: "},
      {"another library as the audit module", module,
       [&](const fs::path& path) { fs::copy_file(otherLibrary, path); }, "",
       module.string() + " is damaged or missing: "},
      {"a folder as the audit module", module, [](const fs::path& path) { fs::create_directory(path); }, "",
       module.string() + " is damaged or missing: "},
      {"no trial program", program, [](const fs::path&) {}, "", program.string() + " is damaged or missing: "},
  };
  for (const Case& c : cases) {
    fs::remove_all(c.replaced);
    c.make(c.replaced);
    fs::remove_all(game_ / "save");
    fs::remove(childFile);
    testing_support::ProgramRun run = GameRun("dummy");
    run.environment.push_back(std::string("TRIAL_STAND_IN=") + c.standIn);
    run.environment.push_back("TRIAL_STAND_IN_PID=" + childFile.string());
    const RunResult result = testing_support::RunProgram(run);
    fs::remove_all(c.replaced);
    fs::copy_file(kept / c.replaced.filename(), c.replaced);
    ASSERT_EQ(result.exitCode, 0) << c.what << result.output;
    const std::string line = "movies: FFmpeg cannot be loaded (" + c.reason;
    const size_t at = result.output.find(line);
    ASSERT_NE(at, std::string::npos) << c.what << ": " << line << "\n" << result.output;
    EXPECT_EQ(result.output.find("FFmpeg cannot be loaded (", at + line.size()), std::string::npos)
        << c.what << ": one line at most\n" << result.output;
    EXPECT_NE(result.output.find("error movie_play [OPENING]"), std::string::npos) << c.what << result.output;
    EXPECT_EQ(Le32(ReadFile(SaveFile("system.dat")), MemoryOffset), 64u) << c.what << result.output;
    if (std::string(c.standIn) == "child") {
      const std::vector<uint8_t> written = ReadFile(childFile);
      const pid_t child = std::atoi(std::string(written.begin(), written.end()).c_str());
      ASSERT_GT(child, 0) << c.what;
      const auto until = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(60));
      while (!ProcessGone(child) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(ProcessGone(child)) << c.what << ": the trial's child outlives it";
      if (!ProcessGone(child)) kill(child, SIGKILL);
    }
  }
}

// The bytes a running process has read so far (its "rchar"); 0 once it is
// gone.
uint64_t BytesReadBy(pid_t pid) {
  const std::vector<uint8_t> io = ReadFile("/proc/" + std::to_string(pid) + "/io");
  const std::string text(io.begin(), io.end());
  const size_t at = text.find("rchar: ");
  return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + 7, nullptr, 10);
}

// A one-second movie followed by a long run of zeros (a sparse file of
// almost 4 GiB, the most the file layer opens) holds movie_play no longer
// than its own second and a bounded read past it: the game goes on to its
// end, having read a small part of the zeros (every byte of them used to be
// read, holding the game for half a minute).
TEST_F(LumaroTest, AMovieFollowedByALongRunOfZerosHoldsTheGameOnlyForItsOwnTime) {
  moviewriter::MovieSpec spec;
  spec.width = 64;
  spec.height = 48;
  spec.frames = 25;
  const std::vector<uint8_t> movie = moviewriter::EncodeMpeg1(spec);
  ASSERT_FALSE(movie.empty());
  const fs::path file = game_ / "data" / "LONG.mpg";
  ASSERT_TRUE(testing_support::WriteFile(file, movie));
  const uint64_t size = UINT32_MAX;
  fs::resize_file(file, size);
  WriteVersion();
  WriteScript(R"(
    .textcount 4
    .file "LONG"
    movie_play(0, file("LONG"))
    mov r1, 64
    mov r2, 0
    mov sys[r2], r1
    end
)");
  const fs::path output = root_ / "run.log";
  const pid_t pid = testing_support::StartProgram(GameRun("dummy"), output);
  ASSERT_GT(pid, 0);
  // The bytes read are sampled until the game ends by itself.
  const auto deadline = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(120));
  uint64_t read = 0;
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    read = std::max(read, BytesReadBy(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const std::string log = testing_support::ReadText(output);
  ASSERT_EQ(ended, pid) << "the game did not end\n" << log;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_LT(read, size / 16) << "bytes read of " << size << "\n" << log;
  EXPECT_EQ(log.find("error movie_play"), std::string::npos) << log;
  EXPECT_NE(log.find("EC_COMPLETE"), std::string::npos) << log;
  EXPECT_EQ(Le32(ReadFile(SaveFile("system.dat")), MemoryOffset), 64u) << log;
}

TEST_F(LumaroTest, ValueStoredInSystemMemoryIsInSystemDataAfterExit) {
  WriteVersion();
  WriteScript(R"(
      mov r1, 7
      mov sys[r1], 31337
      mov r2, 1023
      add sys[r2], 5
      end
  )");
  RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  std::vector<uint8_t> system = ReadFile(SaveFile("system.dat"));
  ASSERT_GE(system.size(), BitmapsOffset) << result.output;
  EXPECT_EQ(Le32(system, MemoryOffset + 4 * 7), 31337u) << result.output;
  EXPECT_EQ(Le32(system, MemoryOffset + 4 * 1023), 5u) << result.output;
  // The next run starts from it.
  result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(Le32(ReadFile(SaveFile("system.dat")), MemoryOffset + 4 * 1023), 10u) << result.output;
}

TEST_F(LumaroTest, ConfigOfTheWrongSizeIsRewrittenAsThirtySixBytes) {
  WriteVersion();
  WriteScript(EndAtOnce);
  for (size_t size : {size_t{35}, size_t{37}, size_t{0}}) {
    WriteFile(SaveFile("config.dat"), std::string(size, '\x7F'));
    RunResult result = Run();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::vector<uint8_t> config = ReadFile(SaveFile("config.dat"));
    ASSERT_EQ(config.size(), 36u) << size;
    EXPECT_EQ(Le32(config, 8), 1280u) << size;  // the game's size, not the stored bytes
    EXPECT_EQ(Le32(config, 12), 720u) << size;
    EXPECT_EQ(Le32(config, 32), 1u) << size;
  }
}

// A client size no window can have (a damaged or random file) would make
// every start fail; the defaults are used and written instead.
TEST_F(LumaroTest, ConfigWithSizesNoWindowCanHaveIsRewrittenWithTheDefaults) {
  WriteVersion();
  WriteScript(EndAtOnce);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string wide(36, '\0');
  wide[8] = '\x20', wide[9] = '\x4E';  // 20000
  wide[12] = '\xD0', wide[13] = '\x02';  // 720
  const Case cases[] = {{"20000 x 720", wide}, {"36 bytes of 0x7F", std::string(36, '\x7F')}};
  for (const Case& c : cases) {
    fs::remove(SaveFile("system.dat"));
    WriteFile(SaveFile("config.dat"), c.bytes);
    RunResult result = Run();
    ASSERT_EQ(result.exitCode, 0) << c.what << result.output;
    EXPECT_TRUE(fs::exists(SaveFile("system.dat"))) << c.what << ": the game ran" << result.output;
    std::vector<uint8_t> config = ReadFile(SaveFile("config.dat"));
    ASSERT_EQ(config.size(), 36u) << c.what;
    EXPECT_EQ(Le32(config, 8), 1280u) << c.what;
    EXPECT_EQ(Le32(config, 12), 720u) << c.what;
  }
}

// A start whose engine could not be made writes no "config.dat": the sizes
// it started with stay as they were.
TEST_F(LumaroTest, FailedEngineStartWritesNoConfig) {
  WriteVersion();
  WriteScript(EndAtOnce);
  std::string config(36, '\0');
  const uint32_t words[9] = {33, 44, 1024, 700, 0x4413, 0, 1, 2, 1};  // engine flags without bit 3
  for (int i = 0; i < 9; ++i)
    for (int b = 0; b < 4; ++b) config[4 * i + b] = static_cast<char>(words[i] >> (8 * b));
  WriteFile(SaveFile("config.dat"), config);
  // No video driver of that name: the main window cannot be made.
  RunResult result = Run("", "SDL_VIDEODRIVER=no_such_driver");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_FALSE(fs::exists(SaveFile("system.dat"))) << "the game did not run" << result.output;
  std::vector<uint8_t> after = ReadFile(SaveFile("config.dat"));
  EXPECT_EQ(std::string(after.begin(), after.end()), config);
}

// ("/NA" is left to the unit tests: without it the game runs only while its
// window is active, which a headless window never is.)
TEST_F(LumaroTest, SwitchesAndCommentsFlagsGiveTheParameters) {
  WriteScript(EndAtOnce);
  struct Case {
    const char* comments;
    const char* arguments;
    uint32_t width, height, flags, frameSync;
    bool chooser;
  };
  const Case cases[] = {
      {"", "", 1280, 720, 0x441B, 2, true},
      {" VGA", "/VS", 640, 480, 0x441B, 0, true},
      {" SVGA -DISWND", "/DIB", 800, 600, 0x441B, 2, false},  // bit 3 is set again at exit
      {" FHD", "/vs", 1920, 1080, 0x441B, 2, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(game_ / "save");
    WriteVersion(c.comments);
    RunResult result = Run(c.arguments);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::vector<uint8_t> config = ReadFile(SaveFile("config.dat"));
    ASSERT_EQ(config.size(), 36u) << c.comments;
    EXPECT_EQ(Le32(config, 8), c.width) << c.comments;
    EXPECT_EQ(Le32(config, 12), c.height) << c.comments;
    EXPECT_EQ(Le32(config, 16), c.flags) << c.comments;
    EXPECT_EQ(Le32(config, 28), c.frameSync) << c.comments;
    EXPECT_EQ(result.output.find("初起動時") != std::string::npos, c.chooser) << c.comments << result.output;
  }
}

TEST_F(LumaroTest, ChangedScriptAsksAndCleansTheSaveFolder) {
  WriteVersion();
  WriteScript(EndAtOnce, 1);
  ASSERT_EQ(Run().exitCode, 0);
  WriteFile(SaveFile("save001.dat"), "old save");
  WriteFile(SaveFile("notes.txt"), "not the system's");
  WriteScript(EndAtOnce, 2);
  // Headless, the question takes its first button: delete.
  RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("スクリプトファイルが更新されています。"), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(SaveFile("save001.dat")));
  EXPECT_TRUE(fs::exists(SaveFile("notes.txt")));
  EXPECT_EQ(Le32(ReadFile(SaveFile("system.dat")), 2), 2u);
}

TEST_F(LumaroTest, MissingScriptIsReportedByTheLoadWithoutTheQuestion) {
  WriteVersion();
  WriteScript(EndAtOnce, 9);
  ASSERT_EQ(Run().exitCode, 0);
  const std::vector<uint8_t> before = ReadFile(SaveFile("system.dat"));
  WriteFile(SaveFile("save001.dat"), "old save");
  fs::remove(game_ / "data" / "Script.src");
  RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output.find("スクリプトファイルが更新されています。"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("script load error"), std::string::npos) << result.output;
  EXPECT_TRUE(fs::exists(SaveFile("save001.dat")));
  EXPECT_EQ(ReadFile(SaveFile("system.dat")), before);
}

// A "system.dat" that does not parse asks nothing and deletes nothing, is
// kept as "system.dat.bad", and the defaults of the new script replace it.
TEST_F(LumaroTest, DamagedSystemDataAsksNothingAndIsKeptAside) {
  WriteVersion();
  WriteScript(EndAtOnce, 1);
  ASSERT_EQ(Run().exitCode, 0);
  std::vector<uint8_t> system = ReadFile(SaveFile("system.dat"));
  const std::string damaged(system.begin(), system.end() - 1);  // cut by one byte
  WriteFile(SaveFile("system.dat"), damaged);
  WriteFile(SaveFile("save001.dat"), "old save");
  WriteScript(EndAtOnce, 2);
  RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output.find("スクリプトファイルが更新されています。"), std::string::npos) << result.output;
  EXPECT_TRUE(fs::exists(SaveFile("save001.dat")));
  std::vector<uint8_t> kept = ReadFile(SaveFile("system.dat.bad"));
  EXPECT_EQ(kept.size(), damaged.size());
  EXPECT_TRUE(std::string(kept.begin(), kept.end()) == damaged) << "the damaged file as it was";
  EXPECT_EQ(Le32(ReadFile(SaveFile("system.dat")), 2), 2u) << "the defaults with the new stamp";
}

// A FIFO or a folder named "system.dat" is taken as no file at all: the start
// neither waits on it nor replaces it, and the game runs.
TEST_F(LumaroTest, SystemDataThatIsNoRegularFileHoldsNothingUp) {
  WriteVersion();
  WriteScript(EndAtOnce);
  for (const char* kind : {"fifo", "folder"}) {
    fs::remove_all(game_ / "save");
    fs::create_directories(game_ / "save");
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(SaveFile("system.dat").c_str(), 0644), 0);
    } else {
      fs::create_directories(SaveFile("system.dat"));
    }
    RunResult result = Run();
    EXPECT_EQ(result.exitCode, 0) << kind << result.output;
    EXPECT_TRUE(fs::exists(SaveFile("config.dat"))) << kind;
    EXPECT_EQ(fs::symlink_status(SaveFile("system.dat")).type(),
              std::string(kind) == "fifo" ? fs::file_type::fifo : fs::file_type::directory)
        << kind;
  }
}

// Temporary files of a replacement that a kill interrupted are removed at the
// next start: only the system's own pattern, of a process that has ended, in
// the save folder itself.
TEST_F(LumaroTest, StaleTemporaryFilesAreRemovedAtTheNextStart) {
  WriteVersion();
  WriteScript(EndAtOnce);
  ASSERT_EQ(Run().exitCode, 0);
  const std::string dead = "999999999";  // no process has an id this large
  const char* const stale[] = {"system.dat.tmp", "config.dat.tmp", "access.dat.tmp"};
  for (const char* name : stale) WriteFile(SaveFile((name + dead + ".4").c_str()), "half");
  const std::string others[] = {"notes.tmp" + dead, "system.dat.tmp" + std::to_string(getpid()) + ".0",
                                "inner/system.dat.tmp" + dead + ".0"};
  for (const std::string& name : others) WriteFile(SaveFile(name.c_str()), "keep");
  RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (const char* name : stale) EXPECT_FALSE(fs::exists(SaveFile((name + dead + ".4").c_str()))) << name;
  for (const std::string& name : others) EXPECT_TRUE(fs::exists(SaveFile(name.c_str()))) << name;
  EXPECT_NE(result.output.find("a temporary file of an interrupted write; removed"), std::string::npos)
      << result.output;
}

// A script's names lead only into the game's folders (program, save and
// temporary folder), judged by real paths, from the start on: an absolute
// name elsewhere is neither read nor probed, a folder linked out of the game
// is neither written through nor searched when "archive.dat" names it, while
// absolute names inside the game still work. The save folder comes to the
// script with one kind of separator.
TEST_F(LumaroTest, ScriptNamesStayInsideTheGameFolders) {
  WriteVersion();
  const fs::path outside = root_ / "outside";
  WriteFile(outside / "secret.txt", "secret");
  fs::create_directory_symlink(outside, game_ / "link");
  WriteFile(game_ / "data" / "archive.dat", "link");
  WriteFile(game_ / "data" / "inside.txt", "inside");
  WriteScript(R"(
      open_file(file("/etc/passwd")) -> r1
      file_exist("/etc/passwd") -> r2
      file_exist("secret.txt") -> r3
      text_file_save("x", "link\\written.txt") -> r4
      file_exist(")" + (game_ / "data" / "inside.txt").string() + R"(") -> r5
      string(0) -> r6
      get_save_folder(r6) -> r7
      text_file_save(str(0), "savefolder.txt") -> r8
      mov r10, 0
      mov sys[r10], r1
      mov r10, 1
      mov sys[r10], r2
      mov r10, 2
      mov sys[r10], r3
      mov r10, 3
      mov sys[r10], r4
      mov r10, 4
      mov sys[r10], r5
      end
  )");
  RunResult result = Run("", "TMPDIR=" + (root_ / "tmp").string());
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::vector<uint8_t> system = ReadFile(SaveFile("system.dat"));
  ASSERT_GE(system.size(), BitmapsOffset) << result.output;
  EXPECT_EQ(Le32(system, MemoryOffset + 4 * 0), 0u) << result.output;  // open_file
  EXPECT_EQ(Le32(system, MemoryOffset + 4 * 1), 0u) << result.output;  // file_exist, absolute
  EXPECT_EQ(Le32(system, MemoryOffset + 4 * 2), 0u) << result.output;  // file_exist, linked search folder
  EXPECT_EQ(Le32(system, MemoryOffset + 4 * 3), 0u) << result.output;  // text_file_save
  EXPECT_EQ(Le32(system, MemoryOffset + 4 * 4), 1u) << result.output;  // file_exist, absolute inside
  EXPECT_FALSE(fs::exists(outside / "written.txt"));
  EXPECT_EQ(testing_support::ReadText(game_ / "savefolder.txt"), (game_ / "save").string());
  EXPECT_NE(result.output.find("the folder link lies outside the game's folders"), std::string::npos)
      << result.output;
}

// One rule for links, whoever names them: a link that leads out of the
// game's folders is not followed, whether a script names it, "archive.dat"
// names it (a folder), or the engine's search meets it (a file in a search
// folder, an archive beside one, the "data" folder itself, whose
// "archive.dat" is then not read either); the log names the link. Links that
// stay inside the game work, for reads and writes.
TEST_F(LumaroTest, LinksAreFollowedOnlyInsideTheGameFolders) {
  WriteVersion();
  const fs::path outside = root_ / "outside";
  WriteFile(outside / "secret.txt", "secret");
  WriteFile(outside / "far" / "farfile.txt", "far");
  ASSERT_TRUE(testing_support::WritePackArchive(outside / "far.pac", {{"packed.txt", "far packed"}}));
  WriteFile(outside / "data" / "archive.dat", "evil");
  WriteFile(outside / "data" / "odata.txt", "outside data");
  WriteFile(game_ / "real" / "alias.txt", "alias");
  WriteFile(game_ / "real" / "infolder.txt", "in folder");
  ASSERT_TRUE(testing_support::WritePackArchive(game_ / "real" / "near.pac", {{"nearpack.txt", "near packed"}}));
  fs::remove_all(game_ / "data");
  fs::create_directory_symlink(outside / "data", game_ / "data");
  WriteFile(game_ / "csv" / "archive.dat", "scripts|inlink|outlink|packin|packout");
  scriptasm::AssembleOptions options;
  ASSERT_TRUE(testing_support::AssembleGame(R"(
      file_exist("secret.txt") -> r1
      file_exist("alias.txt") -> r2
      file_exist("farfile.txt") -> r3
      file_exist("infolder.txt") -> r4
      file_exist("packed.txt") -> r5
      file_exist("nearpack.txt") -> r6
      file_exist("odata.txt") -> r7
      text_file_save("in", "inlink\\written.txt") -> r8
      text_file_save("out", "outlink\\written.txt") -> r9
  )" + SystemMemoryStores(9) + "end\n",
                                            game_ / "scripts", options, nullptr));
  fs::create_symlink(outside / "secret.txt", game_ / "scripts" / "SECRET.TXT");
  fs::create_symlink(game_ / "real" / "alias.txt", game_ / "scripts" / "ALIAS.TXT");
  fs::create_directory_symlink(game_ / "real", game_ / "inlink");
  fs::create_directory_symlink(outside / "far", game_ / "outlink");
  fs::create_symlink(game_ / "real" / "near.pac", game_ / "packin.pac");
  fs::create_symlink(outside / "far.pac", game_ / "packout.pac");

  RunResult result = Run("", "TMPDIR=" + (root_ / "tmp").string());
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::vector<uint8_t> system = ReadFile(SaveFile("system.dat"));
  ASSERT_GE(system.size(), BitmapsOffset) << result.output;
  const struct {
    const char* what;
    uint32_t result;
  } expected[] = {
      {"a link in a search folder out of the game", 0},
      {"a link in a search folder inside the game", 1},
      {"a folder archive.dat names, linked out of the game", 0},
      {"a folder archive.dat names, linked inside the game", 1},
      {"an archive linked out of the game", 0},
      {"an archive linked inside the game", 1},
      {"the data folder linked out of the game", 0},
      {"text_file_save through a linked folder inside the game", 2},
      {"text_file_save through a linked folder out of the game", 0},
  };
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(Le32(system, MemoryOffset + 4 * i), expected[i].result) << expected[i].what << "\n" << result.output;
  EXPECT_EQ(testing_support::ReadText(game_ / "real" / "written.txt"), "in");
  EXPECT_FALSE(fs::exists(outside / "far" / "written.txt"));
  const std::string game = game_.string();
  for (const std::string& link :
       {game + "/scripts/SECRET.TXT", game + "/outlink", game + "/packout.pac", game + "/data"})
    EXPECT_NE(result.output.find("the link " + link + " leads outside the game's folders; not followed"),
              std::string::npos)
        << link << "\n" << result.output;
}

TEST_F(LumaroTest, SecondInstanceEndsSilently) {
  WriteVersion();
  WriteScript(EndAtOnce);
  testing_support::ScopedEnvironment runtime("XDG_RUNTIME_DIR", session_.runtime.string());
  int lock = -1;
  ASSERT_EQ(sys::instanceLockAcquire(product_, &lock), sys::InstanceLockResult::Acquired);
  RunResult result = Run();
  sys::instanceLockRelease(lock);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(fs::exists(SaveFile("config.dat")));
  EXPECT_FALSE(fs::exists(SaveFile("system.dat")));
  // "-BOOT2SKIP" runs without the lock.
  ASSERT_EQ(sys::instanceLockAcquire(product_, &lock), sys::InstanceLockResult::Acquired);
  WriteVersion(" -BOOT2SKIP");
  result = Run();
  sys::instanceLockRelease(lock);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(fs::exists(SaveFile("system.dat")));
}

TEST_F(LumaroTest, InstallerSettingsNameTheSaveFolder) {
  WriteVersion();
  WriteScript(EndAtOnce);
  const fs::path chosen = root_ / "installed saves";
  fs::create_directories(chosen);
  WriteFile(session_.data / "Lumaro Tests" / "lumaro.ini", "[INSTALL]\r\nSaveFold=" + chosen.string() + "\r\n");
  RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(fs::exists(chosen / "system.dat"));
  EXPECT_FALSE(fs::exists(SaveFile("system.dat")));
  // A relative folder is not taken: the save folder stays beside the program.
  fs::remove_all(chosen);
  WriteFile(session_.data / "Lumaro Tests" / "lumaro.ini", "[INSTALL]\r\nSaveFold=saves\r\n");
  result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(fs::exists(SaveFile("system.dat")));
}

TEST_F(LumaroTest, StartUpStopsOnAMissingVersionBlock) {
  WriteScript(EndAtOnce);
  RunResult result = Run();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("起動エラー"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("[0x0001]"), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(game_ / "save"));
}

// The README's run command starts build/game/lumaro; a copy of that folder
// runs headless and ends by itself.
// The demo runs to its end twice: started as a player starts it, and then
// with "/DX", which keeps the GPU renderer even where GL draws with the
// processor. The first start takes the software renderer there, with the
// warning box.
TEST_F(LumaroTest, DemoGameRunsAndEndsByItself) {
  const fs::path demo = root_ / "demo";
  fs::copy(fs::path(TEV_BUILD_DIR) / "game", demo, fs::copy_options::recursive);
  fs::remove_all(demo / "save");
  const bool gl = gl_testing::GlUnavailable() == nullptr;
  const bool softwareGl = gl_testing::GlIsSoftwareRasteriser();
  for (int run = 1; run <= 2; ++run) {
    RunResult result = RunProgram(demo / "lumaro", run == 2 ? "/DX" : "");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const bool softwareRenderer = run == 1 ? !gl || softwareGl : !gl;
    EXPECT_EQ(result.output.find("DIB モード") != std::string::npos, softwareRenderer) << result.output;
    // Every command the demo uses is built or says that it is not available.
    EXPECT_EQ(result.output.find("内部エラー"), std::string::npos) << result.output;
    // The opening movie was found in its archive and played to its end.
    EXPECT_EQ(result.output.find("error movie_play"), std::string::npos) << result.output;
    ASSERT_TRUE(fs::exists(demo / "save" / "system.dat")) << result.output;
    // The demo counts its starts in SystemMemory word 0 and in its INI file.
    EXPECT_EQ(Le32(ReadFile(demo / "save" / "system.dat"), MemoryOffset), static_cast<uint32_t>(run)) << result.output;
    std::vector<uint8_t> ini = ReadFile(demo / "save" / "DEMO.INI");
    EXPECT_NE(std::string(ini.begin(), ini.end()).find("Starts=" + std::to_string(run)), std::string::npos);
  }
}

// The demo plays its music: under SDL's disk audio driver the sound it mixes
// is written to a file, which holds a stretch of sound, not only silence.
TEST_F(LumaroTest, DemoGamePlaysItsMusicIntoTheDiskAudioDriver) {
  const fs::path demo = root_ / "demo";
  fs::copy(fs::path(TEV_BUILD_DIR) / "game", demo, fs::copy_options::recursive);
  fs::remove_all(demo / "save");
  const fs::path captured = root_ / "audio.raw";
  testing_support::ProgramRun run;
  run.program = demo / "lumaro";
  run.environment = {"SDL_VIDEODRIVER=offscreen"};
  for (const std::string& entry : session_.Environment()) run.environment.push_back(entry);
  run.environment.push_back("SDL_AUDIODRIVER=disk");
  run.environment.push_back("SDL_DISKAUDIOFILE=" + captured.string());
  const RunResult result = testing_support::RunProgram(run);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output.find("sound load error"), std::string::npos) << result.output;
  const std::vector<uint8_t> bytes = ReadFile(captured);
  // 16-bit stereo samples at 44.1 kHz: count the loud ones.
  size_t loud = 0;
  for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
    const auto sample = static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
    if (sample > 500 || sample < -500) ++loud;
  }
  EXPECT_GT(bytes.size(), 44100u * 4) << "less than a second was mixed";
  EXPECT_GT(loud, 44100u) << "the demo's music was not heard";
}

// Music played twice on one channel, or moved by two cross-fades, is all
// stopped by bgm_stop on both channels: under SDL's disk audio driver the mix
// holds the pieces and then only silence, up to the end of the run.
TEST_F(LumaroTest, StoppingBothMusicChannelsLeavesSilenceInTheMix) {
  struct Case {
    const char* what;
    const char* music;
  };
  const Case cases[] = {
      {"twice on channel 0", R"(
        bgm_play(0, 0, 0, 0, 1, file("PIECE_A"), 0)
        bgm_play(0, 0, 0, 0, 1, file("PIECE_B"), 0)
      )"},
      {"two cross-fades, the first one's old piece stopped", R"(
        bgm_play(0, 0, 0, 0, 1, file("PIECE_A"), -1)
        bgm_play(0, 0, 0, 0, 1, file("PIECE_B"), -1)
        bgm_stop(0, 1)
        wait(0, 200)
        bgm_play(0, 0, 0, 0, 1, file("PIECE_C"), -1)
      )"},
  };
  WriteVersion();
  for (const char* name : {"PIECE_A.wav", "PIECE_B.wav", "PIECE_C.wav"}) {
    const std::vector<uint8_t> wave = testing_support::Wave(44100);
    ASSERT_TRUE(testing_support::WriteFile(game_ / "data" / name, wave));
  }
  for (const Case& c : cases) {
    WriteScript(std::string(".textcount 4\n") + c.music + R"(
        wait(0, 1000)
        bgm_stop(0, -1)
        wait(0, 2000)
        end
    )");
    const fs::path captured = root_ / "audio.raw";
    fs::remove(captured);
    testing_support::ProgramRun run = GameRun("disk");
    run.environment.push_back("SDL_DISKAUDIOFILE=" + captured.string());
    const RunResult result = testing_support::RunProgram(run);
    ASSERT_EQ(result.exitCode, 0) << c.what << result.output;
    EXPECT_EQ(result.output.find("sound load error"), std::string::npos) << result.output;
    // 16-bit stereo frames at 44.1 kHz: the loud ones, and the silence after the last.
    const std::vector<uint8_t> bytes = ReadFile(captured);
    size_t loud = 0;
    size_t lastLoud = 0;
    const size_t frames = bytes.size() / 4;
    for (size_t frame = 0; frame < frames; ++frame) {
      const auto left = static_cast<int16_t>(bytes[4 * frame] | bytes[4 * frame + 1] << 8);
      if (left > 500 || left < -500) {
        ++loud;
        lastLoud = frame + 1;
      }
    }
    EXPECT_GT(loud, 44100u / 10) << c.what << ": the music was not heard";
    EXPECT_GT(frames - lastLoud, 44100u / 4) << c.what << ": music plays on after bgm_stop on both channels";
  }
}

// A script in an endless loop never lets its frame end. A close request
// while it spins (the script thread's end instruction, with the main script
// looping on in the same frame) still ends the game, with exit code 0, within
// 15 s more than the same close takes without the loop (a bound that only
// tells a busy machine from a hang): the stop leaves the game thread after
// about a second of its own time (on a busy machine at most its longest wait
// of 5 s), lumaro writes "config.dat", and the process ends without the
// start task's release. The stored files are whole: "config.dat" new,
// "system.dat" as the game's last completed frame left it (with this run's
// count, which that frame made), no temporary file left behind.
TEST_F(LumaroTest, AGameStuckInAnEndlessLoopStillEndsWithItsFilesWhole) {
  WriteVersion();
  // SystemMemory word 0 counts the runs; each writes "MARK.INI" a frame
  // before its close request. The first run closes calmly, the second spins.
  WriteScript(R"(
    .textcount 4
    mov r1, 0
    mov r2, sys[r1]
    mov r3, r2
    add r3, 1
    mov sys[r1], r3
    get_private_profile_string(file("NONE.INI"), str(3), "closing", "K", "S")
    write_private_profile_string(file("MARK.INI"), str(3), "K", "S")
    jz calmly, r2
    create_thread(stuck)
    wait_frame()
    end
calmly:
    create_thread(calm)
    wait_frame()
    end
stuck:
    end
spin:
    jmp spin
calm:
    end
    ret
  )");
  // Starts the game; the milliseconds from its mark to its end, or -1 when it
  // had not ended limit after the mark (it is killed then). log: its output.
  auto timedRun = [&](std::chrono::milliseconds limit, std::string* log) -> long long {
    fs::remove(SaveFile("MARK.INI"));
    const fs::path output = root_ / "run.log";
    const pid_t pid = testing_support::StartProgram(GameRun("dummy"), output);
    if (pid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!fs::exists(SaveFile("MARK.INI")) && std::chrono::steady_clock::now() < deadline &&
           waitpid(pid, nullptr, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto marked = std::chrono::steady_clock::now();
    const int exitCode = testing_support::WaitProgram(pid, limit);
    const auto ended = std::chrono::steady_clock::now();
    if (exitCode == -1) testing_support::EndProgram(pid);
    *log = testing_support::ReadText(output);
    if (exitCode != 0 || !fs::exists(SaveFile("MARK.INI"))) return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(ended - marked).count();
  };

  std::string log;
  const long long calm = timedRun(std::chrono::seconds(300), &log);
  ASSERT_GE(calm, 0) << log;
  const std::vector<uint8_t> system = ReadFile(SaveFile("system.dat"));
  ASSERT_GT(system.size(), MemoryOffset + 4);
  EXPECT_EQ(Le32(system, MemoryOffset), 1u);
  fs::remove(SaveFile("config.dat"));

  const long long stuck = timedRun(std::chrono::milliseconds(calm + 15000), &log);
  ASSERT_GE(stuck, 0) << "the game did not end within 15 s more than a calm close (" << calm << " ms)\n" << log;
  EXPECT_NE(log.find("the game thread has not ended after"), std::string::npos) << log;
  EXPECT_EQ(fs::file_size(SaveFile("config.dat")), 36u);
  const std::vector<uint8_t> stuckSystem = ReadFile(SaveFile("system.dat"));
  ASSERT_EQ(stuckSystem.size(), system.size()) << log;
  EXPECT_EQ(Le32(stuckSystem, MemoryOffset), 2u) << log;
  const std::vector<uint8_t> mark = ReadFile(SaveFile("MARK.INI"));
  EXPECT_NE(std::string(mark.begin(), mark.end()).find("closing"), std::string::npos);
  for (const fs::directory_entry& entry : fs::directory_iterator(game_ / "save"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// Where no GL context can be had at all (SDL's dummy video driver), the
// demo says so in its box, falls back to the software renderer and still
// plays to its end.
TEST_F(LumaroTest, DemoGameFallsBackToTheSoftwareRendererWithoutGl) {
  const fs::path demo = root_ / "demo";
  fs::copy(fs::path(TEV_BUILD_DIR) / "game", demo, fs::copy_options::recursive);
  fs::remove_all(demo / "save");
  RunResult result = RunProgram(demo / "lumaro", "", "SDL_VIDEODRIVER=dummy");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("DIB モード"), std::string::npos) << result.output;
  ASSERT_TRUE(fs::exists(demo / "save" / "system.dat")) << result.output;
  EXPECT_EQ(Le32(ReadFile(demo / "save" / "system.dat"), MemoryOffset), 1u) << result.output;
}

// How long a test waits for something a run does: only a hang meets it.
std::chrono::milliseconds Patience() { return testing_support::HangLimit(std::chrono::seconds(120)); }

// Waits until the file exists or the run has ended; true when it exists.
bool WaitForFile(const fs::path& path, pid_t pid) { return testing_support::WaitForFile(path, pid, Patience()); }

// Starts the run (its output to log) and waits until its script has made the
// file mark; its process id, or -1 after recording why not (the run ended).
pid_t StartUntil(const testing_support::ProgramRun& run, const fs::path& log, const fs::path& mark) {
  fs::remove(mark);
  const pid_t pid = testing_support::StartProgram(run, log);
  if (pid <= 0) {
    ADD_FAILURE() << "the game did not start";
    return -1;
  }
  if (WaitForFile(mark, pid)) return pid;
  testing_support::EndProgram(pid);
  ADD_FAILURE() << mark.filename() << " never came\n" << testing_support::ReadText(log);
  return -1;
}

// Sends the signals, back to back, and waits for the run to end (it is killed
// when it does not).
testing_support::ProgramEnd SignalAndWait(pid_t pid, const std::vector<int>& signals) {
  for (const int signal : signals) EXPECT_EQ(kill(pid, signal), 0);
  const testing_support::ProgramEnd end = testing_support::WaitProgramEnd(pid, Patience());
  if (!end.ended) testing_support::EndProgram(pid);
  return end;
}
testing_support::ProgramEnd SignalAndWait(pid_t pid, int signal) { return SignalAndWait(pid, std::vector<int>{signal}); }

// The termination signals of a run's end: one, or a pair as a log-out sends
// them (SIGTERM and SIGHUP at once), or as a person sends Ctrl+C into a
// terminal that is being closed.
struct SignalCase {
  const char* name;
  std::vector<int> signals;
};
const SignalCase SignalCases[] = {
    {"SIGTERM", {SIGTERM}},
    {"SIGINT", {SIGINT}},
    {"SIGHUP", {SIGHUP}},
    {"SIGTERM and SIGHUP", {SIGTERM, SIGHUP}},
    {"SIGHUP and SIGTERM", {SIGHUP, SIGTERM}},
    {"SIGINT and SIGTERM", {SIGINT, SIGTERM}},
};

// Sends SIGTERM and expects the run to end by itself with exit code 0 (one
// that does not end is killed); its output, and in took how long the end
// took.
std::string CloseBySignal(pid_t pid, const fs::path& log, std::chrono::steady_clock::duration* took) {
  const auto signalled = std::chrono::steady_clock::now();
  const testing_support::ProgramEnd end = SignalAndWait(pid, SIGTERM);
  *took = std::chrono::steady_clock::now() - signalled;
  const std::string output = testing_support::ReadText(log);
  EXPECT_TRUE(end.ended) << "the game did not end\n" << output;
  EXPECT_EQ(end.signal, 0) << output;
  EXPECT_EQ(end.exitCode, 0) << output;
  return output;
}

// Each start counts itself in SystemMemory word 0, says so in "MARK.INI" and
// then waits, frame after frame, for the player.
const char* const CountAndWait = R"(
    .textcount 4
    mov r1, 0
    mov r2, sys[r1]
    add r2, 1
    mov sys[r1], r2
    write_private_profile_int(file("MARK.INI"), r2, "K", "S")
waiting:
    wait_frame()
    jmp waiting
)";

// Expects a run's end to have left nothing behind: no temporary file of an
// atomic replacement in the save folder, and no temporary folder of the game
// in tmp (the run's TMPDIR).
void ExpectNothingLeft(const fs::path& save, const fs::path& tmp, const std::string& output) {
  for (const fs::directory_entry& entry : fs::directory_iterator(save))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path() << "\n" << output;
  for (const fs::directory_entry& entry : fs::directory_iterator(tmp))
    ADD_FAILURE() << entry.path() << " was left\n" << output;
}

// SIGTERM (a log-out, kill, a service stop), SIGINT and SIGHUP, alone or in a
// pair sent back to back, end a running game as the window's close does:
// exit code 0, with "system.dat" holding what the script put in the system
// memory, "config.dat" and "access.dat" written at the end, and the game's
// temporary folder gone. The start count goes on from run to run.
TEST_F(LumaroTest, TerminationSignalsCloseTheGameWithItsFilesWritten) {
  WriteVersion();
  WriteScript(CountAndWait);
  const fs::path tmp = root_ / "tmp";
  const testing_support::ProgramRun run = GameRunInTmp(tmp);
  uint32_t starts = 0;
  for (const SignalCase& c : SignalCases) {
    SCOPED_TRACE(c.name);
    const fs::path log = root_ / "run.log";
    const pid_t pid = StartUntil(run, log, SaveFile("MARK.INI"));
    ASSERT_GT(pid, 0);
    ++starts;
    // What is written at the end only: gone before the signal.
    fs::remove(SaveFile("config.dat"));
    fs::remove(SaveFile("access.dat"));
    const testing_support::ProgramEnd end = SignalAndWait(pid, c.signals);
    const std::string output = testing_support::ReadText(log);
    ASSERT_TRUE(end.ended) << "the game did not end\n" << output;
    ASSERT_EQ(end.signal, 0) << "the signal ended the process at once\n" << output;
    EXPECT_EQ(end.exitCode, 0) << output;
    const std::vector<uint8_t> system = ReadFile(SaveFile("system.dat"));
    ASSERT_GE(system.size(), BitmapsOffset) << output;
    EXPECT_EQ(Le32(system, MemoryOffset), starts) << output;
    EXPECT_EQ(fs::file_size(SaveFile("config.dat")), 36u) << output;
    EXPECT_TRUE(fs::exists(SaveFile("access.dat"))) << output;
    ExpectNothingLeft(game_ / "save", tmp, output);
  }
}

// A game started with SIGHUP, SIGINT and SIGPIPE ignored, as nohup and a
// script's background job start one (here a shell that ignores them, then
// becomes the game): the three come and the game goes on, and the program
// it starts next (app_exec's document opener, here a stand-in that keeps its
// status) has them ignored still. SIGTERM, which it was not started with
// ignored, is caught and closes the game as the window's close does.
TEST_F(LumaroTest, SignalsTheGameWasStartedWithIgnoredStayIgnored) {
  WriteVersion();
  WriteScript(R"(
    .textcount 4
    write_private_profile_int(file("MARK.INI"), 1, "K", "S")
waiting:
    wait_frame()
    get_private_profile_int(file("GO.INI"), 0, "K", "S") -> r1
    jz waiting, r1
    string(0) -> r2
    strcpy(-1, "http://example.invalid/", r2)
    app_exec(r2)
opened:
    wait_frame()
    jmp opened
)");
  const fs::path opened = root_ / "opened.txt";
  const fs::path opener = root_ / "bin" / "xdg-open";
  WriteFile(opener, "#!/bin/sh\ncat /proc/$$/status > '" + opened.string() + ".part' && mv '" + opened.string() +
                        ".part' '" + opened.string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  testing_support::ProgramRun run = GameRunInTmp(root_ / "tmp");
  run.arguments = {"-c", "trap '' HUP INT PIPE; exec \"$0\"", run.program.string()};
  run.program = "/bin/sh";
  const char* path = std::getenv("PATH");
  run.environment.push_back("PATH=" + (root_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
  const fs::path log = root_ / "run.log";
  const pid_t pid = StartUntil(run, log, SaveFile("MARK.INI"));
  ASSERT_GT(pid, 0);
  for (const int signal : {SIGHUP, SIGINT, SIGPIPE}) EXPECT_EQ(kill(pid, signal), 0);
  WriteFile(SaveFile("GO.INI"), "[S]\r\nK=1\r\n");
  if (!WaitForFile(opened, pid)) {
    testing_support::EndProgram(pid);
    FAIL() << "the game did not go on to start its opener\n" << testing_support::ReadText(log);
  }
  const uint64_t ignored = testing_support::IgnoredSignalsIn(testing_support::ReadText(opened));
  for (const int signal : {SIGHUP, SIGINT, SIGPIPE, SIGTERM})
    EXPECT_EQ((ignored >> (signal - 1)) & 1, signal == SIGTERM ? 0u : 1u) << "signal " << signal << " in the opener";
  fs::remove(SaveFile("config.dat"));
  std::chrono::steady_clock::duration took{};
  const std::string output = CloseBySignal(pid, log, &took);
  EXPECT_EQ(fs::file_size(SaveFile("config.dat")), 36u) << output;
}

// A movie load that never answers (here a trial that never ends) holds no
// close: a signal while the game thread waits for the load to play the first
// movie, or while a game that has a movie but has played none waits for its
// player, ends the game as the window's close does, with exit code 0 and
// "system.dat" holding what the script stored, within the stop's own bound.
// The time allowed only tells that from a close the load holds up: on a busy
// machine, and under the sanitizers, the signal's handling and the files'
// writes around the stop take seconds more.
TEST_F(LumaroTest, ASignalEndsTheGameWhateverTheMovieLoadDoes) {
  fs::copy_file(TRIAL_STAND_IN, game_ / "dll" / "trial_load", fs::copy_options::overwrite_existing);
  const std::string stored = R"(
    mov r1, 0
    mov r2, 65
    mov sys[r1], r2
    write_private_profile_int(file("MARK.INI"), 1, "K", "S")
)";
  const std::string waiting = "waiting:\n    wait_frame()\n    jmp waiting\n";
  const struct {
    const char* what;
    std::string commands;
  } cases[] = {
      {"waiting for the load to play a movie", stored + "    movie_play(0, file(\"OPENING\"))\n" + waiting},
      {"having played no movie", stored + waiting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteMovieGameRunning(c.commands);
    fs::remove_all(game_ / "save");
    testing_support::ProgramRun run = GameRun("dummy");
    run.environment.push_back("TRIAL_STAND_IN=forever");
    const fs::path trialPid = root_ / "trial.pid";
    fs::remove(trialPid);
    run.environment.push_back("TRIAL_STAND_IN_PID=" + trialPid.string());
    const fs::path log = root_ / "run.log";
    const pid_t pid = StartUntil(run, log, SaveFile("MARK.INI"));
    ASSERT_GT(pid, 0);
    // A signal well inside the trial's bound (the usual case, though not on
    // a machine too busy to start the game in a second or so) must end the
    // load before its bound: the stop gives it up, and it says nothing.
    std::error_code unknown;
    const auto trialStart = fs::last_write_time(trialPid, unknown);
    const bool early = !unknown && fs::file_time_type::clock::now() - trialStart < sys::TrialTimeLimit / 2;
    std::chrono::steady_clock::duration took{};
    const std::string output = CloseBySignal(pid, log, &took);
    ASSERT_FALSE(HasFailure());
    EXPECT_LT(took, std::chrono::seconds(30)) << output;
    if (early) {
      EXPECT_EQ(output.find("did not end within"), std::string::npos) << "the close waited for the load\n" << output;
    }
    const std::vector<uint8_t> system = ReadFile(SaveFile("system.dat"));
    ASSERT_GE(system.size(), BitmapsOffset) << output;
    EXPECT_EQ(Le32(system, MemoryOffset), 65u) << output;
  }
}

// The start of the stuck-game scripts: the count in SystemMemory word 0 and
// the first name in the access list (r5 holds its string).
const std::string CountAndEnterAName = R"(
    .textcount 4
    mov r1, 0
    mov r2, sys[r1]
    add r2, 1
    mov sys[r1], r2
    string(0) -> r5
    strcpy(-1, "counted.ogg", r5)
    entry_access(r5)
)";

// The game of the stuck-game tests: it counts itself in SystemMemory word 0
// and enters a name in the access list, completes that frame, and in the next
// sets word 1, enters a second name, says so in "MARK.INI" and spins in an
// endless loop: the game thread never completes that frame.
const std::string StuckAfterAFrame = CountAndEnterAName + R"(
    wait_frame()
    mov r1, 1
    mov sys[r1], 77
    strcpy(-1, "stuck.ogg", r5)
    entry_access(r5)
    write_private_profile_int(file("MARK.INI"), 1, "K", "S")
spin:
    jmp spin
  )";

// Expects "system.dat" and "access.dat" to hold what StuckAfterAFrame's
// completed frame had: the count and the first name, neither word 1 nor the
// second name (nothing is read from the state the stuck thread holds).
void ExpectTheCompletedFrame(const fs::path& save, const std::string& output) {
  const std::vector<uint8_t> system = ReadFile(save / "system.dat");
  ASSERT_GE(system.size(), BitmapsOffset) << output;
  EXPECT_EQ(Le32(system, MemoryOffset), 1u) << output;
  EXPECT_EQ(Le32(system, MemoryOffset + 4), 0u) << output;
  std::vector<uint8_t> access = ReadFile(save / "access.dat");
  ASSERT_EQ(access.size(), 33u) << output;
  adv::UnscrambleBuffer(access.data(), access.size());
  EXPECT_STRCASEEQ(reinterpret_cast<const char*>(access.data()), "counted.ogg");
}

// A game that counts itself in SystemMemory word 0 and enters a name in the
// access list, completes that frame and ends itself. Its last process (which
// the close runs on the UI thread after the game's last frame, with
// "config.dat" written already) sets word 1, enters a second name, keeps a
// file in its temporary folder, says so in "MARK.INI" and spins in an endless
// loop: no close can leave it, only an end at once ends the game.
const std::string StuckInItsLastProcess = CountAndEnterAName + R"(
    set_last_process(closing)
    wait_frame()
    end
waiting:
    wait_frame()
    jmp waiting
closing:
    mov r1, 1
    mov sys[r1], 77
    strcpy(-1, "stuck.ogg", r5)
    entry_access(r5)
    get_temp_folder(str(0))
    strcpy(-1, str(0), str(1))
    strcat("\\kept.txt", str(1))
    text_file_save("kept", str(1))
    write_private_profile_int(file("MARK.INI"), 1, "K", "S")
spin:
    jmp spin
  )";

// A person who presses Ctrl+C, and again every second and a half, while a
// game stuck in its last process is closing: the first signal asks for the
// close, which cannot come; the first one more than a second after it ends
// the game at once, with exit code 0, within a bound that only a game that
// never ends meets. The log says so in one line ("signal 2 came ... ms after
// signal 2; the game ends at once"); "system.dat" and "access.dat" hold what
// the last completed frame had, not what the last process did; "config.dat"
// (removed before the signals) is not written; and nothing is left behind,
// the temporary folder the last process used included.
TEST_F(LumaroTest, ASignalTwoSecondsAfterTheFirstEndsTheGameAtOnceWithItsLastCompletedFrame) {
  // The thread sanitizer's runtime holds a signal back on a thread that runs
  // instrumented code without calling into the C library, as the spinning UI
  // thread (the main thread, where the kernel sends it) does: no note ever
  // reaches the watcher.
  if (testing_support::UnderThreadSanitizer())
    GTEST_SKIP() << "the thread sanitizer holds the signals back from the spinning main thread";
  WriteVersion();
  WriteScript(StuckInItsLastProcess);
  const fs::path tmp = root_ / "tmp";
  const testing_support::ProgramRun run = GameRunInTmp(tmp);
  const fs::path log = root_ / "run.log";
  const pid_t pid = StartUntil(run, log, SaveFile("MARK.INI"));
  ASSERT_GT(pid, 0);
  fs::remove(SaveFile("config.dat"));
  fs::remove(SaveFile("access.dat"));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  const auto first = std::chrono::steady_clock::now();
  const auto bound = std::chrono::seconds(30);
  testing_support::ProgramEnd end;
  while (!end.ended && std::chrono::steady_clock::now() - first < bound) {
    end = testing_support::WaitProgramEnd(pid, std::chrono::milliseconds(1500));
    if (!end.ended) {
      EXPECT_EQ(kill(pid, SIGINT), 0);
    }
  }
  if (!end.ended) testing_support::EndProgram(pid);
  const std::string output = testing_support::ReadText(log);
  ASSERT_TRUE(end.ended) << "the game did not end within " << bound.count() << " s of the first signal\n" << output;
  EXPECT_EQ(end.signal, 0) << output;
  EXPECT_EQ(end.exitCode, 0) << output;
  const std::regex line("signal 2 came [0-9]+ ms after signal 2; the game ends at once\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(output.begin(), output.end(), line), std::sregex_iterator()), 1)
      << output;
  EXPECT_FALSE(fs::exists(SaveFile("config.dat"))) << output;
  ExpectTheCompletedFrame(game_ / "save", output);
  ExpectNothingLeft(game_ / "save", tmp, output);
}

// Ctrl+C pressed again two seconds after the first while a game stuck in an
// endless loop is closing (held here, stopped, so that the close has not
// ended by itself in between): as the process goes on, the close gives the
// stuck thread up at once (the time stopped counts as its own) while the
// second signal ends the game at once, and either may come first. Whichever
// does, the game ends with exit code 0, "system.dat" and "access.dat"
// holding what the last completed frame had, and nothing left behind: the end
// at once and a close under way never meet in a hang or a half-written file.
TEST_F(LumaroTest, ASecondSignalWhileAStuckGameClosesLeavesItsLastCompletedFrame) {
  WriteVersion();
  WriteScript(StuckAfterAFrame);
  const fs::path tmp = root_ / "tmp";
  const testing_support::ProgramRun run = GameRunInTmp(tmp);
  const fs::path log = root_ / "run.log";
  const pid_t pid = StartUntil(run, log, SaveFile("MARK.INI"));
  ASSERT_GT(pid, 0);
  fs::remove(SaveFile("access.dat"));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  // The close has begun once the log says so; it then waits a second of the
  // stuck thread's time for it.
  bool closing = false;
  for (auto until = std::chrono::steady_clock::now() + Patience(); !closing && std::chrono::steady_clock::now() < until;) {
    closing = testing_support::ReadText(log).find("signal 2: the game closes") != std::string::npos;
    if (!closing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!closing) {
    testing_support::EndProgram(pid);
    FAIL() << "the close never began\n" << testing_support::ReadText(log);
  }
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  const testing_support::ProgramEnd end = SignalAndWait(pid, SIGCONT);
  const std::string output = testing_support::ReadText(log);
  ASSERT_TRUE(end.ended) << "the game did not end\n" << output;
  EXPECT_EQ(end.signal, 0) << output;
  EXPECT_EQ(end.exitCode, 0) << output;
  ExpectTheCompletedFrame(game_ / "save", output);
  ExpectNothingLeft(game_ / "save", tmp, output);
}

// A signal while the script spins in an endless loop, one frame after it
// counted itself and entered a name in the access list: the game thread never
// ends its frame, so the close leaves it after about a second and the process
// ends with exit code 0, "config.dat" written and "system.dat" and
// "access.dat" holding what the last completed frame had.
TEST_F(LumaroTest, ATerminationSignalEndsAStuckGameWithWhatItsLastFrameHad) {
  WriteVersion();
  WriteScript(StuckAfterAFrame);
  const fs::path log = root_ / "run.log";
  const pid_t pid = StartUntil(GameRun("dummy"), log, SaveFile("MARK.INI"));
  ASSERT_GT(pid, 0);
  fs::remove(SaveFile("config.dat"));
  fs::remove(SaveFile("access.dat"));
  std::chrono::steady_clock::duration took{};
  const std::string output = CloseBySignal(pid, log, &took);
  ASSERT_FALSE(HasFailure());
  // Left by the stop after a second of its own time: about a second on a
  // quiet machine, on a busy one at most the stop's longest wait of 5 s. The
  // bound only tells that from a hang: on a busy machine, and under the
  // sanitizers, the signal's handling and the files' writes around the stop
  // take seconds more.
  EXPECT_NE(output.find("the game thread has not ended after"), std::string::npos) << output;
  EXPECT_LT(took, std::chrono::seconds(30)) << output;
  ExpectTheCompletedFrame(game_ / "save", output);
  EXPECT_EQ(fs::file_size(SaveFile("config.dat")), 36u) << output;
}

// Every frame counts itself in SystemMemory word 0 and then stays busy for
// 1.5 s (on the clock) before it ends; the run's second one says so in
// "MARK.INI" right after its count. A signal, or a pair of them, then finds the game
// thread in a slow frame: whether the stop waits for it or leaves it, the
// game ends with exit code 0, "system.dat" holds at least the count of the
// last frame completed before the signal, "config.dat" and "access.dat" are
// written and nothing is left behind.
TEST_F(LumaroTest, ASignalInASlowFrameKeepsTheLastCompletedFrame) {
  WriteVersion();
  WriteScript(R"(
    .textcount 4
    mov r1, 0
counting:
    mov r2, sys[r1]
    add r2, 1
    mov sys[r1], r2
    add r6, 1
    mov r3, r6
    sub r3, 2
    jz marking, r3
    jmp busy
marking:
    write_private_profile_int(file("MARK.INI"), r2, "K", "S")
busy:
    wait_sync_begin()
spending:
    wait_sync_get_time() -> r4
    lt r4, 1500
    jz spent, r4
    jmp spending
spent:
    wait_frame()
    jmp counting
  )");
  const fs::path tmp = root_ / "tmp";
  const testing_support::ProgramRun run = GameRunInTmp(tmp);
  uint32_t before = 0;
  for (const SignalCase& c : {SignalCases[0], SignalCases[3], SignalCases[4], SignalCases[5]}) {
    SCOPED_TRACE(c.name);
    const fs::path log = root_ / "run.log";
    const pid_t pid = StartUntil(run, log, SaveFile("MARK.INI"));
    ASSERT_GT(pid, 0);
    fs::remove(SaveFile("config.dat"));
    fs::remove(SaveFile("access.dat"));
    const testing_support::ProgramEnd end = SignalAndWait(pid, c.signals);
    const std::string output = testing_support::ReadText(log);
    ASSERT_TRUE(end.ended) << "the game did not end\n" << output;
    EXPECT_EQ(end.signal, 0) << output;
    EXPECT_EQ(end.exitCode, 0) << output;
    const std::vector<uint8_t> system = ReadFile(SaveFile("system.dat"));
    ASSERT_GE(system.size(), BitmapsOffset) << output;
    // This run's first frame counted past the last run's count.
    EXPECT_GE(Le32(system, MemoryOffset), before + 1) << output;
    before = Le32(system, MemoryOffset);
    EXPECT_EQ(fs::file_size(SaveFile("config.dat")), 36u) << output;
    EXPECT_TRUE(fs::exists(SaveFile("access.dat"))) << output;
    ExpectNothingLeft(game_ / "save", tmp, output);
  }
}

// Two copies of a game on one save folder, started from two sessions with
// runtime folders of their own: the second ends at once as a second instance
// (exit code 1, nothing written), so the first one's "system.dat" is whole
// when it ends. A start whose Comments field asks to skip the check
// ("-BOOT2SKIP") still runs beside it.
TEST_F(LumaroTest, ASecondCopyOnTheSameSaveFolderEndsAsASecondInstance) {
  WriteVersion();
  // The first start keeps its count and 4242 in the system memory, writes
  // "system.dat" at once and waits for "STOP.INI"; a later one counts
  // itself, writes "system.dat" and ends.
  WriteScript(R"(
    .textcount 4
    mov r1, 0
    mov r2, sys[r1]
    add r2, 1
    mov sys[r1], r2
    save_system_data()
    mov r5, r2
    sub r5, 1
    jz first, r5
    end
first:
    mov r3, 5
    mov sys[r3], 4242
    write_private_profile_int(file("MARK.INI"), r2, "K", "S")
waiting:
    wait_frame()
    get_private_profile_int(file("STOP.INI"), 0, "K", "S") -> r4
    jz waiting, r4
    end
  )");
  const fs::path log = root_ / "first.log";
  const pid_t first = StartUntil(GameRun("dummy"), log, SaveFile("MARK.INI"));
  ASSERT_GT(first, 0);
  const std::vector<uint8_t> stored = ReadFile(SaveFile("system.dat"));

  testing_support::TempFolder otherRoot("lumaro_other_session");
  const testing_support::LumaroSession other(otherRoot.path());
  auto runFromTheOtherSession = [&] {
    testing_support::ProgramRun run = GameRun("dummy");
    for (const std::string& entry : other.Environment()) run.environment.push_back(entry);
    run.timeLimit = std::chrono::seconds(120);
    return testing_support::RunProgram(run);
  };
  RunResult second = runFromTheOtherSession();
  EXPECT_EQ(second.exitCode, 1) << second.output;
  EXPECT_EQ(ReadFile(SaveFile("system.dat")), stored) << "the second copy wrote system.dat";

  WriteVersion(" -BOOT2SKIP");
  RunResult skipping = runFromTheOtherSession();
  EXPECT_EQ(skipping.exitCode, 0) << skipping.output;

  WriteFile(SaveFile("STOP.INI"), "[S]\r\nK=1\r\n");
  const int exitCode = testing_support::WaitProgram(first, Patience());
  if (exitCode == -1) testing_support::EndProgram(first);
  EXPECT_EQ(exitCode, 0) << testing_support::ReadText(log);
  const std::vector<uint8_t> system = ReadFile(SaveFile("system.dat"));
  ASSERT_GE(system.size(), BitmapsOffset);
  EXPECT_EQ(Le32(system, MemoryOffset), 1u);
  EXPECT_EQ(Le32(system, MemoryOffset + 4 * 5), 4242u);
}

// The guide's way of looking at a value while a game is made: its snippet,
// run by lumaro, shows the value in a box (on standard error without a
// display) and writes it to an INI file in the save folder, while its
// debug_print shows nothing anywhere.
TEST_F(LumaroTest, TheGuidesDebugSnippetShowsItsValueWhereTheGuideSays) {
  std::string snippet;
  for (const std::string& candidate : testing_support::GuideSnippets(testing_support::GuideText(), "asm"))
    if (candidate.find("debug_print(") != std::string::npos) snippet = candidate;
  ASSERT_FALSE(snippet.empty()) << "the guide's snippet on debug output";
  WriteVersion();
  WriteScript(snippet);
  const RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("r5 = 42"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("checked r5"), std::string::npos) << result.output;
  EXPECT_NE(testing_support::ReadText(SaveFile("DEBUG.INI")).find("r5=42"), std::string::npos);
}

}  // namespace
