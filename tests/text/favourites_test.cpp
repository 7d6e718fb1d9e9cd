// Favourite voices: the store, the favourites file byte for byte, the ".mix"
// expansion and the favourite commands.
#include "text/favourites.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "script/script_log.h"
#include "shell/script_paths.h"
#include "shell/game_folder_fixture.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/process.h"
#include "sys/file.h"

namespace {

// Each test starts and ends with the shared store zeroed, because AdvFavourites returns one object
// that every test and script command writes; leftover records, count, capacity or path would carry
// into the next test.
class FavouritesTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // Zeroing also leaves capacity at 0. As the first test shows, favadd then refuses every record
    // until a capacity is set.
    std::memset(&adv::AdvFavourites(), 0, sizeof(adv::AdvFavourites()));
  }
  void TearDown() override {
    std::memset(&adv::AdvFavourites(), 0, sizeof(adv::AdvFavourites()));
    GameFolderTest::TearDown();
  }

  adv::FavouriteStore& Store() { return adv::AdvFavourites(); }
  std::string FileText(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFile(root_ / name);
    return std::string(bytes.begin(), bytes.end());
  }
  // Writes the path straight into the store without running favinit, so favsave and favload get a
  // name the script never passed through favinit.
  void SetPath(const std::string& path) { Copy(Store().path, path); }
};

// Capacity is still 0 from SetUp, so favadd returns -1, stores nothing and logs a line starting
// with "favadd : ".
TEST_F(FavouritesTest, NothingIsAddedBeforeACapacityIsSet) {
  testing_support::DebugOutputCapture capture;
  Load(R"(favadd("t", "v", "n", 1) -> r1)");
  Run();
  EXPECT_EQ(Reg(1), -1);
  EXPECT_EQ(Store().count, 0);
  EXPECT_NE(capture.text().find("favadd : "), std::string::npos) << capture.text();
}

// Traced: the empty store gives -1 the number 0; 3 and 7 are kept as given; the next -1 gives 7 +
// 1 = 8. The store now holds four records, so a capacity of 4 refuses the fifth.
TEST_F(FavouritesTest, ANegativeNumberTakesOneMoreThanTheHighest) {
  Store().capacity = 10;
  EXPECT_EQ(adv::AdvFavouriteAdd(-1, "a", "v", "t"), 0);
  EXPECT_EQ(adv::AdvFavouriteAdd(3, "a", "v", "t"), 3);
  EXPECT_EQ(adv::AdvFavouriteAdd(7, "a", "v", "t"), 7);
  EXPECT_EQ(adv::AdvFavouriteAdd(-1, "a", "v", "t"), 8);
  Store().capacity = 4;
  EXPECT_EQ(adv::AdvFavouriteAdd(1, "a", "v", "t"), -1);
  Store().capacity = 5000;  // the store never holds more than 1024
  Store().count = adv::FavouriteLimit;
  EXPECT_EQ(adv::AdvFavouriteAdd(1, "a", "v", "t"), -1);
}

// Tags such as "<r>", "</r>" and "<w>" are dropped from the text, so "a<r>b</r>c<w>" is stored as
// "abc". The 400-byte name keeps only its first 254 bytes.
TEST_F(FavouritesTest, TagsAreRemovedAndFieldsKeepTheirEnd) {
  Store().capacity = 10;
  const std::string longName(400, 'n');
  adv::AdvFavouriteAdd(1, longName.c_str(), "VO1", "a<r>b</r>c<w>");
  const adv::FavouriteVoice& record = Store().records[0];
  EXPECT_STREQ(record.text, "abc");
  EXPECT_EQ(std::strlen(record.name), 254u);
  // At most 255 source bytes of the text are read.
  adv::AdvFavouriteAdd(2, "n", "v", (std::string(250, 'x') + "<tag>yyyyyy").c_str());
  // 250 x's plus "<tag>" make exactly 255 bytes, so reading stops before any y. The tag is
  // removed, which leaves only the x's.
  EXPECT_EQ(std::string(Store().records[1].text), std::string(250, 'x'));
}

