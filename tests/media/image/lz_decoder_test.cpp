/*
 * Checks GeLzDecompress on streams written item by item with LzWriter, on outputs smaller than the
 * stream produces, on cut streams and references outside the output, and against DecodeByteByByte,
 * a plain one-byte-at-a-time decoder, over random streams. The output size is the span passed in:
 * decoding must fill it exactly, write nothing past it and log a reason when it fails. A last test
 * unpacks what the greedy packer LzPack writes.
 */
#include "media/image/lz_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "media/image/image_fixtures.h"
#include "support/capture.h"

namespace {

using fixtures::Bytes;
using fixtures::LzWriter;

Bytes Repeat(uint8_t value, size_t count) { return Bytes(count, value); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) fixtures::Append(out, part);
  return out;
}

// One hand-made stream: write adds its items to an empty LzWriter, and expected is the whole
// output, whose length also sets the output size.
struct LzCase {
  const char* name;
  void (*write)(LzWriter&);
  Bytes expected;
};

TEST(LzDecoderTest, HandMadeStreams) {
  const LzCase cases[] = {
      {"empty literal run still takes a flag bit",
       [](LzWriter& w) {
         // An empty run still uses a flag bit and a zero count byte; the decoder must step over it
         // and read the later items.
         w.Literal({});
         w.Literal({1, 2, 3, 4});
         w.ShortReference(4, 4);
       },
       {1, 2, 3, 4, 1, 2, 3, 4}},
      {"short reference, distance 1 length 11, repeats the last byte",
       [](LzWriter& w) {
         w.Literal({7});
         // Distance 1 copies each new byte from the one just written, so 11 copies of 7 follow the
         // literal: 12 bytes.
         w.ShortReference(1, 11);
       },
       Repeat(7, 12)},
      {"short reference shorter distance than length repeats the last bytes",
       [](LzWriter& w) {
         w.Literal({'A', 'B', 'C'});
         w.ShortReference(3, 10);
       },
       {'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B', 'C', 'A'}},
      {"long reference with n = 2047 copies 2051 bytes",
       [](LzWriter& w) {
         w.Literal({1, 2, 3, 4, 5});
         // A long reference stores length minus 4 in 11 bits, so 2047 gives 2051; with the 5
         // literals that is 2056 bytes cycling 1 to 5.
         w.LongReference(5, 2051);
       },
       [] {
         Bytes out;
         for (int i = 0; i < 2056; ++i) out.push_back(uint8_t(i % 5 + 1));
         return out;
       }()},
      {"long reference with distance 1 is a byte-by-byte run",
       [](LzWriter& w) {
         w.Literal({9});
         w.LongReference(1, 20);
       },
       Repeat(9, 21)},
      {"long reference with distance 2 is a byte-by-byte run",
       [](LzWriter& w) {
         w.Literal({4, 5});
         w.LongReference(2, 13);
       },
       {4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4}},
      {"a reference 4095 bytes back",
       [](LzWriter& w) {
         w.Literal({0xAB, 0xCD, 0xEF, 0x12});
         // 4 + 16 x 255 + 11 = 4095 bytes are out before the reference, so distance 4095 lands on
         // the first literal.
         for (int i = 0; i < 16; ++i) w.Literal(Repeat(0, 255));
         w.Literal(Repeat(0, 11));
         w.ShortReference(4095, 4);
       },
       Concat({{0xAB, 0xCD, 0xEF, 0x12}, Repeat(0, 16 * 255 + 11), {0xAB, 0xCD, 0xEF, 0x12}})},
      {"items after the eighth read a second flag byte",
       [](LzWriter& w) {
         // Eight one-byte literals use every bit of the first flag byte, so the reference is read
         // under a new one.
         for (uint8_t i = 0; i < 8; ++i) w.Literal({i});
         w.ShortReference(8, 4);
       },
       {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3}},
      {"output complete in the middle of a flag byte: the rest is ignored",
       [](LzWriter& w) {
         w.Literal({1, 2});
         w.FillFlagsWithReferences();
       },
       {1, 2}},
  };
  for (const LzCase& c : cases) {
    LzWriter writer;
    c.write(writer);
    // Filled with 0xEE so that any byte the decoder leaves unwritten shows in the comparison.
    Bytes out(c.expected.size(), 0xEE);
    EXPECT_TRUE(tev::GeLzDecompress(out, writer.bytes())) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(LzDecoderTest, ItemsRunningPastTheUnpackedSizeAreCut) {
  struct Case {
    const char* name;
    void (*write)(LzWriter&);
    size_t size;
    Bytes expected;
  };
  const Case cases[] = {
      {"literal run",
       [](LzWriter& w) {
         w.Literal({1, 2, 3, 4, 5});
       },
       3,
       {1, 2, 3}},
      {"back reference",
       [](LzWriter& w) {
         w.Literal({1, 2});
         // 2 literals plus 2000 copied bytes, cut at 5, give 1 2 1 2 1.
         w.LongReference(2, 2000);
       },
       5,
       {1, 2, 1, 2, 1}},
  };
  for (const Case& c : cases) {
    LzWriter writer;
    c.write(writer);
    // 16 guard bytes follow the span given to the decoder and must keep their 0xEE.
    Bytes buffer(c.size + 16, 0xEE);
    EXPECT_TRUE(tev::GeLzDecompress(std::span(buffer).first(c.size), writer.bytes())) << c.name;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.size), c.expected) << c.name;
    EXPECT_EQ(Bytes(buffer.begin() + c.size, buffer.end()), Bytes(16, 0xEE)) << c.name << ": wrote past the end";
  }
}

