// What the guide for game makers (docs/making-a-game.md) says of running
// games, checked by running lumaro headless on games made as the guide makes
// them: its voice snippet is heard through the entry of every other voice;
// a game with music, effects, voices and movies writes only the log lines
// the guide calls expected, and missing or unplayable files write the lines
// its table explains; a load turns auto and skip mode off and the load-after
// label turns auto mode on again from a temp cell; a system button's label
// may reset and jump to the title while a line waits; and a patch built with
// the old stamp goes on from the old saves, one that would move what they
// point at is refused, while a new stamp asks and deletes them.
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "script_assembler.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "support/guide.h"
#include "support/process.h"
#include "support/wave_file.h"
#include "sys/text_codec.h"

namespace fs = std::filesystem;

namespace {

using testing_support::RunResult;

// A log line with its file names (NAME.ogg, NAME.wav, [NAME]) made one: the
// guide's table names example files, and a line of a run is listed when it
// differs from a line of the table only in the file it names.
std::string Shape(const std::string& line) {
  static const std::regex name(R"([A-Za-z0-9_]+\.(ogg|wav)|\[[A-Za-z0-9_]+\])");
  return std::regex_replace(line, name, "NAME");
}

// The code spans of the guide's table of log lines, the expected ones or all.
std::vector<std::string> GuideLogLines(bool expectedOnly) {
  std::vector<std::string> lines;
  for (const std::vector<std::string>& row :
       testing_support::GuideTable(testing_support::GuideText(), "## Reading the log"))
    if (row.size() == 2 && (!expectedOnly || row[1].rfind("Expected", 0) == 0))
      lines.push_back(testing_support::CodeSpan(row[0]));
  return lines;
}

bool Listed(const std::vector<std::string>& table, const std::string& line) {
  return std::any_of(table.begin(), table.end(), [&](const std::string& row) { return Shape(row) == Shape(line); });
}

std::vector<std::string> LinesOf(const std::string& output) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    lines.push_back(output.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A WAVE file of frames frames of a steady signal in the format given.
std::vector<uint8_t> WaveOf(uint16_t bits, uint16_t channels, uint32_t rate, uint32_t frames) {
  std::vector<uint8_t> file;
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(uint8_t(value >> (8 * i)));
  };
  const uint32_t frameBytes = channels * bits / 8u;
  file.insert(file.end(), {'R', 'I', 'F', 'F'});
  put(36 + frames * frameBytes, 4);
  for (char c : std::string("WAVEfmt ")) file.push_back(uint8_t(c));
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * frameBytes, 4);
  put(frameBytes, 2);
  put(bits, 2);
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  put(frames * frameBytes, 4);
  for (uint32_t i = 0; i < frames * channels; ++i) put(bits == 32 ? 0x10000000u : 4000u, bits / 8);
  return file;
}

// An Ogg file of the Opus codec (its two header packets): what many tools
// write into ".ogg" and the game does not read.
std::vector<uint8_t> OpusInOgg() {
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  std::vector<uint8_t> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 0};
  std::vector<uint8_t> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 4, 0, 0, 0, 't', 'e', 's', 't', 0, 0, 0, 0};
  std::vector<uint8_t> file;
  ogg_int64_t number = 0;
  for (std::vector<uint8_t>* packet : {&head, &tags}) {
    ogg_packet p{};
    p.packet = packet->data();
    p.bytes = static_cast<long>(packet->size());
    p.b_o_s = packet == &head;
    p.packetno = number++;
    ogg_stream_packetin(&stream, &p);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page)) {
      file.insert(file.end(), page.header, page.header + page.header_len);
      file.insert(file.end(), page.body, page.body + page.body_len);
    }
  }
  ogg_stream_clear(&stream);
  return file;
}

class GuideGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = root_.path() / "game";
    ASSERT_NE(testing_support::InstallLumaro(game_, "Lumaro Guide", "script|image|sound|movie"), "");
  }

  static void Write(const fs::path& path, const std::string& bytes) {
    ASSERT_TRUE(testing_support::WriteFile(path, bytes)) << path;
  }
  static void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(testing_support::WriteFile(path, bytes)) << path;
  }
  // A file of the demo's build (build/demo/<kind>/<name>) into the game's folder of that kind.
  void CopyDemo(const std::string& kind, const std::string& name) {
    fs::create_directories(game_ / kind);
    fs::copy_file(fs::path(TEV_BUILD_DIR) / "demo" / kind / name, game_ / kind / name,
                  fs::copy_options::overwrite_existing);
  }

  // Assembles source into the game's "script" folder.
  void WriteScript(const std::string& source) {
    fs::remove_all(game_ / "script");
    ASSERT_TRUE(testing_support::AssembleGame(source, game_ / "script"));
  }

  // A headless run of the game with the software renderer (no notice about
  // the renderer on a computer without a graphics device), its temporary
  // folder made in a folder of the test's own: a start removes the folders
  // that killed runs left where it makes its own, and says so in the log,
  // which the tests read line by line.
  testing_support::ProgramRun GameRun(const std::string& audioDriver = "dummy") const {
    testing_support::ProgramRun run;
    run.program = game_ / "lumaro";
    run.arguments = {"/DIB"};
    run.environment = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=" + audioDriver};
    for (const std::string& entry : session_.Environment()) run.environment.push_back(entry);
    fs::create_directories(root_.path() / "tmp");
    run.environment.push_back("TMPDIR=" + (root_.path() / "tmp").string());
    return run;
  }
  RunResult Run() const { return testing_support::RunProgram(GameRun()); }

  // The game's second run: the first start (its question about full
  // screen, its new system.dat) lies behind it.
  RunResult SecondRun() const {
    const RunResult first = Run();
    EXPECT_EQ(first.exitCode, 0) << first.output;
    return Run();
  }

  // What the script wrote with write_private_profile_int into save/GUIDE.INI.
  std::string Ini() const { return testing_support::ReadText(game_ / "save" / "GUIDE.INI"); }

  testing_support::TempFolder root_{"guide_games"};
  testing_support::LumaroSession session_{root_.path()};
  fs::path game_;
};

