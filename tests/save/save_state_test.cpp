// The snapshot layout, the word run-length code, restoring damaged
// snapshots, and save files that are refused or fail while being written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TEV.h"
#include "save/save_files.h"
#include "save/snapshot.h"
#include "script/save_buffer.h"
#include "script/save_points.h"
#include "save_fixture.h"
#include "support/capture.h"
#include "sys/file.h"

namespace {

using testing_support::DebugOutputCapture;
using Bytes = std::vector<uint8_t>;

// Copies the words into bytes in the host's byte order, the form the packer reads and the unpacker
// writes back.
Bytes WordsToBytes(const std::vector<uint32_t>& words) {
  Bytes bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// Appends one word least significant byte first, the way the expected packed streams below spell
// out their words.
void Append(Bytes& out, uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(word >> shift));
}

// One packing case: the words to pack and the exact bytes they must pack to, so the format is
// checked byte by byte and not only by a round trip.
struct PackCase {
  const char* name;
  std::vector<uint32_t> words;
  Bytes packed;
};

// Each expected stream is made of groups: a flag byte, then up to eight items. If bit k of the
// flag is set, item k is a run (a word, then a count byte holding the run length minus one); if it
// is clear, item k is one plain word with no count. In the thousand case the flag is 0x0F and the
// four runs are 256, 256, 256 and 232 words (counts 255, 255, 255, 231), which add up to 1000.
std::vector<PackCase> PackCases() {
  const uint32_t w = 0xDEADBEEF, a = 0x11111111, b = 0x22222222;
  PackCase thousand{"1000 equal words", std::vector<uint32_t>(1000, w), {0x0F}};
  for (int count : {255, 255, 255, 231}) {
    Append(thousand.packed, w);
    thousand.packed.push_back(static_cast<uint8_t>(count));
  }
  // A is a lone word and B twice is a run with count 1, so only bit 1 is set and the flag is 0x02.
  PackCase abb{"A, B, B", {a, b, b}, {0x02}};
  Append(abb.packed, a);
  Append(abb.packed, b);
  abb.packed.push_back(1);
  // Nine different words need a second group; the last word has no count.
  PackCase nine{"nine different words", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0x00}};
  for (uint32_t n = 1; n <= 8; ++n) Append(nine.packed, n);
  // The second group's flag; 9 follows as its only item.
  nine.packed.push_back(0x00);
  Append(nine.packed, 9);
  // 257 equal words: one item of 256, then the one left over.
  PackCase run257{"257 equal words", std::vector<uint32_t>(257, 7), {0x01}};
  Append(run257.packed, 7);
  // A run holds at most 256 words (count 255), so the 257th word starts a new item. Being alone it
  // is a plain word, bit 1 stays clear and the flag is 0x01.
  run257.packed.push_back(255);
  Append(run257.packed, 7);
  return {thousand, abb, nine, run257};
}

// For each case, packs into a buffer twice the input's size plus 16, so room never limits the
// result, and compares the bytes with the expected stream. It then unpacks the expected stream and
// checks that it returns exactly the source's byte count and bytes.
TEST(WordRunLength, PacksAndUnpacksTheCases) {
  for (const PackCase& c : PackCases()) {
    const Bytes source = WordsToBytes(c.words);
    Bytes packed(source.size() * 2 + 16);
    const size_t length = adv::AdvWordPack(source.data(), source.size(), packed.data(), packed.size());
    packed.resize(length);
    EXPECT_EQ(packed, c.packed) << c.name;
    // The output is 64 bytes larger than needed: the unpacker must report the bytes it wrote, not
    // the room it was given.
    Bytes unpacked(source.size() + 64);
    ASSERT_EQ(adv::AdvWordUnpack(c.packed.data(), c.packed.size(), unpacked.data(), unpacked.size()), source.size())
        << c.name;
    unpacked.resize(source.size());
    EXPECT_EQ(unpacked, source) << c.name;
  }
}