TEST(LzDecoderTest, RefusesBrokenStreams) {
  struct Case {
    const char* name;
    Bytes stream;
    size_t size;
    const char* log;
  };
  LzWriter beforeStart;
  beforeStart.Literal({1, 2});
  // With only 2 bytes out, distance 3 reaches before the start.
  beforeStart.ShortReference(3, 4);
  LzWriter atPosition;
  atPosition.Literal({1});
  atPosition.ShortReference(0, 4);
  LzWriter shortStream;
  shortStream.Literal({1, 2, 3});
  // The raw streams follow the layout DecodeByteByByte reads: in 02 00 10 00, flag bit 0 is an
  // empty literal run and flag bit 1 a reference whose word 0x0010 has bit 3 clear, so it is long
  // and needs a third byte that is missing.
  const Case cases[] = {
      {"empty stream", {}, 4, "stream ends"},
      {"stream ends before the size", shortStream.bytes(), 10, "stream ends"},
      {"literal run longer than the rest", {0x00, 5, 1, 2}, 5, "stream ends"},
      {"reference word cut", {0x01, 0x18}, 4, "stream ends"},
      {"long reference third byte missing", {0x02, 0x00, 0x10, 0x00}, 8, "stream ends"},
      {"reference before the output start", beforeStart.bytes(), 8, "before output position 2"},
      {"reference to the position itself", atPosition.bytes(), 8, "back reference 0 bytes"},
  };
  for (const Case& c : cases) {
    testing_support::DebugOutputCapture capture;
    Bytes out(c.size);
    EXPECT_FALSE(tev::GeLzDecompress(out, c.stream)) << c.name;
    EXPECT_NE(capture.text().find(c.log), std::string::npos) << c.name << ": " << capture.text();
  }
}

// The stream decoded plainly, one byte at a time: the rule every faster way of
// copying must give. Stops where the stream ends or refers before the start.
Bytes DecodeByteByByte(const Bytes& stream, size_t size) {
  // Each flag byte governs the next eight items, lowest bit first: 0 is a literal run (count byte,
  // then the bytes), 1 a reference (16-bit little-endian word with the distance in its top 12
  // bits).
  Bytes out;
  size_t read = 0;
  while (out.size() < size && read < stream.size()) {
    const unsigned flags = stream[read++];
    for (int item = 0; item < 8 && out.size() < size; ++item) {
      if (!(flags >> item & 1)) {
        if (read >= stream.size()) return out;
        const size_t count = stream[read++];
        // A run is cut at the output size, but its bytes are still stepped over so that the read
        // position stays past the run.
        for (size_t i = 0; i < count && read < stream.size(); ++i, ++read)
          if (out.size() < size) out.push_back(stream[read]);
        continue;
      }
      if (read + 2 > stream.size()) return out;
      const unsigned word = stream[read] | stream[read + 1] << 8;
      read += 2;
      // Bit 3 set gives a short reference of length 4 to 11 from the low 3 bits; clear, a third
      // byte joins them as an 11-bit count, length 4 to 2051.
      size_t length = (word & 7) + 4;
      if (!(word & 8)) {
        if (read >= stream.size()) return out;
        length = ((size_t(word & 7) << 8) | stream[read++]) + 4;
      }
      const size_t distance = word >> 4;
      if (distance == 0 || distance > out.size()) return out;
      // Copying one byte at a time lets a distance shorter than the length repeat the latest
      // bytes, the rule faster copies must match.
      for (size_t i = 0; i < length && out.size() < size; ++i) out.push_back(out[out.size() - distance]);
    }
  }
  return out;
}