// The guide's voice snippet gives Mira's voices entry 0 and every other voice
// entry -1; its first line is Kai's, whose voice only entry -1 covers. Under
// SDL's disk audio driver the mix holds the voice (the game waits on the
// line for a click, so the test ends it once the voice was heard).
TEST_F(GuideGameTest, TheVoiceSnippetIsHeardThroughTheEntryOfEveryOtherVoice) {
  std::string snippet;
  for (const std::string& candidate : testing_support::GuideSnippets(testing_support::GuideText(), "asm"))
    if (candidate.find("set_voice_info(") != std::string::npos) snippet = candidate;
  ASSERT_FALSE(snippet.empty()) << "the guide's voice snippet";
  ASSERT_NE(snippet.find("file(\"KAI001\")"), std::string::npos) << snippet;
  // No entry of 0 to 63 covers Kai's voice.
  const std::regex entry(R"re(set_voice_info\([^"]*"([^"]*)")re");
  for (std::sregex_iterator it(snippet.begin(), snippet.end(), entry), end; it != end; ++it)
    ASSERT_NE(std::string("KAI001").rfind((*it)[1].str(), 0), 0u) << "an entry names Kai: " << (*it)[0];
  WriteScript(snippet);
  Write(game_ / "sound" / "KAI001.wav", testing_support::Wave(44100 * 60, 8000));

  const fs::path captured = root_.path() / "audio.raw";
  testing_support::ProgramRun run = GameRun("disk");
  run.environment.push_back("SDL_DISKAUDIOFILE=" + captured.string());
  const fs::path log = root_.path() / "voice.log";
  const pid_t game = testing_support::StartProgram(run, log);
  ASSERT_GT(game, 0);
  // 16-bit stereo frames at 44.1 kHz: a tenth of a second of loud ones.
  auto heard = [&] {
    const std::vector<uint8_t> bytes = testing_support::ReadFile(captured);
    size_t loud = 0;
    for (size_t at = 0; at + 1 < bytes.size(); at += 4) {
      const auto left = static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
      if (left > 1000 || left < -1000) ++loud;
    }
    return loud > 4410;
  };
  const auto deadline = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(120));
  bool voiceHeard = false;
  while (!(voiceHeard = heard()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(voiceHeard) << "Kai's voice was not heard\n" << testing_support::ReadText(log);
  kill(game, SIGTERM);
  const int exitCode = testing_support::WaitProgram(game, testing_support::HangLimit(std::chrono::seconds(60)));
  if (exitCode == -1) kill(game, SIGKILL);
  EXPECT_EQ(exitCode, 0) << testing_support::ReadText(log);
}

// A game that plays music (Ogg Vorbis), an effect and a voice (WAVE), an
// opening movie and a movie on a layer writes no line but those the guide's
// table calls expected; the movies' own lines among them.
TEST_F(GuideGameTest, AGameWithSoundsAndMoviesWritesOnlyTheLinesTheGuideExpects) {
  CopyDemo("movie", "OPENING.mpg");
  CopyDemo("image", "BG.png");
  CopyDemo("sound", "BGM01.ogg");
  CopyDemo("sound", "SE01.wav");
  Write(game_ / "sound" / "KAI001.wav", testing_support::Wave(4410));
  WriteScript(R"(
    .start main
    main:
        set_voice_info(1, 100, empty, -1)
        movie_play(1, file("OPENING"))
        sp_set_ex(0, 0, 0, 0, file("BG"))
        msp_set(0, 0, 1, 0, 0, 0, 1, file("OPENING"))
        bgm_play(0, 0, 0, 0, 1, file("BGM01"), -1)
        se_play_ex(0, 0, 0, file("SE01"), -1)
        voice_play(0, 0, file("KAI001"), -1)
        run(1, 300, 0)
        wait(0, 500)
        end
    ended:
        run(0, 0, 0)
        jmp ended
  )");
  const RunResult result = SecondRun();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::vector<std::string> expected = GuideLogLines(true);
  ASSERT_FALSE(expected.empty());
  const std::vector<std::string> lines = LinesOf(result.output);
  for (const std::string& line : lines)
    EXPECT_TRUE(Listed(expected, line)) << "a line the guide does not expect: \"" << line << "\"\n" << result.output;
  for (const char* line : {"*TevVideoLoadMpeg", "EC_COMPLETE: ", "Mpeg Stop", "Ogg File Open Error SE01.ogg"})
    EXPECT_TRUE(Has(lines, line)) << line << "\n" << result.output;
}

// Each missing or unplayable file writes lines that the guide's table lists
// and explains: a missing movie, a 32-bit WAVE effect, an Opus file as
// ".ogg", music that is not 44100 Hz stereo, a missing voice and a missing
// picture.
TEST_F(GuideGameTest, MissingAndUnplayableFilesWriteTheLinesTheGuideExplains) {
  Write(game_ / "sound" / "SE32.wav", WaveOf(32, 2, 44100, 4410));
  Write(game_ / "sound" / "SE02.ogg", OpusInOgg());
  Write(game_ / "sound" / "MONO.wav", WaveOf(16, 1, 22050, 4410));
  struct Case {
    const char* call;
    std::vector<std::string> lines;  // in this order
  };
  const Case cases[] = {
      {"movie_play(1, file(\"OPENING\"))",
       {"*TevVideoLoadMpeg", "Video Mpeg : CreateFile ", "Video : Load ", "error movie_play [OPENING]"}},
      {"se_play_ex(0, 0, 0, file(\"SE32\"), -1)",
       {"Ogg File Open Error SE32.ogg", "TevSoundOggCreate Fail", "SE32.wav : not 8- or 16-bit PCM",
        "sound load error [SE32]"}},
      {"se_play_ex(0, 0, 0, file(\"SE02\"), -1)",
       {"TevSoundOggCreate Fail", "Wave File Open Error SE02.wav", "sound load error [SE02]"}},
      {"bgm_play(0, 0, 0, 0, 1, file(\"MONO\"), -1)",
       {"Ogg File Open Error MONO.ogg", "TevSoundOggCreate Fail", "MONO.wav : music must be 44100 Hz 16-bit stereo",
        "sound load error [MONO]"}},
      {"voice_play(0, 0, file(\"KAI002\"), -1)",
       {"Ogg File Open Error KAI002.ogg", "TevSoundOggCreate Fail", "Wave File Open Error KAI002.wav"}},
      {"sp_set_ex(0, 0, 0, 0, file(\"BG3\"))",
       {"sprite load error [BG3]", "[356]内部エラー code = [0x00030003] sp_set_ex"}},
  };
  std::string script = ".start main\nmain:\n";
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    script += std::string("    ") + c.call + "\n";
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  }
  WriteScript(script + "    run(0, 0, 0)\n    end\nended:\n    run(0, 0, 0)\n    jmp ended\n");
  const RunResult result = SecondRun();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::vector<std::string> lines = LinesOf(result.output);
  // (The offset of the failed call's line is the code's own.)
  std::vector<std::string> shapes, expectedShapes;
  for (const std::string& line : lines) shapes.push_back(Shape(line));
  for (const std::string& line : expected) expectedShapes.push_back(Shape(line));
  EXPECT_EQ(shapes, expectedShapes) << result.output;
  const std::vector<std::string> table = GuideLogLines(false);
  for (const std::string& line : lines)
    EXPECT_TRUE(Listed(table, line)) << "a line the guide does not explain: \"" << line << "\"";
}

