/*
 * Checks the PGD delta decoder and the delta branch of the sprite loader. PgdDeltaTest feeds files
 * built by fixtures::MakeDelta to PgdReadHead and PgdDecodeOntoBase. It traces by hand how each
 * row's filter byte and the XOR with the base pixels give the expected words, and checks that
 * every broken file is refused with a log line and an untouched base. SpriteLoadDeltaTest starts
 * the file layer and the load buffer in SetUp and copies a delta to the buffer's start. It then
 * calls SpriteLoadDelta with no sprite, so only the layout left in the buffer's 64 MiB halves and
 * the refusals are looked at.
 */
#include "media/image/pgd_delta.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "core/memory.h"
#include "media/image/image_fixtures.h"
#include "support/capture.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

using fixtures::Bytes;
using Pixels = std::vector<uint32_t>;

// Holds the scratch that PgdDecodeOntoBase takes: unpacked_ of 65536 bytes and work_ of 65536
// bytes, reused by every case of a test.
class PgdDeltaTest : public ::testing::Test {
 protected:
  // Applies a delta file onto a base of width x height pixels.
  bool Apply(const Bytes& file, Pixels& base, int32_t width, int32_t height) {
    // The base view is {pixels, width, height, pitch}; the pitch equals the width here, so rows
    // lie back to back in the vector.
    return tev::PgdDecodeOntoBase(file, {base.data(), width, height, width}, unpacked_, work_);
  }
  Bytes unpacked_ = Bytes(1 << 16);
  std::vector<uint32_t> workWords_ = std::vector<uint32_t>(1 << 14);
  // The byte span is backed by 32-bit words, so its start is aligned as a uint32_t; 16384 words
  // give 65536 bytes.
  std::span<uint8_t> work_{reinterpret_cast<uint8_t*>(workWords_.data()), workWords_.size() * 4};
};

TEST_F(PgdDeltaTest, ReadsTheHead) {
  // A 2x1 rectangle at 24 bits per pixel needs one filter byte and 2 x 3 colour bytes, so the head
  // must report an unpacked size of 7.
  const Bytes file = fixtures::MakeDelta("PGD3", 5, 6, 2, 1, 24, "base.pgd", Bytes(1 + 6, 0));
  tev::PgdDeltaHead head;
  ASSERT_TRUE(tev::PgdReadHead(file, &head));
  EXPECT_EQ(head.x, 5);
  EXPECT_EQ(head.y, 6);
  EXPECT_EQ(head.width, 2);
  EXPECT_EQ(head.height, 1);
  EXPECT_EQ(head.bitsPerPixel, 24);
  EXPECT_STREQ(head.baseName, "base.pgd");
  EXPECT_EQ(head.unpackedSize, 7u);
}

TEST_F(PgdDeltaTest, Delta24XorsTheColourOfTheRectangleAndKeepsAlpha) {
  // A 2x2 rectangle at (1, 1) of a 4x3 base: row 0 raw, row 1 left-filtered.
  Bytes unpacked = {0, 1};
  fixtures::Append(unpacked, {0x01, 0x02, 0x03, 0x10, 0x20, 0x30, 0xFF, 0x00, 0x0F, 0x01, 0x01, 0x01});
  for (const char* magic : {"PGD2", "PGD3"}) {
    Pixels base(4 * 3, 0xA0112233);
    ASSERT_TRUE(Apply(fixtures::MakeDelta(magic, 1, 1, 2, 2, 24, "b", unpacked), base, 4, 3)) << magic;
    // Bytes go blue, green, red: pixel (1, 1) becomes red 0x11^0x03, green 0x22^0x02, blue
    // 0x33^0x01, giving 0xA0122032. In row 1 the second pixel is the left byte minus the stored
    // one (FF-01, 00-01, 0F-01 = FE, FF, 0E), which XORed with the base gives 0xA01FDDCD; alpha
    // stays 0xA0.
    const uint32_t o = 0xA0112233;
    EXPECT_EQ(base, (Pixels{o, o, o, o,                    //
                            o, 0xA0122032, 0xA0210223, o,  //
                            o, 0xA01E22CC, 0xA01FDDCD, o}))
        << magic;
  }
}