// Numbers 3, 4 and 5 come back from the three adds. favdel(1) removes the record at position 1
// (number 4), so the saved file has only 3 and 5. favsetflag(1, 0) shows up as flag 1 on the first
// line.
TEST_F(FavouritesTest, TheFileHoldsOneLinePerLiveRecordAndReadsBack) {
  Load(R"(
    favinit("fav.txt")
    favsetmax(10)
    favadd("Hello <r>x</r>", "VO01", "Ann", 3) -> r1
    favadd("Bye", "VO02", "Bob", -1) -> r2
    favadd("Third", "VO03", "Cid", -1) -> r3
    favsetflag(1, 0) -> r4
    favdel(1) -> r5
    favsave() -> r6
  )");
  Run();
  EXPECT_EQ(Reg(1), 3);
  EXPECT_EQ(Reg(2), 4);
  EXPECT_EQ(Reg(3), 5);
  EXPECT_EQ(Reg(4), 1);
  EXPECT_EQ(Reg(5), 1);
  EXPECT_EQ(Reg(6), 1);
  // Each record becomes a six-digit zero-padded number, the flag, then the quoted name, voice and
  // text with tags removed, ending in CRLF.
  EXPECT_EQ(FileText("fav.txt"),
            "000003,1,\"Ann\",\"VO01\",\"Hello x\"\r\n"
            "000005,0,\"Cid\",\"VO03\",\"Third\"\r\n");
  // favload returns the record count. favget(dest, field, position) copies field 2 (the name) or
  // returns field 0 (the number). Field 9 and position 2 are out of range and give -1. favsearchno
  // finds number 5 at position 1, and the deleted number 4 gives -1.
  Load(R"(
    favload() -> r1
    string(0) -> r2
    favget(r2, 9, 0) -> r8
    favget(r2, 2, 1) -> r3
    favget(0, 0, 1) -> r4
    favgetflag(0) -> r5
    favsearchno(5) -> r6
    favsearchno(4) -> r7
    favget(r2, 2, 2) -> r9
  )");
  Run();
  EXPECT_EQ(Reg(1), 2);
  EXPECT_EQ(Store().count, 2);
  EXPECT_EQ(Reg(3), 1);
  EXPECT_STREQ(ctx_->strings.registers[0], "Cid");
  EXPECT_EQ(Reg(4), 5);
  EXPECT_EQ(Reg(5), 1);
  EXPECT_EQ(Reg(6), 1);
  EXPECT_EQ(Reg(7), -1);
  EXPECT_EQ(Reg(8), -1);
  EXPECT_EQ(Reg(9), -1);
}

// The lines favload logs, with their keys.
using LogLine = std::pair<int32_t, std::string>;
// A global, so that the captureless lambda handed to AdvLogObserverSet can append to it.
std::vector<LogLine> g_favLines;

