// The direct PNG decoder (see png_direct.h). One pass over the chunks checks
// them and finds the compressed data; zlib then inflates it a band of rows at
// a time into a small buffer, where each row is unfiltered in place against
// the row before it and turned into pixel words straight into the picture.
// The Paeth filter (the one that costs most) and the RGBA conversion have
// SSE2 forms that equal the plain ones (chosen by the kernel level).
#include "media/image/png_direct.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "media/pixels/simd_level.h"
#include "sys/byte_stream.h"

#if TEV_HAVE_X86_SIMD
#include <emmintrin.h>
#endif

namespace tev {
namespace {

constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The gamma an sRGB file states (1/2.2 in units of 1/100000): libpng leaves
// such colours as they are.
constexpr uint32_t SrgbGamma = 45455;
// The inflated rows held at a time: small enough to stay in cache while they
// are unfiltered and converted.
constexpr size_t BandBytes = 128 * 1024;

constexpr uint32_t ChunkName(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
         uint32_t(uint8_t(name[3]));
}

// What the chunk pass found.
struct Layout {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;                            // 3 (RGB) or 4 (RGBA)
  std::vector<std::span<const uint8_t>> idat;      // the compressed data, in order
};

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads and checks every chunk up to IEND; false for any file the direct
// decoder does not take.
bool ReadChunks(std::span<const uint8_t> file, Layout* layout) {
  const sys::ByteReader bytes(file.data(), file.size());
  if (!bytes.fits(0, sizeof(Signature)) || std::memcmp(file.data(), Signature, sizeof(Signature)) != 0) return false;
  uint64_t at = sizeof(Signature);
  bool header = false;
  bool idatEnded = false;
  for (;;) {
    // Length, name, data, CRC of the name and data.
    if (!bytes.fits(at, 12)) return false;
    const uint32_t length = bytes.u32BigEndian(at);
    if (length > 0x7FFFFFFFu || !bytes.fits(at + 8, uint64_t{length} + 4)) return false;
    const uint8_t* type = file.data() + at + 4;
    if (!IsLetter(type[0]) || !IsLetter(type[1]) || !IsLetter(type[2]) || !IsLetter(type[3])) return false;
    const uint8_t* data = type + 4;
    if (crc32(crc32(0, type, 4), data, length) != bytes.u32BigEndian(at + 8 + length)) return false;
    const uint32_t name = bytes.u32BigEndian(at + 4);
    const sys::ByteReader fields(data, length);
    at += uint64_t{length} + 12;

    if (!header) {
      // IHDR: width, height, bit depth, colour type, compression, filter, interlace.
      if (name != ChunkName("IHDR") || length != 13) return false;
      const uint32_t width = fields.u32BigEndian(0), height = fields.u32BigEndian(4);
      const uint8_t depth = fields.u8(8), colour = fields.u8(9);
      if (width == 0 || height == 0 || width > MaxImageSide || height > MaxImageSide ||
          int64_t{width} * height > MaxImagePixels)
        return false;
      if (depth != 8 || (colour != 2 && colour != 6) || fields.u8(10) != 0 || fields.u8(11) != 0 || fields.u8(12) != 0)
        return false;
      layout->width = static_cast<int32_t>(width);
      layout->height = static_cast<int32_t>(height);
      layout->channels = colour == 6 ? 4 : 3;
      header = true;
      continue;
    }
    if (name == ChunkName("IDAT")) {
      if (idatEnded) return false;
      layout->idat.emplace_back(data, length);
      continue;
    }
    if (!layout->idat.empty()) idatEnded = true;
    if (name == ChunkName("IEND")) return length == 0 && !layout->idat.empty();
    if (name == ChunkName("IHDR") || name == ChunkName("PLTE") || name == ChunkName("tRNS")) return false;
    if (name == ChunkName("gAMA") && (length != 4 || fields.u32BigEndian(0) != SrgbGamma)) return false;
    if ((type[0] & 0x20) == 0) return false;  // another critical chunk
  }
}

// The Paeth predictor of a, b (above) and c (above left): the one nearest to
// a + b - c, a before b before c on a tie.
inline uint8_t Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// The Paeth filter undone on a row of pixels of bpp bytes, its first pixel
// already done.
void UnfilterPaethPlain(uint8_t* row, const uint8_t* prior, size_t size, int bpp) {
  for (size_t x = static_cast<size_t>(bpp); x < size; ++x)
    row[x] = static_cast<uint8_t>(row[x] + Paeth(row[x - bpp], prior[x], prior[x - bpp]));
}

#if TEV_HAVE_X86_SIMD
// The same one pixel at a time, each byte in a 16-bit field; the bytes of a
// pixel go through the predictor together (with the ties broken as above).
template <int Bpp>
void UnfilterPaethSse2(uint8_t* row, const uint8_t* prior, size_t size) {
  const __m128i zero = _mm_setzero_si128();
  auto load = [zero](const uint8_t* p) {
    uint32_t word = 0;
    std::memcpy(&word, p, Bpp);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), zero);
  };
  auto magnitude = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  __m128i a = load(row), c = load(prior);
  for (size_t x = Bpp; x + Bpp <= size; x += Bpp) {
    const __m128i b = load(prior + x);
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = magnitude(bc), pb = magnitude(ac), pc = magnitude(_mm_add_epi16(bc, ac));
    // b where pb < pa, else a; then c where pc is below the smaller of pa and pb.
    const __m128i useB = _mm_cmplt_epi16(pb, pa);
    __m128i predictor = _mm_or_si128(_mm_and_si128(useB, b), _mm_andnot_si128(useB, a));
    const __m128i useC = _mm_cmplt_epi16(pc, _mm_min_epi16(pa, pb));
    predictor = _mm_or_si128(_mm_and_si128(useC, c), _mm_andnot_si128(useC, predictor));
    a = _mm_and_si128(_mm_add_epi16(load(row + x), predictor), _mm_set1_epi16(0xFF));
    const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(a, zero)));
    std::memcpy(row + x, &word, Bpp);
    c = b;
  }
}
#endif