TEST_F(PgdDeltaTest, Delta24UpFilterReadsThePackedRowAbove) {
  // Row 0 is raw (5, 6, 7); row 1 uses filter 2, the byte above minus the stored one: 5-1, 6-2,
  // 7-3 = 4, 4, 4.
  const Bytes unpacked = {0, 2, 5, 6, 7, 1, 2, 3};
  Pixels base(2, 0xFF000000);
  ASSERT_TRUE(Apply(fixtures::MakeDelta("PGD3", 0, 0, 1, 2, 24, "b", unpacked), base, 1, 2));
  EXPECT_EQ(base, (Pixels{0xFF070605, 0xFF040404}));
}

TEST_F(PgdDeltaTest, Delta32XorsWholeWords) {
  struct Case {
    const char* name;
    Bytes unpacked;
    uint32_t expected;
  };
  // One filter byte, then blue, green, red and alpha. The 1x1 rectangle at (2, 1) of a 3-wide base
  // is word 5, and word 4 beside it must stay.
  const Case cases[] = {
      {"all zero bytes leave the base", {0, 0, 0, 0, 0}, 0x12345678},
      {"alpha is patched too", {0, 1, 2, 3, 0x80}, 0x12345678 ^ 0x80030201},
  };
  for (const Case& c : cases) {
    Pixels base(3 * 2, 0x12345678);
    ASSERT_TRUE(Apply(fixtures::MakeDelta("PGD3", 2, 1, 1, 1, 32, "b", c.unpacked), base, 3, 2)) << c.name;
    EXPECT_EQ(base[5], c.expected) << c.name;
    EXPECT_EQ(base[4], 0x12345678u) << c.name;
  }
}

TEST_F(PgdDeltaTest, RefusesBrokenDeltas) {
  // Two filter bytes and 2 x 2 x 3 colour bytes make the 14 bytes a valid 2x2 24-bit delta unpacks
  // to; the 13 of the size case fall short.
  const Bytes unpacked(2 + 2 * 2 * 3, 0);
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    const char* log;
  };
  const Case cases[] = {
      {"head cut short",
       [&] {
         Bytes f = fixtures::MakeDelta("PGD3", 0, 0, 2, 2, 24, "b", unpacked);
         f.resize(55);
         return f;
       },
       "too short for its head"},
      {"not a delta", [&] { return fixtures::MakeDelta("PGD4", 0, 0, 2, 2, 24, "b", unpacked); }, "not a PGD2"},
      {"base name without terminator",
       [&] { return fixtures::MakeDelta("PGD3", 0, 0, 2, 2, 24, std::string(34, 'x'), unpacked); }, "no terminator"},
      {"unpacked size too small for the rows",
       [&] { return fixtures::MakeDelta("PGD3", 0, 0, 2, 2, 24, "b", Bytes(13, 0)); }, "too small for 2x2"},
      {"unpacked size above 64 MiB",
       [&] {
         Bytes f = fixtures::MakeDelta("PGD3", 0, 0, 2, 2, 24, "b", unpacked);
         // Rewrites the 32-bit unpacked size at byte 48 of the head to one byte over 64 MiB.
         fixtures::PutU32(f, 48, (64u << 20) + 1);
         return f;
       },
       "above"},
      {"rectangle right of the base", [&] { return fixtures::MakeDelta("PGD3", 3, 0, 2, 2, 24, "b", unpacked); },
       "outside the base image"},
      {"rectangle below the base", [&] { return fixtures::MakeDelta("PGD3", 0, 2, 2, 2, 24, "b", unpacked); },
       "outside the base image"},
      {"stream cut short",
       [&] {
         Bytes f = fixtures::MakeDelta("PGD3", 0, 0, 2, 2, 24, "b", unpacked);
         f.pop_back();
         return f;
       },
       "stream ends"},
  };
  for (const Case& c : cases) {
    testing_support::DebugOutputCapture capture;
    // A 4x3 base, every pixel 7: a refused delta must leave each one as it was. The rectangle
    // cases fail because 3 + 2 passes the width 4 and 2 + 2 the height 3.
    Pixels base(4 * 3, 7);
    EXPECT_FALSE(Apply(c.make(), base, 4, 3)) << c.name;
    EXPECT_EQ(base, Pixels(12, 7)) << c.name;
    EXPECT_NE(capture.text().find(c.log), std::string::npos) << c.name << ": " << capture.text();
  }
}

TEST_F(PgdDeltaTest, RefusesAWorkAreaTooSmall) {
  const Bytes file = fixtures::MakeDelta("PGD3", 0, 0, 2, 2, 32, "b", Bytes(2 + 16, 0));
  Pixels base(4, 7);
  testing_support::DebugOutputCapture capture;
  // A 2x2 view with pitch 2 and only 15 bytes of work area; the call must fail and log it.
  EXPECT_FALSE(tev::PgdDecodeOntoBase(file, {base.data(), 2, 2, 2}, unpacked_, work_.first(15)));
  EXPECT_NE(capture.text().find("work area"), std::string::npos);
}