// Only the empty file logs under LogKeyError, and it returns 0 rather than -1. A missing path or a
// missing file returns -1 but still logs an ordinary command line naming the path.
TEST_F(FavouritesTest, FavloadLogsItsErrorLineOnlyForAFileWithoutRecords) {
  struct Case {
    const char* name;
    const char* setPath;  // how the script names the file
    int32_t result;
    LogLine line;
  };
  WriteFile(root_ / "empty.txt", std::string());
  WriteFile(root_ / "one.txt", std::string("000001,0,\"Ann\",\"VO01\",\"Hi\"\r\n"));
  const Case cases[] = {
      {"no path", "favinit(-1)", -1, {adv::LogKeyCommand, "favload []"}},
      {"no such file", "favinit(\"none.txt\")", -1, {adv::LogKeyCommand, "favload [none.txt]"}},
      {"no records", "favinit(\"empty.txt\")", 0, {adv::LogKeyError, "favload error [empty.txt]"}},
      {"one record", "favinit(\"one.txt\")", 1, {adv::LogKeyCommand, "favload [one.txt]"}},
  };
  adv::AdvLogObserverSet([](int32_t key, const char* line) { g_favLines.emplace_back(key, line); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(std::string(c.setPath) + "\nfavload() -> r1\n");
    // Cleared after Load and before Run, so each case compares only the lines its own run logged.
    g_favLines.clear();
    Run();
    EXPECT_EQ(Reg(1), c.result);
    EXPECT_EQ(g_favLines, std::vector<LogLine>{c.line});
  }
  // The observer is removed so later tests do not append to the global.
  adv::AdvLogObserverSet(nullptr);
}

// favswap(1, 0) exchanges positions 0 and 1, so position 0 now holds number 2; position 2 does not
// exist with two records, so that swap returns 0. Memo slots run from 0 to 4095. The mov r4, 9
// shows that a refused favsetmem(1, 4096) still writes 0 into its register. favgetmem(-1) and
// favdel(2) also give 0.
TEST_F(FavouritesTest, SwapAndMemoCheckTheirRanges) {
  Store().capacity = 10;
  adv::AdvFavouriteAdd(1, "a", "v", "t");
  adv::AdvFavouriteAdd(2, "b", "v", "t");
  Load(R"(
    favswap(1, 0) -> r1
    favswap(2, 0) -> r2
    favsetmem(77, 4095)
    favgetmem(4095) -> r3
    mov r4, 9
    favsetmem(1, 4096) -> r4
    favgetmem(-1) -> r5
    favdel(2) -> r6
  )");
  Run();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Store().records[0].number, 2);
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Reg(3), 77);
  EXPECT_EQ(Reg(4), 0);
  EXPECT_EQ(Reg(5), 0);
  EXPECT_EQ(Reg(6), 0);
}

struct ParseCase {
  const char* name;
  std::string bytes;
  int32_t count;
};

// Lets gtest name a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class FavouritesParseTest : public ::testing::TestWithParam<ParseCase> {};

// AdvFavouritesParse returns how many complete lines it read before the first one that breaks the
// format. Any record read is checked against the Good line.
TEST_P(FavouritesParseTest, StopsAtTheFirstLineThatDoesNotParse) {
  const ParseCase& c = GetParam();
  // This suite does not use the fixture, so it clears the shared store itself.
  std::memset(&adv::AdvFavourites(), 0, sizeof(adv::AdvFavourites()));
  std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
  EXPECT_EQ(adv::AdvFavouritesParse(bytes.data(), bytes.size()), c.count);
  if (c.count > 0) {
    EXPECT_EQ(adv::AdvFavourites().records[0].number, 1);
    EXPECT_STREQ(adv::AdvFavourites().records[0].name, "n");
    EXPECT_STREQ(adv::AdvFavourites().records[0].voice, "v");
    EXPECT_STREQ(adv::AdvFavourites().records[0].text, "t");
  }
  std::memset(&adv::AdvFavourites(), 0, sizeof(adv::AdvFavourites()));
}