// Undoes a row's filter in place against the row before it (zeros above the
// first row); false for a filter type beyond 4.
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t size, int bpp) {
  const size_t first = static_cast<size_t>(bpp);
  switch (filter) {
    case 0:
      return true;
    case 1:  // Sub
      for (size_t x = first; x < size; ++x) row[x] = static_cast<uint8_t>(row[x] + row[x - first]);
      return true;
    case 2: {  // Up
      size_t x = 0;
#if TEV_HAVE_X86_SIMD
      if (UseSse2()) {
        for (; x + 16 <= size; x += 16) {
          const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + x));
          const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_add_epi8(here, above));
        }
      }
#endif
      for (; x < size; ++x) row[x] = static_cast<uint8_t>(row[x] + prior[x]);
      return true;
    }
    case 3:  // Average
      for (size_t x = 0; x < first; ++x) row[x] = static_cast<uint8_t>(row[x] + (prior[x] >> 1));
      for (size_t x = first; x < size; ++x) row[x] = static_cast<uint8_t>(row[x] + ((row[x - first] + prior[x]) >> 1));
      return true;
    case 4:  // Paeth: the first pixel's predictor is the one above it
      for (size_t x = 0; x < first; ++x) row[x] = static_cast<uint8_t>(row[x] + prior[x]);
#if TEV_HAVE_X86_SIMD
      if (UseSse2()) {
        if (bpp == 4)
          UnfilterPaethSse2<4>(row, prior, size);
        else
          UnfilterPaethSse2<3>(row, prior, size);
        return true;
      }
#endif
      UnfilterPaethPlain(row, prior, size, bpp);
      return true;
    default:
      return false;
  }
}