// Words that never repeat grow by a flag byte per eight: the state buffer's
// worth of them does not fit a buffer of the same size, and the packer says
// so instead of writing past it.
TEST(WordRunLength, NeverWritesPastItsBuffer) {
  // Multiplying the index by an odd constant is one-to-one modulo 2^32, so no two words are equal
  // and no runs form, which is the largest packed size.
  const size_t words = adv::SaveBufferSize / 4;
  std::vector<uint32_t> distinct(words);
  for (size_t n = 0; n < words; ++n) distinct[n] = static_cast<uint32_t>(n * 2654435761u);
  const Bytes source = WordsToBytes(distinct);
  const size_t capacity = source.size();
  // Only capacity bytes are passed to the packer. The 64 bytes after them hold 0xA5 and must come
  // back untouched, and a return of 0 means the output did not fit.
  Bytes out(capacity + 64, 0xA5);
  EXPECT_EQ(adv::AdvWordPack(source.data(), source.size(), out.data(), capacity), 0u);
  for (size_t n = capacity; n < out.size(); ++n) ASSERT_EQ(out[n], 0xA5) << "byte " << n - capacity << " past the end";
  // With its growth allowed for, it fits and comes back whole.
  Bytes roomy(capacity + capacity / 32 + 8);
  const size_t packed = adv::AdvWordPack(source.data(), source.size(), roomy.data(), roomy.size());
  ASSERT_NE(packed, 0u);
  Bytes back(capacity);
  EXPECT_EQ(adv::AdvWordUnpack(roomy.data(), packed, back.data(), back.size()), capacity);
  EXPECT_EQ(back, source);
}

TEST(WordRunLength, UnpackingRefusesWhatWouldNotFitOrIsCutShort) {
  // Flag 0x01 makes item 0 a run of the word 5. Count 255 means 256 words, 1024 bytes, four more
  // than the 1020-byte output holds.
  Bytes packed{0x01};
  Append(packed, 5);
  packed.push_back(255);  // 256 words = 1024 bytes
  Bytes out(1020);
  EXPECT_EQ(adv::AdvWordUnpack(packed.data(), packed.size(), out.data(), out.size()), 0u);
  packed.pop_back();  // the count byte the flag promises is missing
  Bytes roomy(2048);
  EXPECT_EQ(adv::AdvWordUnpack(packed.data(), packed.size(), roomy.data(), roomy.size()), 0u);
  const Bytes cut{0x00, 1, 2};  // half a word
  EXPECT_EQ(adv::AdvWordUnpack(cut.data(), cut.size(), roomy.data(), roomy.size()), 0u);
}

// ---- Snapshots ----

using SnapshotTest = SaveTest;

// Takes a snapshot with known values and reads the state buffer at fixed offsets: the title at 4,
// the save text from 8, the save point's pc 0x1234 at 4108, 40 at 4112, and the thumbnail's width,
// height and byte count t at 4116 to 4124. The thumbnail pixels start at 4132, and UserMemory
// follows at 4132 + t.
TEST_F(SnapshotTest, HeaderAndUserMemoryLieWhereTheFileFormatSays) {
  adv::SaveState& state = ctx_->saveState;
  state.title = 0x10000003;
  std::snprintf(state.saveText, sizeof(state.saveText), "a save text");
  state.mosaicFlag = 1;
  state.loadAfterLabel = 40;
  ctx_->userMemory[0] = 0x01020304;
  ctx_->userMemory[1023] = 77;
  adv::AdvSavePointAt(0x1234);
  ASSERT_EQ(state.snapshotValid, 1);
  const uint8_t* b = state.stateBuffer;
  auto word = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
  };
  const int32_t t = state.thumbnailBytes;
  // 1280 / 10 = 128 and 720 / 10 = 72, at four bytes a pixel: 36864 bytes.
  EXPECT_EQ(t, 128 * 72 * 4);  // a tenth of 1280 x 720
  EXPECT_EQ(word(0), 0);
  EXPECT_EQ(word(4), 0x10000003);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 8), "a save text");
  EXPECT_EQ(word(4104), 1);
  EXPECT_EQ(word(4108), 0x1234);
  EXPECT_EQ(word(4112), 40);
  EXPECT_EQ(word(4116), 128);
  EXPECT_EQ(word(4120), 72);
  EXPECT_EQ(word(4124), t);
  EXPECT_EQ(word(4128), 1);
  // UserMemory[0] lies right after the thumbnail, and [1023] lies 4092 bytes further on.
  EXPECT_EQ(word(4132 + t), 0x01020304);
  EXPECT_EQ(word(4132 + t + 4 * 1023), 77);
}