const std::string Good = "000001,0,\"n\",\"v\",\"t\"\r\n";
// Apart from two_lines, empty and long_number_field, every case breaks only the second line. A
// count of 1 therefore means parsing stopped there and kept the record from Good.
const ParseCase ParseCases[] = {
    {"two_lines", Good + "000002,1,\"a\",\"b\",\"c\"\r\n", 2},
    {"empty", "", 0},
    {"missing_comma", Good + "000002", 1},
    {"missing_flag_comma", Good + "000002,1", 1},
    {"missing_opening_quote", Good + "000002,1,a\",\"b\",\"c\"\r\n", 1},
    {"missing_closing_quote", Good + "000002,1,\"a\",\"b\",\"c", 1},
    {"missing_line_end", Good + "000002,1,\"a\",\"b\",\"c\"", 1},
    {"lone_cr", Good + "000002,1,\"a\",\"b\",\"c\"\r", 1},
    {"field_separator_missing", Good + "000002,1,\"a\"\"b\",\"c\"\r\n", 1},
    {"long_number_field", "0000001999999,0,\"n\",\"v\",\"t\"\r\n", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, FavouritesParseTest, ::testing::ValuesIn(ParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An overlong field does not fail the line. The name and text keep 254 bytes and the voice 127,
// and the record still counts.
TEST(FavouritesParse, LongFieldsAreCutInsideTheRecord) {
  std::memset(&adv::AdvFavourites(), 0, sizeof(adv::AdvFavourites()));
  const std::string line = "000001,0,\"" + std::string(600, 'n') + "\",\"" + std::string(300, 'v') + "\",\"" +
                           std::string(600, 't') + "\"\r\n";
  std::vector<uint8_t> bytes(line.begin(), line.end());
  EXPECT_EQ(adv::AdvFavouritesParse(bytes.data(), bytes.size()), 1);
  EXPECT_EQ(std::strlen(adv::AdvFavourites().records[0].name), 254u);
  EXPECT_EQ(std::strlen(adv::AdvFavourites().records[0].voice), 127u);
  EXPECT_EQ(std::strlen(adv::AdvFavourites().records[0].text), 254u);
  std::memset(&adv::AdvFavourites(), 0, sizeof(adv::AdvFavourites()));
}

// Relative names are joined to the game folder with a backslash. Names under the save folder,
// given absolute or with a backslash, are accepted. ".." steps that leave the folders are refused,
// even when the first step ("data") goes inside, and so are absolute names elsewhere and the empty
// name.
TEST_F(FavouritesTest, PathsOutsideTheProgramAndSaveFoldersAreRefused) {
  std::string out;
  EXPECT_TRUE(adv::AdvFavouritesPath("fav.txt", &out));
  EXPECT_EQ(out, root_.string() + "\\fav.txt");
  EXPECT_TRUE(adv::AdvFavouritesPath((Save() + "/fav.txt").c_str(), &out));
  EXPECT_TRUE(adv::AdvFavouritesPath("save\\fav.txt", &out));
  EXPECT_FALSE(adv::AdvFavouritesPath("..\\fav.txt", &out));
  EXPECT_FALSE(adv::AdvFavouritesPath("data/../../fav.txt", &out));
  EXPECT_FALSE(adv::AdvFavouritesPath("/tmp/fav.txt", &out));
  EXPECT_FALSE(adv::AdvFavouritesPath("", &out));

  testing_support::DebugOutputCapture capture;
  SetPath("../outside.txt");
  Load("favsave() -> r1\nfavload() -> r2");
  Run();
  // favsave reports 0 and logs an error naming the path as given. favload returns -1 but logs no
  // error, because favload uses its error line only for a file without records.
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Reg(2), -1);
  EXPECT_NE(capture.text().find("favsave error [../outside.txt]"), std::string::npos) << capture.text();
  EXPECT_EQ(capture.text().find("favload error"), std::string::npos) << "only a file without records is an error";
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root_.string()).parent_path() / "outside.txt"));
}

// A folder inside the game linked elsewhere leads elsewhere: the favourites
// file behind it is neither written nor read.
TEST_F(FavouritesTest, PathsThroughALinkedFolderAreRefused) {
  testing_support::TempFolder outside("favourites_outside");
  testing_support::ScopedEnvironment tmpdir("TMPDIR", (root_ / "tmp").string());
  // "save/linked" looks like a folder inside the game but leads to the temporary folder outside
  // it.
  std::filesystem::create_directory_symlink(outside.path(), root_ / "save" / "linked");
  WriteFile(outside / "fav.txt", std::string("000001,0,\"n\",\"v\",\"t\"\r\n"));
  SetPath("save\\linked\\fav.txt");
  Load("favsave() -> r1\nfavload() -> r2");
  Run();
  // Both commands refuse, and the file behind the link keeps its original bytes.
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Reg(2), -1);
  const std::vector<uint8_t> kept = ReadFile(outside / "fav.txt");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "000001,0,\"n\",\"v\",\"t\"\r\n");
}