// A row of R, G, B (and A) bytes as pixel words; alpha 255 without an alpha
// channel.
void ConvertRow(const uint8_t* row, uint32_t* out, int32_t width, int channels) {
  if (channels == 3) {
    for (int32_t x = 0; x < width; ++x, row += 3)
      out[x] = 0xFF000000u | uint32_t{row[0]} << 16 | uint32_t{row[1]} << 8 | row[2];
    return;
  }
  int32_t x = 0;
#if TEV_HAVE_X86_SIMD
  if (UseSse2()) {
    // R G B A bytes are the word A B G R: R and B change places.
    const __m128i kept = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; x + 4 <= width; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
      const __m128i swapped = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, low), 16),
                                           _mm_and_si128(_mm_srli_epi32(v, 16), low));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_and_si128(v, kept), swapped));
    }
  }
#endif
  for (; x < width; ++x) {
    const uint8_t* p = row + 4 * x;
    out[x] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
}

// The Adler-32 checksum of a zlib stream carried on over size more bytes.
uint32_t Adler32(uint32_t adler, const uint8_t* bytes, size_t size) {
  constexpr uint32_t Base = 65521;
  // The most bytes whose sums cannot overflow before they are reduced.
  constexpr size_t Block = 5552;
  uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
#if TEV_HAVE_X86_SIMD
  if (UseSse2()) {
    // Sixteen bytes a step: s1 gains their sum, s2 gains 16 s1 (as it was
    // before the step) plus the bytes weighted 16 down to 1.
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsHigh = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weightsLow = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (size >= 16) {
      const size_t steps = std::min(size, Block) / 16;
      __m128i sums = zero, sumsBefore = zero, weighted = zero;
      for (size_t i = 0; i < steps; ++i, bytes += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        sumsBefore = _mm_add_epi32(sumsBefore, sums);
        sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsHigh));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsLow));
      }
      alignas(16) uint32_t lanes[3][4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), sums);
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), sumsBefore);
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted);
      const uint64_t sum = uint64_t{lanes[0][0]} + lanes[0][2];
      const uint64_t before = uint64_t{lanes[1][0]} + lanes[1][2];
      const uint64_t weight = uint64_t{lanes[2][0]} + lanes[2][1] + lanes[2][2] + lanes[2][3];
      s2 = (s2 + s1 * 16 * steps + 16 * before + weight) % Base;
      s1 = (s1 + sum) % Base;
      size -= 16 * steps;
    }
  }
#endif
  while (size > 0) {
    const size_t n = std::min(size, Block);
    for (size_t i = 0; i < n; ++i) {
      s1 += bytes[i];
      s2 += s1;
    }
    s1 %= Base;
    s2 %= Base;
    bytes += n;
    size -= n;
  }
  return static_cast<uint32_t>(s2 << 16 | s1);
}

// The compressed data of the IDAT chunks as one stream of bytes.
class IdatStream {
 public:
  explicit IdatStream(const std::vector<std::span<const uint8_t>>& chunks) : chunks_(chunks) {}
  // Points z at the next bytes when it has none left; false at the end.
  bool Feed(z_stream& z) {
    while (z.avail_in == 0 && next_ < chunks_.size()) {
      z.next_in = const_cast<Bytef*>(chunks_[next_].data());
      z.avail_in = static_cast<uInt>(chunks_[next_].size());
      ++next_;
    }
    return z.avail_in != 0;
  }
  // Takes count bytes (as z's input runs on) into to; false when fewer are left.
  bool Take(z_stream& z, uint8_t* to, size_t count) {
    for (; count > 0; --count) {
      if (!Feed(z)) return false;
      *to++ = *z.next_in++;
      --z.avail_in;
    }
    return true;
  }

 private:
  const std::vector<std::span<const uint8_t>>& chunks_;
  size_t next_ = 0;
};

// Ends an inflate stream when its owner goes.
struct InflateStream {
  z_stream stream{};
  bool ready = false;
  ~InflateStream() {
    if (ready) inflateEnd(&stream);
  }
};