// Fills most of the interpreter state, takes a snapshot at 0x40, resets, restores and checks that
// each value comes back.
TEST_F(SnapshotTest, RestoreBringsBackTheInterpreterState) {
  ctx_->userMemory[5] = 4242;
  std::snprintf(ctx_->strings.registers[3], adv::StringRegisterSize, "kept text");
  ctx_->strings.ringPosition = 9;
  ctx_->valueStack[0] = 77;
  ctx_->valueStack[1] = 78;
  ctx_->valueStackIndex = 2;
  ctx_->memoryStack.count = 1;
  ctx_->memoryStack.levels[0][3] = 33;
  ctx_->locals[10] = 10;
  ctx_->localsTop = 11;
  ctx_->frameBase = 4;
  ctx_->layerPriorityValue = 300;
  ctx_->scriptThread = {1, 1, 0, 64, 2};
  ctx_->systemMemory[509] = 12;
  ctx_->systemMemory[511] = 13;
  // Return entries, newest first on the list.
  adv::AdvReturnPush(ctx_, adv::ListReturn, 100, adv::ReturnPlain);
  adv::AdvReturnPush(ctx_, adv::ListReturn, 200, adv::ReturnButton);
  adv::AdvSavePointAt(0x40);
  const adv::MemoryStack before = ctx_->memoryStack;

  adv::AdvScriptReset(ctx_);
  // The restore is told to read exactly what the save point wrote: loadedLength takes the write
  // position, and position goes back to 0 so reading starts at the first byte.
  ctx_->saveState.loadedLength = ctx_->saveState.position;
  ctx_->saveState.position = 0;
  DebugOutputCapture capture;
  ASSERT_EQ(adv::AdvSnapshotRestore(ctx_), 1) << capture.text();
  EXPECT_EQ(ctx_->code.pc, 0x40u);
  EXPECT_EQ(ctx_->userMemory[5], 4242);
  EXPECT_STREQ(ctx_->strings.registers[3], "kept text");
  EXPECT_EQ(ctx_->strings.ringPosition, 9u);
  EXPECT_EQ(ctx_->valueStackIndex, 2);
  EXPECT_EQ(ctx_->valueStack[1], 78);
  // The whole memory stack is compared byte for byte with its copy from before the snapshot.
  EXPECT_EQ(std::memcmp(&ctx_->memoryStack, &before, sizeof(before)), 0);
  EXPECT_EQ(ctx_->locals[10], 10);
  EXPECT_EQ(ctx_->localsTop, 11);
  EXPECT_EQ(ctx_->frameBase, 4);
  EXPECT_EQ(ctx_->layerPriorityValue, 300);
  EXPECT_EQ(ctx_->scriptThread.entryOffset, 64);
  // The history ids wait in their own words for the load command to decide.
  EXPECT_EQ(ctx_->loadedSystemMemory509, 12);
  EXPECT_EQ(ctx_->loadedSystemMemory511, 13);
  // Both entries come back, with the newest, 200, still at index 0.
  ASSERT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListReturn), 2);
  const auto* newest = reinterpret_cast<const adv::DataEntry*>(TevListGetData(ctx_->returnList, adv::ListReturn, 0));
  const auto* oldest = reinterpret_cast<const adv::DataEntry*>(TevListGetData(ctx_->returnList, adv::ListReturn, 1));
  EXPECT_EQ(newest->value, 200u);
  EXPECT_EQ(oldest->value, 100u);
  EXPECT_EQ(newest->kind, adv::ReturnPlain);  // kinds are not stored
}