// Names whose double-byte characters end in 0x5C ("表", "ソ", "十" and "能"
// among them): the byte belongs to its character, so the favourites are
// written under that name and read back from it.
TEST_F(FavouritesTest, NamesWithBackslashTrailBytesSaveAndLoad) {
  const struct {
    const char* scriptName;  // as the script writes it
    const char* fileName;    // where it lands, below the game folder
  } cases[] = {
      {"save\\\\ボイス表.txt", "save/ボイス表.txt"},
      {"ソ十能.txt", "ソ十能.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    // Saves one record, points favinit at the same name again, and reloads. favget(r4, 2, 0) then
    // reads the name back into string register 0.
    Load(std::string("favinit(\"") + c.scriptName + R"(")
      favsetmax(10)
      favadd("Hello", "VO01", "Ann", 3) -> r1
      favsave() -> r2
      favinit(")" + c.scriptName + R"(")
      favload() -> r3
      string(0) -> r4
      favget(r4, 2, 0) -> r5
    )");
    Run();
    EXPECT_EQ(Reg(2), 1);
    EXPECT_EQ(FileText(c.fileName), "000003,0,\"Ann\",\"VO01\",\"Hello\"\r\n");
    EXPECT_EQ(Reg(3), 1);
    EXPECT_STREQ(ctx_->strings.registers[0], "Ann");
  }
}

// A lead byte before a backslash makes one character with it (or one unknown
// character), never a separator and a ".." step after it: through a link
// that the lone lead byte would name, favsave wrote outside the game and
// favload read from there. A lead byte before "/" stands alone, and the ".."
// after it is refused.
TEST_F(FavouritesTest, ALeadByteBeforeABackslashTakesNoStepUp) {
  testing_support::TempFolder outside("favourites_outside");
  testing_support::ScopedEnvironment tmpdir("TMPDIR", (root_ / "tmp").string());
  std::filesystem::create_directories(outside / "deep");
  // The name a lone lead byte gets on the file system: U+FFFD.
  std::filesystem::create_directory_symlink(outside / "deep", root_ / "\xEF\xBF\xBD");
  const std::string kept = "000001,0,\"out\",\"v\",\"t\"\r\n";
  WriteFile(outside / "x.txt", kept);
  // The script's \x escapes put a lead byte in front of a backslash in the first two names and in
  // front of "/" in the third, each followed by ".." and x.txt.
  const char* const names[] = {"\\x83\\\\..\\\\x.txt", "\\x85\\\\..\\\\x.txt", "\\x83/..\\\\x.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Load(std::string("favinit(\"") + name + R"(")
      favsetmax(10)
      favadd("in", "v", "n", 1) -> r1
      favsave() -> r2
      favload() -> r3
    )");
    Run();
    // The add still works, but saving and loading are refused. The outside file keeps its bytes,
    // and nothing is written into the game folder either.
    EXPECT_EQ(Reg(1), 1);
    EXPECT_EQ(Reg(2), 0);
    EXPECT_EQ(Reg(3), -1);
    EXPECT_EQ(testing_support::ReadText(outside / "x.txt"), kept);
    EXPECT_FALSE(std::filesystem::exists(root_ / "x.txt"));
  }
}

