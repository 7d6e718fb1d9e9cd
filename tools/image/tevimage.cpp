// tevimage: turns a PNG picture into the engine's own image formats.
//
//   tevimage [--cells COLUMNSxROWS | --cell WIDTHxHEIGHT] [--at X,Y] [--raw] IN.png OUT.pgd
//   tevimage --delta BASE.png [--base-name NAME] IN.png OUT.pgd
//
// The first form writes a GE image: the cell is what a sprite made from it
// shows (a strip's frame, a button's look, a choice plate's row), --at where
// it first stands. The second writes a delta image: only the rectangle where
// IN differs from BASE, which the game patches over the base it loads by
// NAME (default: BASE's file name). Exit code 0 on success, 1 with
// "FILE: message" on standard error, 2 for a wrong command line.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "image_writer.h"

namespace {

constexpr const char* Usage =
    "usage: tevimage [--cells COLUMNSxROWS | --cell WIDTHxHEIGHT] [--at X,Y] [--raw] IN.png OUT.pgd\n"
    "       tevimage --delta BASE.png [--base-name NAME] IN.png OUT.pgd\n"
    "Writes IN.png as a GE image (the game's .pgd pictures):\n"
    "  --cells CxR   the picture is a grid of C columns and R rows of equal cells;\n"
    "                a sprite shows one cell: a strip's frame, a button's look\n"
    "                (rows: normal, under the mouse, pressed), a choice plate's row\n"
    "  --cell WxH    the cell size in pixels (default: the whole picture)\n"
    "  --at X,Y      where a sprite made from the image first stands (default 0,0)\n"
    "  --raw         store the pixels unpacked (default: packed, lossless)\n"
    "or, with --delta, as a delta image: the rectangle where IN.png differs from\n"
    "BASE.png, patched over the base image the game loads by NAME (default: the\n"
    "file name of BASE.png; give the name the base is packed under).\n";

// "AxB" (separator x) or "A,B" (separator ,) as two numbers.
bool ParsePair(std::string_view text, char separator, int32_t* a, int32_t* b) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return false;
  auto parse = [](std::string_view part, int32_t* value) {
    auto [end, problem] = std::from_chars(part.data(), part.data() + part.size(), *value);
    return problem == std::errc() && end == part.data() + part.size();
  };
  return parse(text.substr(0, at), a) && parse(text.substr(at + 1), b);
}

int Fail(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "tevimage: %s: %s\n", file.c_str(), message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  geimage::GeOptions options;
  int32_t columns = 0, rows = 0;
  std::string basePath, baseName, in, out;
  bool usable = true;
  for (size_t i = 0; i < arguments.size() && usable; ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--cells" && hasValue) {
      usable = ParsePair(arguments[++i], 'x', &columns, &rows) && columns > 0 && rows > 0;
    } else if (argument == "--cell" && hasValue) {
      usable = ParsePair(arguments[++i], 'x', &options.cellWidth, &options.cellHeight) && options.cellWidth > 0 &&
               options.cellHeight > 0;
    } else if (argument == "--at" && hasValue) {
      usable = ParsePair(arguments[++i], ',', &options.x, &options.y);
    } else if (argument == "--raw") {
      options.packed = false;
    } else if (argument == "--delta" && hasValue) {
      basePath = arguments[++i];
    } else if (argument == "--base-name" && hasValue) {
      baseName = arguments[++i];
    } else if (!argument.empty() && argument[0] != '-' && in.empty()) {
      in = argument;
    } else if (!argument.empty() && argument[0] != '-' && out.empty()) {
      out = argument;
    } else {
      usable = false;
    }
  }
  const bool delta = !basePath.empty();
  const bool cellGiven = columns > 0 || options.cellWidth > 0;
  if (!usable || in.empty() || out.empty() || (columns > 0 && options.cellWidth > 0) ||
      (delta && (cellGiven || options.x || options.y || !options.packed)) || (!delta && !baseName.empty())) {
    std::fputs(Usage, stderr);
    return 2;
  }

  std::string error;
  geimage::Picture picture;
  if (!geimage::ReadPng(in, &picture, &error)) return Fail(in, error);
  std::vector<uint8_t> file;
  if (delta) {
    geimage::Picture base;
    if (!geimage::ReadPng(basePath, &base, &error)) return Fail(basePath, error);
    if (baseName.empty()) baseName = std::filesystem::path(basePath).filename().string();
    if (!geimage::EncodeDelta(base, picture, baseName, &file, &error)) return Fail(in, error);
  } else {
    if (columns > 0) {
      if (picture.width % columns != 0 || picture.height % rows != 0)
        return Fail(in, "a " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                            " picture does not divide into " + std::to_string(columns) + "x" + std::to_string(rows) +
                            " equal cells");
      options.cellWidth = picture.width / columns;
      options.cellHeight = picture.height / rows;
    }
    if (!geimage::EncodeGe(picture, options, &file, &error)) return Fail(in, error);
  }
  if (!geimage::WriteBytes(out, file, &error)) return Fail(out, error);
  return 0;
}