// Damaged snapshots: each restore stops where its bytes end, logs "load
// error" and leaves the game to go on; nothing is read or written outside the
// buffers.
TEST_F(SnapshotTest, DamagedSnapshotsEndInLoadError) {
  // One return entry, so the snapshot ends in a return list that the cases can cut or damage.
  adv::AdvReturnPush(ctx_, adv::ListReturn, 100, adv::ReturnPlain);
  adv::AdvSavePointAt(0);
  adv::SaveState& state = ctx_->saveState;
  const int32_t length = state.position;
  const Bytes good(state.stateBuffer, state.stateBuffer + length);
  const int32_t t = state.thumbnailBytes;
  struct Case {
    const char* name;
    int32_t loaded;
    size_t patchAt;
    int32_t patch;
  };
  // Each case either reports a different byte count than the snapshot holds (loaded) or overwrites
  // one word at patchAt. patchAt 0 means no patch, since no case needs the first word changed. By
  // the last case's patch the return count lies 8 bytes before the end, and 0x3FFFFFFF entries far
  // exceed the bytes after it.
  const Case cases[] = {
      {"cut inside the header", 100, 0, 0},
      {"cut inside UserMemory", 4132 + t + 2000, 0, 0},
      {"cut before the return list ends", length - 2, 0, 0},
      {"one byte too many", length + 1, 0, 0},
      {"thumbnail bytes not width x height x 4", length, 4124, t + 4},
      {"thumbnail larger than the file", length, 4116, 100000},
      {"negative thumbnail size", length, 4120, -72},
      {"return count beyond the bytes left", length, static_cast<size_t>(length - 8), 0x3FFFFFFF},
  };
  for (const Case& c : cases) {
    // Every case starts from the good bytes, so one case's patch never carries into the next.
    std::memcpy(state.stateBuffer, good.data(), good.size());
    if (c.patchAt) std::memcpy(state.stateBuffer + c.patchAt, &c.patch, 4);
    adv::AdvScriptReset(ctx_);
    state.position = 0;
    state.loadedLength = c.loaded;
    DebugOutputCapture capture;
    EXPECT_EQ(adv::AdvSnapshotRestore(ctx_), 0) << c.name;
    EXPECT_NE(capture.text().find("load error"), std::string::npos) << c.name;
    // The good snapshot holds a single return entry; a restore that stops part way may leave no
    // more than that.
    EXPECT_LE(TevListGetDataCount(ctx_->returnList, adv::ListReturn), 1) << c.name;
  }
}

// Packs the snapshot into the previous slot, wipes the buffer and expands it again: both the bytes
// and loadedLength must match what was taken.
TEST_F(SnapshotTest, PreviousSnapshotComesBackWhole) {
  ctx_->userMemory[7] = 7;
  adv::AdvSavePointAt(0x20);
  adv::SaveState& state = ctx_->saveState;
  const Bytes taken(state.stateBuffer, state.stateBuffer + state.position);
  adv::AdvSnapshotCompress(&state);
  ASSERT_EQ(state.previousRawLength, static_cast<int32_t>(taken.size()));
  // Mostly zero-filled arrays: the packed form is far smaller.
  EXPECT_LT(state.previousPackedLength, state.previousRawLength / 8);
  // The 0xCC wipe means that matching bytes can only come from the expand writing each of them.
  std::memset(state.stateBuffer, 0xCC, taken.size());
  ASSERT_EQ(adv::AdvSnapshotExpand(&state), 1);
  EXPECT_EQ(Bytes(state.stateBuffer, state.stateBuffer + taken.size()), taken);
  EXPECT_EQ(state.loadedLength, static_cast<int32_t>(taken.size()));
}

// ---- Save files ----

using SaveFileTest = SaveTest;