// An absolute voice name whose ".mix" list is found under another letter
// case: the file layer opens "PROBE.MIX", a link beside the regular
// "probe.mix" that leads outside the game. What is opened is what is judged:
// the outside list is not read, and the error log names the link.
TEST_F(FavouritesTest, AMixListOpenedUnderAnotherCaseIsJudgedWhereItLies) {
  testing_support::TempFolder outside("favourites_mix_outside");
  testing_support::ScopedEnvironment tmpdir("TMPDIR", (root_ / "tmp").string());
  // Each .mix list is made of 32-byte name slots padded with NULs. Here each holds one name, so
  // the two lists can be told apart if the outside one were read.
  std::string inside(32, '\0'), far(32, '\0');
  std::memcpy(&inside[0], "in_part", 7);
  std::memcpy(&far[0], "out_part", 8);
  WriteFile(root_ / "data" / "probe.mix", inside);
  WriteFile(outside / "probe.mix", far);
  std::filesystem::create_symlink(outside / "probe.mix", root_ / "data" / "PROBE.MIX");
  // Registers the fixture's folders for the file layer. They are cleared right after Run so later
  // tests do not see them.
  adv::AdvGameFoldersApply();
  Store().capacity = 10;
  testing_support::DebugOutputCapture capture;
  const std::string voice = Data() + "/probe";
  Load(R"(favaddex("text", ")" + voice + R"(", "Ann", -1) -> r1)");
  Run();
  sys::setGameFolders({});
  // favaddex returns position 0, and the voice keeps only the name it was given, with no list
  // parts appended from either file.
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(std::string(Store().records[0].voice), voice);
  EXPECT_NE(capture.text().find("the link " + Data() + "/PROBE.MIX leads outside the game's folders"),
            std::string::npos)
      << capture.text();
}

TEST_F(FavouritesTest, AddExStoresTheMixPartsUpperCased) {
  // Two 32-byte slots. The second holds a double-byte character followed by "z".
  std::string mix(64, '\0');
  std::memcpy(&mix[0], "vo01_a", 6);
  std::memcpy(&mix[32], "Vo01_b\x82\x61z", 9);
  WriteFile(root_ / "data" / "VO01.mix", mix);
  Store().capacity = 10;
  Load(R"(
    favaddex("text", "VO01", "Ann", -1) -> r1
    favaddex("text", "VO02", "Bob", -1) -> r2
  )");
  Run();
  EXPECT_EQ(Reg(1), 0);
  // The parts follow the voice name, each after a "|" and upper-cased. The bytes \x82\x61 come
  // through unchanged while the "z" after them becomes "Z", so the second byte is kept as part of
  // its character rather than treated as a letter.
  EXPECT_EQ(std::string(Store().records[0].voice), "VO01|VO01_A|VO01_B\x82\x61Z");
  // There is no VO02.mix, so the voice is stored as given.
  EXPECT_STREQ(Store().records[1].voice, "VO02");
}

// 266 bytes of 'q' with no NUL. Each 32-byte slot is read at most 32 bytes and upper-cased, and
// appending stops when the voice buffer is full, which leaves 127 characters.
TEST(MixList, AFullNameIsReadBoundedAndTheResultCut) {
  char voice[adv::FavouriteVoiceSize] = "V";
  std::vector<uint8_t> bytes(8 * 32 + 10, 'q');
  adv::AdvMixListAppend(voice, sizeof(voice), bytes.data(), bytes.size());
  // Eight 32-byte names (no NUL in them) would need 1 + 8 * 33 bytes.
  EXPECT_EQ(std::strlen(voice), 127u);
  EXPECT_EQ(std::string(voice, 34), "V|" + std::string(32, 'Q'));
  char shortVoice[16] = "V";
  // The name ends at the first NUL, so only "ab" is taken, and the "z" after the padding in this
  // short list is ignored.
  const uint8_t part[5] = {'a', 'b', 0, 0, 'z'};
  adv::AdvMixListAppend(shortVoice, sizeof(shortVoice), part, sizeof(part));
  EXPECT_STREQ(shortVoice, "V|AB");
}

}  // namespace