// A load resets the script: auto mode and skip mode are off in the load-after
// label although both were on when the save was made and when it was
// loaded; a temp cell keeps the player's choice through the load, and the
// label turns auto mode on again from it.
TEST_F(GuideGameTest, ALoadTurnsAutoAndSkipModeOffAndTheLoadAfterLabelTurnsAutoModeOn) {
  WriteScript(R"(
    .equ AUTO 0                         ; temp[0]: the player's auto mode
    .equ LOADED 1                       ; temp[1]: 1 once loaded
    .start main
    main:
        text_init(0, 550, 120, 110, 1040, 596, 120, 28)
        set_load_after_process(after_load)
        mov r4, AUTO
        mov temp[r4], 1
        auto_set(1)
        skip_set(1)
        save_point(0)
        mov r4, LOADED
        mov r5, temp[r4]
        jz first, r5
        auto_is() -> r6
        write_private_profile_int(file("GUIDE.INI"), r6, "auto_then", "load")
        end
    first:
        save(1, 0)
        load(0)
    ended:
        run(0, 0, 0)
        jmp ended
    after_load:
        auto_is() -> r6
        skip_is() -> r7
        write_private_profile_int(file("GUIDE.INI"), r6, "auto", "load")
        write_private_profile_int(file("GUIDE.INI"), r7, "skip", "load")
        mov r4, LOADED
        mov temp[r4], 1
        mov r4, AUTO
        mov r3, temp[r4]
        auto_set(r3)
        ret
  )");
  const RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::string ini = Ini();
  EXPECT_NE(ini.find("auto=0"), std::string::npos) << ini;
  EXPECT_NE(ini.find("skip=0"), std::string::npos) << ini;
  EXPECT_NE(ini.find("auto_then=1"), std::string::npos) << ini;
}