// Writes a good file, then makes a second save whose atomic write fails after 5000 bytes. The call
// must return 0 and log the path. The old file must stay byte for byte the same, no other file may
// be left in the folder, and the old file must still read and restore to 111.
TEST_F(SaveFileTest, WriteFailingMidwayKeepsTheOldFileLoadable) {
  ctx_->userMemory[1] = 111;
  adv::AdvSavePointAt(0);
  const std::string path = (folder_ / "save000.dat").string();
  ASSERT_EQ(adv::AdvSaveFileWrite(path.c_str()), 1);
  const Bytes old = Bytes(testing_support::ReadFile(path));

  ctx_->userMemory[1] = 222;
  adv::AdvSavePointAt(0);
  sys::failNextAtomicWrite(5000);  // the disk fills after 5000 bytes
  DebugOutputCapture capture;
  EXPECT_EQ(adv::AdvSaveFileWrite(path.c_str()), 0);
  EXPECT_NE(capture.text().find("save error [" + path + "]"), std::string::npos) << capture.text();
  EXPECT_EQ(testing_support::ReadFile(path), old);
  // Any name other than save000.dat here is a file that the failed write left behind.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    EXPECT_EQ(entry.path().filename(), "save000.dat") << "left behind: " << entry.path();

  adv::AdvScriptReset(ctx_);
  ASSERT_EQ(adv::AdvSaveFileRead(path.c_str()), 1);
  ASSERT_EQ(adv::AdvSnapshotRestore(ctx_), 1);
  EXPECT_EQ(ctx_->userMemory[1], 111);
}

// A good snapshot is kept in the buffer. Each bad file must be refused with its path in the log
// and leave both the buffer's bytes and its position as they were.
TEST_F(SaveFileTest, UnreadableFilesAreRefusedWithTheStateBufferUntouched) {
  adv::AdvSavePointAt(0);
  adv::SaveState& state = ctx_->saveState;
  const Bytes snapshot(state.stateBuffer, state.stateBuffer + state.position);
  const int32_t position = state.position;
  // The first 4132 bytes end just before the thumbnail's pixels.
  Bytes header(snapshot.begin(), snapshot.begin() + 4132);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes badThumbnail = snapshot;
  // Flipping bit 2 of the byte count's low byte changes the count by 4, so it no longer equals
  // width x height x 4.
  badThumbnail[4124] ^= 4;
  const Case cases[] = {
      {"empty", {}},
      {"shorter than the header", Bytes(snapshot.begin(), snapshot.begin() + 4000)},
      {"header without its thumbnail", header},
      {"thumbnail size that does not add up", badThumbnail},
      {"larger than the state buffer", Bytes(adv::SaveBufferSize + 1, 0)},
  };
  for (const Case& c : cases) {
    const auto path = folder_ / "bad.dat";
    ASSERT_TRUE(testing_support::WriteFile(path, c.bytes));
    DebugOutputCapture capture;
    EXPECT_EQ(adv::AdvSaveFileRead(path.c_str()), 0) << c.name;
    EXPECT_NE(capture.text().find("load error [" + path.string() + "]"), std::string::npos) << c.name;
    EXPECT_EQ(Bytes(state.stateBuffer, state.stateBuffer + snapshot.size()), snapshot) << c.name;
    EXPECT_EQ(state.position, position) << c.name;
  }
  DebugOutputCapture capture;
  // A file that does not exist is refused and logged the same way.
  EXPECT_EQ(adv::AdvSaveFileRead((folder_ / "missing.dat").c_str()), 0);
  EXPECT_NE(capture.text().find("load error"), std::string::npos);
}

// The save file takes the current thumbnail pixels over the snapshot's thumbnail block only when
// both have the same byte count.
TEST_F(SaveFileTest, CurrentThumbnailIsPatchedInOnlyWhenItsSizeMatches) {
  adv::SaveState& state = ctx_->saveState;
  adv::AdvSavePointAt(0);
  const int32_t t = state.thumbnailBytes;
  std::memset(state.thumbnailPixels, 0x5A, static_cast<size_t>(t));
  const auto same = folder_ / "same.dat";
  ASSERT_EQ(adv::AdvSaveFileWrite(same.c_str()), 1);
  // The last byte of the block, at 4132 + t - 1, holds the current pixels.
  EXPECT_EQ(testing_support::ReadFile(same)[4132 + t - 1], 0x5A);

  // A thumbnail of another size after the snapshot does not overwrite its blocks.
  ASSERT_TRUE(adv::AdvThumbnailResize(&state, 200, 100));
  // 200 x 100 x 4 = 80000 bytes, which is not t, so the block keeps its 0x5A pixels and
  // UserMemory[0] after it keeps the 0 it had.
  std::memset(state.thumbnailPixels, 0x77, static_cast<size_t>(state.thumbnailBytes));
  const auto other = folder_ / "other.dat";
  ASSERT_EQ(adv::AdvSaveFileWrite(other.c_str()), 1);
  const Bytes written = testing_support::ReadFile(other);
  EXPECT_EQ(written[4132], 0x5A);
  EXPECT_EQ(Word(written, 4132 + t), 0) << "UserMemory[0] kept";
}