// The loading steps that stand before the sprite exists: the delta is
// unpacked into the second half of the load buffer and the base is read
// through the file layer into the first half, never over the delta.
class SpriteLoadDeltaTest : public EngineStateTest {
 protected:
  void SetUp() override {
    EngineStateTest::SetUp();
    // SpriteLoadDelta reads the base through the file layer rooted at the temp folder and works in
    // the load buffer, so both are started before any case.
    ASSERT_TRUE(engine_.StartFileLayer(folder_.string()));
    ASSERT_TRUE(engine_.StartLoadBuffer());
  }
  void Write(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(testing_support::WriteFile(folder_ / name, bytes));
  }
  // Puts the delta file into the load buffer, as the sprite loader does.
  uint32_t Load(const Bytes& delta) {
    // The delta sits at offset 0 of the buffer; the size returned is passed on as the file's
    // length.
    std::memcpy(tev::LoadBufferData(), delta.data(), delta.size());
    return uint32_t(delta.size());
  }
  testing_support::TempFolder folder_{"tev_delta"};
};

TEST_F(SpriteLoadDeltaTest, UnpacksTheDeltaAndReadsTheBaseIntoTheirHalves) {
  const Bytes base = fixtures::MakeTga(2, 2, 32, Bytes(16, 9));
  // Written under an upper-case name while the delta names base.tga; the base is still expected to
  // be read.
  Write("BASE.TGA", base);
  const Bytes unpacked = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const uint32_t size = Load(fixtures::MakeDelta("PGD3", 0, 0, 2, 1, 32, "base.tga", unpacked));
  // With no sprite the call returns nullptr after its loading steps. The buffer then shows what
  // they left: the base bytes from offset 0 and the unpacked rows from offset 64 MiB.
  EXPECT_EQ(tev::SpriteLoadDelta(nullptr, 0, size), nullptr);  // the sprite step is still to come
  const uint8_t* buffer = tev::LoadBufferData();
  EXPECT_EQ(Bytes(buffer, buffer + base.size()), base);
  EXPECT_EQ(Bytes(buffer + (64 << 20), buffer + (64 << 20) + unpacked.size()), unpacked);
}

TEST_F(SpriteLoadDeltaTest, RefusesBasesThatCannotServe) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* log;  // empty: nothing is logged
  };
  const Case cases[] = {
      {"missing base", [] {}, ""},
      {"base that is a delta itself",
       [&] { Write("base.tga", fixtures::MakeDelta("PGD2", 0, 0, 1, 1, 32, "x", Bytes(5, 0))); },
       "is a delta image itself"},
      {"base larger than the first half of the load buffer",
       [&] {
         Write("base.tga", Bytes(1, 0));
         // Grows the file to 64 MiB + 1 bytes without writing them, one byte past the first half
         // of the load buffer.
         fs::resize_file(folder_ / "base.tga", (64u << 20) + 1);  // sparse
       },
       "larger than"},
  };
  for (const Case& c : cases) {
    // Cleared before each case so a base written by an earlier case cannot serve the next; the
    // missing-base case then finds no file and must log nothing.
    fs::remove(folder_ / "base.tga");
    c.prepare();
    testing_support::DebugOutputCapture capture;
    const uint32_t size = Load(fixtures::MakeDelta("PGD3", 0, 0, 1, 1, 32, "base.tga", Bytes(5, 0)));
    EXPECT_EQ(tev::SpriteLoadDelta(nullptr, 0, size), nullptr) << c.name;
    if (*c.log)
      EXPECT_NE(capture.text().find(c.log), std::string::npos) << c.name << ": " << capture.text();
    else
      EXPECT_EQ(capture.text(), "") << c.name;
  }
}

TEST_F(SpriteLoadDeltaTest, RefusesADeltaFileReachingIntoTheUnpackHalf) {
  testing_support::DebugOutputCapture capture;
  // No delta is copied: a file length of 64 MiB + 1 alone is refused, as such a file would reach
  // into the half the delta unpacks into.
  EXPECT_EQ(tev::SpriteLoadDelta(nullptr, 0, (64u << 20) + 1), nullptr);
  EXPECT_NE(capture.text().find("do not fit the first half"), std::string::npos);
}

}  // namespace
