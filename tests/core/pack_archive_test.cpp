// Look-up in pack archives held in memory: the halving probe, names of 32
// bytes and more, the writer's name checks and damaged tables; the scan of
// every name for an extension.
#include "core/pack_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/pack_archive_format.h"
#include "pack_writer.h"
#include "sys/text_codec.h"

namespace {

using tev::PacLocation;

// An archive in memory that counts its reads.
struct MemoryArchive {
  // The whole archive image; reads counts every ReadAt call, so tests can bound how many reads a
  // look-up or scan makes.
  std::string bytes;
  int reads = 0;

  // The read callback handed to the archive code: context is this MemoryArchive, and it returns
  // the bytes copied, which is fewer at the end and 0 at or past it. For example, on a 10-byte
  // image, offset 8 with size 4 copies 2 bytes and returns 2.
  static int64_t ReadAt(void* context, uint64_t offset, void* buffer, size_t size) {
    auto* self = static_cast<MemoryArchive*>(context);
    ++self->reads;
    if (offset >= self->bytes.size()) return 0;
    size_t n = std::min<size_t>(size, self->bytes.size() - offset);
    std::memcpy(buffer, self->bytes.data() + offset, n);
    return static_cast<int64_t>(n);
  }
  // Asks the scan whether any stored name ends in .MPG or .WMV, reading through the same counting
  // callback.
  bool HoldsMovie() {
    tev::PacSource source{ReadAt, this, bytes.size()};
    return tev::PacArchiveHoldsExtension(source, {".MPG", ".WMV"});
  }
  // Upper-cases the asked name with PacUpperName first, so tests may pass lower case; with no
  // location given, a local one takes the result.
  bool Find(const std::string& name, PacLocation* found = nullptr) {
    PacLocation unused{};
    tev::PacSource source{ReadAt, this, bytes.size()};
    return tev::PacArchiveFind(source, tev::PacUpperName(name), found ? found : &unused);
  }
  // The stored file bytes that a found location points at, cut from the image by its offset and
  // size.
  std::string Data(const PacLocation& location) const { return bytes.substr(location.offset, location.size); }
};

// A writer failure fails the running test and shows its error text, but the archive is still
// returned.
MemoryArchive Build(const std::vector<tevpack::PackFile>& files) {
  MemoryArchive archive;
  std::string error;
  EXPECT_TRUE(tevpack::BuildPackArchive(files, &archive.bytes, &error)) << error;
  return archive;
}

// Writes value little-endian, so 0x20 becomes bytes 20 00 00 00; position plus 4 must lie inside
// bytes, since operator[] does no bounds check.
void PutU32(std::string* bytes, size_t position, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[position + i] = static_cast<char>(value >> (8 * i));
}

// The byte where entry number index starts; in the damage cases below an entry's size sits at +32
// and its offset at +36.
size_t EntryPosition(size_t index) { return tev::PacEntryTableOffset + index * sizeof(tev::PacEntry); }
// Buckets take 8 bytes each and are indexed by a name's first byte; the cases below patch a
// bucket's start at +0 and its entry count at +4.
size_t BucketPosition(unsigned char first) { return tev::PacBucketTableOffset + first * 8; }

// For bucket sizes 1 to 70, all K names share bucket K; J and L fill the neighbouring buckets, so
// a probe that strays past its range meets other names.
TEST(PackArchiveTest, HalvingProbeFindsEveryEntryOfEveryBucketSize) {
  for (int count = 1; count <= 70; ++count) {
    std::vector<tevpack::PackFile> files;
    for (int i = 0; i < count; ++i) {
      char name[16];
      // Only even numbers are stored (K000, K002, ...), so every odd number is a name that falls
      // between two entries.
      std::snprintf(name, sizeof(name), "K%03d", i * 2);
      // Each file's data is its own name, so Data shows which entry was found.
      files.push_back({name, name});
    }
    files.push_back({"J", "before"});
    files.push_back({"L", "after"});
    MemoryArchive archive = Build(files);
    // Every entry, every gap between entries and one name past the last.
    for (int i = 0; i <= count * 2; ++i) {
      char name[16];
      std::snprintf(name, sizeof(name), "k%03d", i);
      PacLocation found{};
      // With count 3, k000, k002 and k004 are found, while k001 and k003 (gaps) and k006 (past the
      // last) are not.
      bool expected = i % 2 == 0 && i < count * 2;
      ASSERT_EQ(archive.Find(name, &found), expected) << "bucket of " << count << ", " << name;
      if (expected) {
        EXPECT_EQ(archive.Data(found), tev::PacUpperName(name));
      }
    }
  }
}

// QUIZ.TXT is alone in bucket Q; quake.txt shares its first byte, so the miss costs one bucket
// read and one entry compare.
TEST(PackArchiveTest, OneEntryBucketMissesAfterOneProbe) {
  MemoryArchive archive = Build({{"QUIZ.TXT", "q"}, {"A.TXT", "a"}, {"Z.TXT", "z"}});
  archive.reads = 0;
  EXPECT_FALSE(archive.Find("quake.txt"));
  EXPECT_EQ(archive.reads, 2) << "one bucket read and one entry probe";
  EXPECT_FALSE(archive.Find("b.txt")) << "an empty bucket";
}

TEST(PackArchiveTest, NamesAreUpperCasedExceptAfterLeadBytes) {
  EXPECT_EQ(tev::PacUpperName("voice01.ogg"), "VOICE01.OGG");
  // 0x82 is a lead byte, so the 'a' after it stays; the 'b' after that pair is upper-cased.
  EXPECT_EQ(tev::PacUpperName("\x82" "a" "b"), "\x82" "aB") << "the byte after a lead byte is kept";
  // "表" is 0x95 0x5C in code page 932: its second byte is not a separator.
  std::string name = std::string(sys::cp932("表紙.png"));
  MemoryArchive archive = Build({{name, "cover"}});
  PacLocation found{};
  // Only the ASCII extension differs in case, and the look-up must still match the encoded name.
  ASSERT_TRUE(archive.Find(sys::cp932("表紙.PNG"), &found));
  EXPECT_EQ(archive.Data(found), "cover");
}

// An archive tool that cuts long names to the 32 bytes of an entry stores
// them without a zero; the game asks for such a file by its long name, and
// the look-up compares the first 32 bytes of the zero-padded name.
TEST(PackArchiveTest, NamesAreComparedOnTheirFirstThirtyTwoBytes) {
  const std::string stored = "BACKGROUND_EVENING_CLASSROOM_01_";  // "..._01_WIDE.PNG" cut to 32 bytes
  ASSERT_EQ(stored.size(), 32u);
  // All five names start with B, so the probe must tell the cut name, its 31-byte prefix and its
  // neighbours apart by their later bytes.
  MemoryArchive archive = Build({{"BACKGROUND.PNG", "short"},
                                 {stored, "cut"},
                                 {stored.substr(0, 31), "thirty-one"},
                                 {"BACKGROUND_Z.PNG", "after"},
                                 {"B", "first"}});
  struct Case {
    std::string name;
    const char* data;  // null: not found
  };
  const Case cases[] = {
      {stored, "cut"},                                      // fills all 32 bytes
      {stored + "WIDE.PNG", "cut"},                         // its long name
      {"background_evening_classroom_01_wide.png", "cut"},  // in any letter case
      {stored + std::string(300, 'X'), "cut"},              // however long
      {stored.substr(0, 31), "thirty-one"},                 // padded with one zero, another entry
      {stored.substr(0, 30), nullptr},                      // a shorter name is another name
      {stored.substr(0, 31) + "X", nullptr},                // differs in byte 32
      {stored.substr(0, 31) + "XWIDE.PNG", nullptr},
      {"BACKGROUND.PNG", "short"},
      {"B", "first"},
      {"", nullptr},
  };
  // Each case checks both whether the name is found and which entry's data comes back.
  for (const Case& c : cases) {
    PacLocation found{};
    ASSERT_EQ(archive.Find(c.name, &found), c.data != nullptr) << c.name;
    if (c.data) {
      EXPECT_EQ(archive.Data(found), c.data) << c.name;
    }
  }
}

TEST(PackArchiveTest, WriterRefusesNamesItCannotStore) {
  std::string error, bytes;
  // Thirty-two bytes is the longest name the writer accepts; the cases below go one byte past it
  // or break another rule.
  EXPECT_TRUE(tevpack::BuildPackArchive({{std::string(32, 'N'), "x"}}, &bytes, &error)) << error;
  struct Case {
    const char* what;
    std::vector<tevpack::PackFile> files;
    std::string named;  // the name the error gives
  };
  const Case cases[] = {
      {"longer than an entry holds", {{std::string(33, 'N'), "x"}}, std::string(33, 'N')},
      {"empty", {{"", "x"}}, ""},
      {"first byte 255", {{"\xFF" "ABC", "x"}}, "\xFF" "ABC"},
      {"equal when upper-cased", {{"a.txt", "1"}, {"A.TXT", "2"}}, "A.TXT"},
      {"two names of 32 bytes", {{std::string(32, 'q'), "1"}, {std::string(32, 'Q'), "2"}}, std::string(32, 'Q')},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(tevpack::BuildPackArchive(c.files, &bytes, &error)) << c.what;
    // The error must quote the refused name; for the pairs, that is the second file.
    EXPECT_NE(error.find("\"" + c.named + "\""), std::string::npos) << c.what << ": " << error;
  }
}

TEST(PackArchiveTest, DamagedTablesEndInNotFound) {
  // B.TXT and B2.TXT share bucket B; the undamaged archive is checked first, so each miss below
  // comes from its damage alone.
  const MemoryArchive good = Build({{"A.TXT", "alpha"}, {"B.TXT", "bravo"}, {"B2.TXT", "b2"}, {"C.TXT", "c"}});
  ASSERT_TRUE(MemoryArchive(good).Find("b.txt"));
  struct Case {
    const char* what;
    void (*damage)(std::string* bytes);
    const char* name;
  };
  const Case cases[] = {
      {"entry offset past the end", [](std::string* b) { PutU32(b, EntryPosition(1) + 36, 0x7FFFFFFF); }, "B.TXT"},
      {"entry size past the end",
       [](std::string* b) { PutU32(b, EntryPosition(1) + 32, static_cast<uint32_t>(b->size())); }, "B.TXT"},
      {"offset plus size past 4 GiB",
       [](std::string* b) {
         // 0xFFFFFFF0 plus 0x20 is 0x100000010, which wraps to 0x10 in 32 bits; the look-up must
         // still refuse the entry.
         PutU32(b, EntryPosition(1) + 36, 0xFFFFFFF0u);
         PutU32(b, EntryPosition(1) + 32, 0x20);
       },
       "B.TXT"},
      {"bucket far beyond the table", [](std::string* b) { PutU32(b, BucketPosition('B'), 0xFFFFFFF0u); }, "B.TXT"},
      {"archive cut inside the entry table", [](std::string* b) { b->resize(EntryPosition(2) + 10); }, "B2.TXT"},
      {"archive cut inside the bucket table", [](std::string* b) { b->resize(100); }, "B.TXT"},
      {"empty archive", [](std::string* b) { b->clear(); }, "A.TXT"},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy of the good archive.
    MemoryArchive damaged = good;
    c.damage(&damaged.bytes);
    EXPECT_FALSE(damaged.Find(c.name)) << c.what;
  }
}

TEST(PackArchiveTest, TheExtensionScanReadsEveryNameOnceAndNoFurther) {
  std::vector<tevpack::PackFile> many;
  // 600 picture names, IMAGE0.PNG to IMAGE599.PNG, none of them a movie.
  for (int i = 0; i < 600; ++i) many.push_back({"IMAGE" + std::to_string(i) + ".PNG", "x"});
  std::vector<tevpack::PackFile> withMovie = many;
  withMovie.push_back({"Z_LAST.MPG", "m"});
  std::vector<tevpack::PackFile> longName = many;
  // 32 bytes: stored without a zero after it.
  longName.push_back({std::string(28, 'L') + ".WMV", "m"});
  struct Case {
    const char* what;
    std::vector<tevpack::PackFile> files;
    bool holds;
  };
  const Case cases[] = {
      {"a movie as the last of many names", withMovie, true},
      {"a movie whose name fills its 32 bytes", longName, true},
      {"a movie in lower case", {{"opening.mpg", "m"}}, true},
      {"pictures only", many, false},
      {"an extension alone, or inside a name", {{"MPG", "m"}, {"A.MPG.PNG", "m"}, {".MPG", "m"}}, false},
  };
  for (const Case& c : cases) {
    MemoryArchive archive = Build(c.files);
    archive.reads = 0;
    EXPECT_EQ(archive.HoldsMovie(), c.holds) << c.what;
    // One read plus one for every 256 entries, rounded up; for 601 files that is 1 + (601 + 255) /
    // 256 = 4 reads.
    EXPECT_LE(archive.reads, 1 + (int(c.files.size()) + 255) / 256) << c.what << ": the table in blocks";
  }
  // A bucket that claims more entries than the archive holds is read only as
  // far as the archive goes.
  MemoryArchive damaged = Build(withMovie);
  // Bucket Z's count is set far past the number of entries the image holds.
  PutU32(&damaged.bytes, BucketPosition('Z') + 4, 0xFFFFFFF0u);
  damaged.reads = 0;
  EXPECT_TRUE(damaged.HoldsMovie());
  // The bound comes from the image size counted in entries, not from the claimed count.
  EXPECT_LE(damaged.reads, 2 + int(damaged.bytes.size() / sizeof(tev::PacEntry) / 256));
  MemoryArchive cut = Build(withMovie);
  // Cut to 100 bytes, inside the bucket table, so no name can be read.
  cut.bytes.resize(100);
  EXPECT_FALSE(cut.HoldsMovie());
}

TEST(PackArchiveTest, HugeBucketCountStaysBounded) {
  MemoryArchive archive = Build({{"A.TXT", "alpha"}, {"B.TXT", "bravo"}});
  // A count of 0xFFFFFFFF; whether or not the name is found, the probe must end, and any hit must
  // return the right data.
  PutU32(&archive.bytes, BucketPosition('B') + 4, 0xFFFFFFFFu);
  archive.reads = 0;
  PacLocation found{};
  if (archive.Find("B.TXT", &found)) {
    EXPECT_EQ(archive.Data(found), "bravo");
  }
  // Halving a range of 2^32 takes about 32 steps, which leaves room under 40 for the bucket read.
  EXPECT_LE(archive.reads, 40) << "the probe halves its range every step";
}

}  // namespace
