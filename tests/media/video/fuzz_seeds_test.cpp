// The seeds of the movie fuzz target: small movies of each kind the decoder
// reads, a movie cut short and noise. Each must open or be refused as
// stated; with TEV_FUZZ_SEED_DIR set to the tree's fuzz folder the test also
// writes them to fuzz/media/video/corpus/movie_open/ (the committed corpus
// was made that way).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "movie_fixture.h"
#include "media/video/movie_decoder.h"
#include "sys/file.h"

namespace movie_testing {
namespace {

struct Seed {
  std::string name;
  Bytes bytes;
  bool opens;
};

std::vector<Seed> MakeSeeds() {
  moviewriter::MovieSpec spec;
  spec.width = 16;
  spec.height = 16;
  spec.frames = 3;
  std::vector<Seed> seeds;
  seeds.push_back({"mpeg_tone", moviewriter::EncodeMpeg1(spec), true});
  spec.tone = false;
  seeds.push_back({"mpeg_silent", moviewriter::EncodeMpeg1(spec), true});
  spec.windowsMedia = true;
  seeds.push_back({"asf", moviewriter::EncodeMpeg1(spec), true});
  const Bytes whole = seeds[1].bytes;
  seeds.push_back({"mpeg_cut", Bytes(whole.begin(), whole.begin() + whole.size() / 3), true});
  seeds.push_back({"noise", Bytes(700, 0x5A), false});
  return seeds;
}

TEST(MovieFuzzSeeds, EachSeedOpensOrIsRefused) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tev_movie_seeds_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const char* tree = std::getenv("TEV_FUZZ_SEED_DIR");
  for (const Seed& seed : MakeSeeds()) {
    ASSERT_FALSE(seed.bytes.empty()) << seed.name;
    const std::filesystem::path path = folder / seed.name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
    const sys::FileHandle handle =
        sys::fileOpen(path.string(), sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0);
    ASSERT_NE(handle, sys::InvalidFile);
    auto decoder = tev::MovieDecoder::OpenRange({handle, 0, seed.bytes.size()}, seed.name.c_str());
    EXPECT_EQ(decoder != nullptr, seed.opens) << seed.name;
    if (tree) {
      const std::filesystem::path out = std::filesystem::path(tree) / "media/video/corpus/movie_open" / seed.name;
      std::ofstream(out, std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace movie_testing