// Random streams of every kind of item: literal runs of 0 to 255 bytes,
// references of every short distance (1 to 40, where the period is repeated)
// and of far ones, short and long. Each is decoded into outputs of its whole
// size (the fixed-size copies away from the end, the exact ones near it) and
// of sizes that cut it, with guard bytes after the output.
TEST(LzDecoderTest, FastCopiesEqualTheByteByByteRule) {
  fixtures::Noise noise(5);
  for (int round = 0; round < 300; ++round) {
    LzWriter writer;
    size_t produced = 0;
    // Every third round asks for at most 300 bytes, the others for up to 20000.
    const size_t wanted = 1 + noise.Next() % (round % 3 == 0 ? 300 : 20000);
    while (produced < wanted) {
      const uint32_t pick = noise.Next() % 8;
      // The first item must be a literal, since a reference needs output behind it.
      if (produced == 0 || pick < 2) {
        // Pick 0 gives runs of 0 to 255 bytes, pick 1 runs under 24.
        const Bytes run = noise.BytesOf(pick == 0 ? noise.Next() % 256 : noise.Next() % 24);
        writer.Literal(run);
        produced += run.size();
        continue;
      }
      // A distance can reach neither before the start nor beyond 4095, the largest 12 bits hold.
      const size_t farthest = std::min<size_t>(produced, 4095);
      const size_t distance =
          pick < 6 ? 1 + noise.Next() % std::min<size_t>(farthest, 40) : 1 + noise.Next() % farthest;
      // Odd picks write short references of 4 to 11 bytes, even ones long references, a quarter of
      // them up to 2051 bytes and the rest up to 83.
      if (pick % 2) {
        const uint32_t length = 4 + noise.Next() % 8;
        writer.ShortReference(uint32_t(distance), length);
        produced += length;
      } else {
        const uint32_t length = 4 + (noise.Next() % 4 == 0 ? noise.Next() % 2048 : noise.Next() % 80);
        writer.LongReference(uint32_t(distance), length);
        produced += length;
      }
    }
    // The whole output, two thirds of it, and 17 bytes short of it when there are more than 40.
    for (size_t size : {produced, produced - produced / 3, produced > 40 ? produced - 17 : produced}) {
      const Bytes expected = DecodeByteByByte(writer.bytes(), size);
      // The plain decoder must fill the size, which shows the random stream itself is complete.
      ASSERT_EQ(expected.size(), size);
      Bytes buffer(size + 64, 0xEE);
      ASSERT_TRUE(tev::GeLzDecompress(std::span(buffer).first(size), writer.bytes())) << "round " << round;
      ASSERT_EQ(Bytes(buffer.begin(), buffer.begin() + long(size)), expected) << "round " << round << ", size " << size;
      ASSERT_EQ(Bytes(buffer.begin() + long(size), buffer.end()), Bytes(64, 0xEE)) << "round " << round;
    }
  }
}

TEST(LzDecoderTest, GreedyPackerRoundTrips) {
  fixtures::Noise noise(3);
  Bytes data = noise.BytesOf(5000);
  // Bytes 1000 to 2999 repeat the first 37 with period 37, giving the packer matches to find.
  for (size_t i = 1000; i < 3000; ++i) data[i] = data[i % 37];  // repeats for back references
  Bytes out(data.size());
  ASSERT_TRUE(tev::GeLzDecompress(out, fixtures::LzPack(data)));
  EXPECT_EQ(out, data);
}

}  // namespace