// Inflates the rows and turns them into out's pixels; false when the
// compressed data does not give exactly the picture's rows or a filter type
// is unknown.
//
// The zlib stream is read as libpng would: its header must ask for deflate
// with a 32 KiB window (libpng holds a stream to the window its header states;
// a smaller one is left to libpng) and no preset dictionary; the deflate data
// is inflated raw, and the Adler-32 checksum after it is computed here, faster
// than zlib's own, and must match.
bool DecodeRows(const Layout& layout, PixelBuffer* out) {
  const size_t rowBytes = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.channels);
  const size_t stride = rowBytes + 1;  // the filter type, then the row
  const size_t bandRows = std::clamp<size_t>(BandBytes / stride, 1, static_cast<size_t>(layout.height));
  // The row above the band, then the band.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[rowBytes + bandRows * stride]);
  if (!buffer) return false;
  uint8_t* above = buffer.get();
  uint8_t* band = above + rowBytes;
  std::memset(above, 0, rowBytes);

  InflateStream inflater;
  z_stream& z = inflater.stream;
  IdatStream input(layout.idat);
  uint8_t header[2];
  if (!input.Take(z, header, 2)) return false;
  if ((header[0] & 0x0F) != 8 || (header[0] >> 4) != 7 || (header[1] & 0x20) != 0 ||
      (header[0] << 8 | header[1]) % 31 != 0)
    return false;
  if (inflateInit2(&z, -15) != Z_OK) return false;
  inflater.ready = true;

  // Fills size bytes at to; false when the stream ends before them.
  bool ended = false;
  auto pull = [&](uint8_t* to, size_t size) {
    z.next_out = to;
    z.avail_out = static_cast<uInt>(size);
    while (z.avail_out != 0) {
      if (ended || !input.Feed(z)) return false;
      const int status = inflate(&z, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        ended = true;
      } else if (status != Z_OK) {
        return false;
      }
    }
    return true;
  };

  uint32_t adler = 1;
  for (int32_t top = 0; top < layout.height; top += static_cast<int32_t>(bandRows)) {
    const size_t rows = std::min(bandRows, static_cast<size_t>(layout.height - top));
    if (!pull(band, rows * stride)) return false;
    adler = Adler32(adler, band, rows * stride);
    const uint8_t* prior = above;
    for (size_t r = 0; r < rows; ++r) {
      uint8_t* row = band + r * stride;
      if (!Unfilter(row[0], row + 1, prior, rowBytes, layout.channels)) return false;
      ConvertRow(row + 1, out->pixels + (static_cast<size_t>(top) + r) * static_cast<size_t>(layout.width),
                 layout.width, layout.channels);
      prior = row + 1;
    }
    std::memcpy(above, prior, rowBytes);
  }
  // The deflate data ends here, without a byte more.
  if (!ended) {
    uint8_t spare = 0;
    z.next_out = &spare;
    z.avail_out = 1;
    while (!ended) {
      if (!input.Feed(z)) return false;
      const int status = inflate(&z, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        ended = true;
      } else if (status != Z_OK) {
        return false;
      }
    }
    if (z.avail_out != 1) return false;
  }
  // Then the checksum, and nothing after it.
  uint8_t check[4];
  if (!input.Take(z, check, 4)) return false;
  if ((uint32_t{check[0]} << 24 | uint32_t{check[1]} << 16 | uint32_t{check[2]} << 8 | check[3]) != adler)
    return false;
  return !input.Feed(z);
}

}  // namespace

bool DecodePngDirect(std::span<const uint8_t> file, PixelBuffer* out) {
  *out = {};
  Layout layout;
  if (!ReadChunks(file, &layout)) return false;
  if (!PixelBufferCreate(out, layout.width, layout.height)) return false;
  if (!DecodeRows(layout, out)) {
    PixelBufferRelease(out);
    return false;
  }
  return true;
}

}  // namespace tev