// 0 and -1 are not positive, and 0x10000 x 0x10000 x 4 is 2^34, beyond 32 bits. After each refusal
// the pixel buffer and the 128 x 72 size set up from the 1280 x 720 game must stay as they were.
TEST_F(SaveFileTest, ThumbnailSizesThatAreNotPositiveOrOverflowAreRefused) {
  adv::SaveState& state = ctx_->saveState;
  const uint32_t* pixels = state.thumbnailPixels;
  for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {0x10000, 0x10000}, {1000, 1000}}) {
    EXPECT_FALSE(adv::AdvThumbnailResize(&state, w, h)) << w << " x " << h;
    EXPECT_EQ(state.thumbnailPixels, pixels);
    EXPECT_EQ(state.thumbnailWidth, 128);
    EXPECT_EQ(state.thumbnailBytes, 128 * 72 * 4);
  }
}

}  // namespace

namespace {

// Snapshots as saves write them, read back whole and giving their parts to
// the slot readers; with TEV_FUZZ_SEED_DIR set they become the seeds of the
// save-file and save-slot fuzz targets.
TEST_F(SnapshotTest, SnapshotsReadBackWholeAndSeedTheFuzzTarget) {
  adv::SaveState& state = ctx_->saveState;
  // 4 x 2 makes a 32-byte thumbnail, so the seeds stay small.
  ASSERT_TRUE(adv::AdvThumbnailResize(&state, 4, 2));  // small seeds
  std::vector<Bytes> seeds;
  adv::AdvSavePointAt(0);
  // The first seed is a snapshot of the fresh state.
  seeds.emplace_back(state.stateBuffer, state.stateBuffer + state.position);
  ctx_->userMemory[3] = 3;
  std::snprintf(ctx_->strings.registers[0], adv::StringRegisterSize, "register");
  ctx_->valueStack[0] = 1;
  ctx_->valueStackIndex = 1;
  for (uint32_t n = 1; n <= 3; ++n) adv::AdvReturnPush(ctx_, adv::ListReturn, 16 * n, adv::ReturnPlain);
  // The second seed is taken after user memory, a string register, the value stack and three
  // return entries have been set.
  adv::AdvSavePointAt(0x18);
  seeds.emplace_back(state.stateBuffer, state.stateBuffer + state.position);
  // Each seed must load as an image, restore, and split into parts that give the 4 x 2 thumbnail
  // and UserMemory. The word at byte 12 is UserMemory[3]: 0 in the first seed and 3 in the second.
  for (size_t n = 0; n < seeds.size(); ++n) {
    adv::AdvScriptReset(ctx_);
    ASSERT_EQ(adv::AdvSaveImageLoad(ctx_, seeds[n].data(), seeds[n].size()), 1) << n;
    ASSERT_EQ(adv::AdvSnapshotRestore(ctx_), 1) << n;
    adv::SaveImageParts parts{};
    ASSERT_TRUE(adv::AdvSaveImageParts(seeds[n].data(), seeds[n].size(), &parts)) << n;
    EXPECT_EQ(parts.thumbnailWidth, 4);
    EXPECT_EQ(parts.thumbnailHeight, 2);
    EXPECT_EQ(Word(Bytes(parts.userMemory, parts.userMemory + 16), 12), n == 0 ? 0 : 3) << n;
    EXPECT_TRUE(testing_support::WriteFuzzSeed("save", "save_file", "seed" + std::to_string(n), seeds[n]));
    EXPECT_TRUE(testing_support::WriteFuzzSeed("save", "save_slot", "seed" + std::to_string(n), seeds[n]));
  }
  // The last restore was the second seed's, so its UserMemory[3] and three return entries are what
  // remain.
  EXPECT_EQ(ctx_->userMemory[3], 3);
  EXPECT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListReturn), 3);
}

}  // namespace