// A system button's label, called while a line waits for its click (slot 21
// stands for the player's key: it is called at once), frees the system
// buttons, resets and jumps to the title: the title runs again, the line
// after the waiting one never does, and the log holds no error.
TEST_F(GuideGameTest, ASystemButtonsLabelMayResetAndJumpToTheTitleWhileALineWaits) {
  WriteScript(R"(
    .start title
    title:
        mov r1, 0
        add temp[r1], 1                 ; the title's visits: temp memory outlives a reset
        mov r2, temp[r1]
        write_private_profile_int(file("GUIDE.INI"), r2, "visits", "title")
        lt r2, 2
        jz done, r2
        text_init(0, 550, 120, 110, 1040, 596, 120, 28)
        system_btn_set(0, back_to_title, 21)
        text(0, "A line that waits.", empty, empty)
        mov r3, 1
        write_private_profile_int(file("GUIDE.INI"), r3, "after_line", "title")
    done:
        end
    ended:
        run(0, 0, 0)
        jmp ended
    back_to_title:
        system_btn_release(0xFFFF)
        reset
        jmp title
  )");
  const RunResult result = SecondRun();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::string ini = Ini();
  EXPECT_NE(ini.find("visits=2"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("after_line"), std::string::npos) << ini;
  const std::vector<std::string> expected = GuideLogLines(true);
  for (const std::string& line : LinesOf(result.output))
    EXPECT_TRUE(Listed(expected, line)) << "\"" << line << "\"\n" << result.output;
}

// The guide's patch, built as the guide builds it (script_asm into the
// folder of the released build). A player saved at the third line of the
// released game. A patch with the same stamp that rewords texts to other
// lengths is refused and leaves the released build, so the save still shows
// its line, and so it is while the build in the folder is damaged; a patch
// that changes a text of the same length and a number and adds code after
// the old code, built with script_asm --stamp and the old stamp, goes on
// from the save without a question (its load-after label runs the patch's
// code). The reworded patch forced through with --break-saves
// shows a piece of another text at the saved line, and with texts so short
// that the saved places lie past the end of Text.dat an empty line, and the
// game goes on; with a new stamp the game asks, and without a display the
// answer is Yes: the saves are gone.
TEST_F(GuideGameTest, APatchThatKeepsItsStampGoesOnFromTheOldSaves) {
  const std::string third = "Go down to the river, or stay here by the gate?";
  auto source = [&](const std::string& stamp, const std::string& first, const std::string& second,
                    const std::string& version, const std::string& appended, const std::string& last = "") {
    return ".stamp " + stamp + R"(
    .start main
    main:
        text_init(0, 550, 120, 110, 1040, 596, 120, 28)
        set_load_after_process(loaded)
        is_save(0) -> r3
        jz first, r3
        load(0)
    first:
        auto_set(1)
        text(0, ")" + first + R"(", "Mira", empty)
        text(0, ")" + second + R"(", "Mira", empty)
        system_btn_set(0, keep, 21)     ; stands for the player's key: called at once
        text(0, ")" + (last.empty() ? third : last) + R"(", "Kai", empty)
        end
    ended:
        run(0, 0, 0)
        jmp ended
    keep:                               ; while the third line waits
        system_btn_release(0xFFFF)
        save(1, r9)                     ; slot 0 in a new game, 1 after a load
        end
        jmp ended
    loaded:
        mov r9, 1
        mov r5, )" + version + R"(
        write_private_profile_int(file("GUIDE.INI"), r5, "version", "load")
        system_btn_set(0, keep, 21)
        ret
)" + appended;
  };
  const fs::path sourcePath = root_.path() / "game.asm";
  auto assemble = [&](const std::string& text, const std::vector<std::string>& options) {
    Write(sourcePath, text);
    testing_support::ProgramRun run;
    run.program = fs::path(TEV_BUILD_DIR) / "tools" / "script_asm";
    run.arguments = options;
    run.arguments.insert(run.arguments.end(), {"-o", (game_ / "script").string(), sourcePath.string()});
    return testing_support::RunProgram(run);
  };
  // The text of the save made after a load: the line the load showed again.
  auto shownAfterLoad = [&] {
    const std::vector<uint8_t> save = testing_support::ReadFile(game_ / "save" / "save001.dat");
    return save.size() > 8 ? sys::toUtf8(reinterpret_cast<const char*>(&save[8])) : std::string();
  };
  const std::string question = "スクリプトファイルが更新されています。";
  const std::string outOfRange = "read flag id out of range";

  RunResult built = assemble(source("3", "We walked a long way.", "The gate was closed.", "1", ""), {});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  ASSERT_TRUE(fs::exists(game_ / "save" / "save000.dat"));
  EXPECT_EQ(Ini(), "");

  // Texts reworded to other lengths under the same stamp: refused, and the
  // released build stays whole, so the save goes on at its line.
  const std::string reworded =
      source("3", "We walked all day, the two of us.", "The old gate was closed and barred.", "2", "");
  const std::vector<uint8_t> released = testing_support::ReadFile(game_ / "script" / "Text.dat");
  built = assemble(reworded, {});
  EXPECT_EQ(built.exitCode, 1);
  EXPECT_NE(built.output.find(sourcePath.string() + ":11: the text \"We walked all day, the two of us.\""),
            std::string::npos)
      << built.output;
  EXPECT_EQ(testing_support::ReadFile(game_ / "script" / "Text.dat"), released);
  result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output.find(question), std::string::npos) << result.output;
  EXPECT_NE(Ini().find("version=1"), std::string::npos) << Ini();
  EXPECT_EQ(shownAfterLoad(), third);
  EXPECT_EQ(result.output.find(outOfRange), std::string::npos) << result.output;

  // The build in the folder damaged, its Text.dat cut short after its
  // header as an interrupted copy may leave it: nothing there says that the
  // texts moved, but the reworded patch cannot be checked against it and is
  // refused, the file named, nothing written. The maker restores the file
  // from the release (had the patch been written, its files would be what
  // players get), and the save still goes on at its line.
  const fs::path textFile = game_ / "script" / "Text.dat";
  const std::vector<uint8_t> damaged(released.begin(), released.begin() + 16);
  Write(textFile, damaged);
  built = assemble(reworded, {});
  EXPECT_EQ(built.exitCode, 1);
  EXPECT_EQ(built.output.rfind("script_asm: " + textFile.string() + " is cut short", 0), 0u) << built.output;
  if (testing_support::ReadFile(textFile) == damaged) Write(textFile, released);
  result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(shownAfterLoad(), third);

  // The patch: a text of the same length, another number, code added at the
  // end, and a .stamp the maker raised out of habit, which --stamp overrides.
  built = assemble(source("4", "We walked a long way.", "The gate was locked.", "2",
                          "    epilogue:\n        mov r6, 7\n        jmp epilogue\n"),
                   {"--stamp", "3"});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output.find(question), std::string::npos) << result.output;
  EXPECT_NE(Ini().find("version=2"), std::string::npos) << Ini();
  EXPECT_EQ(shownAfterLoad(), third);

  // The reworded texts forced through: the saved line's place in Text.dat
  // now lies inside another text. The load shows a piece of it and goes on.
  ASSERT_EQ(assemble(reworded, {"--break-saves"}).exitCode, 0);
  result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(shownAfterLoad(), third);
  EXPECT_NE(result.output.find(outOfRange), std::string::npos) << result.output;
  // Texts so short that the saved places lie past the end of Text.dat: the
  // line shows nothing, and the game goes on.
  ASSERT_EQ(assemble(source("3", "A.", "B.", "2", "", "C."), {"--break-saves"}).exitCode, 0);
  ASSERT_LT(testing_support::ReadFile(game_ / "script" / "Text.dat").size(), 90u);
  result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(shownAfterLoad(), "");

  // A new stamp: the question, no old save; the new game saves anew.
  fs::remove(game_ / "save" / "GUIDE.INI");
  ASSERT_EQ(assemble(source("4", "We walked all day, the two of us.", "The old gate was closed and barred.", "3", ""),
                     {})
                .exitCode,
            0);
  result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find(question), std::string::npos) << result.output;
  EXPECT_EQ(Ini(), "");
  EXPECT_FALSE(fs::exists(game_ / "save" / "save001.dat"));
  EXPECT_TRUE(fs::exists(game_ / "save" / "save000.dat")) << "the new game's own save";
}

}  // namespace
