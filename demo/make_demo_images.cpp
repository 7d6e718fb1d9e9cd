// make_demo_images: writes the demo game's pictures (demo_pictures.h) into a
// folder as image files the engine reads, through the image tools' writers
// (tools/image): the backgrounds as "BG.png" and "BG2.png" and the wipe's
// rule mask as "Mask00.png" (PNG), the character's two poses as "CHARA.pgd"
// and "CHARA2.pgd", the snowflake strip "SNOW.pgd" and the petal strip
// "SAKURA.pgd" (the engine's own GE format, packed; a strip shows one cell
// at a time), the two menu buttons as "BTN1.png" and "BTN2.png" (three rows
// each: normal, hovered, pressed), the message window "WINDOW.png", the
// choices' panel strip "CHOICE.pgd", the backlog's veil "VEIL.png", the
// glossary marker "MARK.png" and the character's soft-edge mask "MASK.tga"
// (8-bit grey). And the program's icon as a PNG file of its own (the
// build puts it beside the program, not into the archive).
//
//   make_demo_images <folder> <icon file>
//
// Exit code 0 on success, 1 with a message on standard error otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "demo_pictures.h"
#include "image_writer.h"

namespace {

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The picture of a formula.
geimage::Picture Draw(int32_t width, int32_t height, uint32_t (*pixel)(int32_t, int32_t)) {
  geimage::Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.reserve(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) picture.pixels.push_back(pixel(x, y));
  return picture;
}

// A GE image (packed, lossless). The sprite shows one cell of a strip (the
// whole picture when 0).
bool WriteGe(const std::string& path, int32_t width, int32_t height, uint32_t (*pixel)(int32_t, int32_t),
             int32_t cellWidth = 0, int32_t cellHeight = 0) {
  geimage::GeOptions options;
  options.cellWidth = cellWidth;
  options.cellHeight = cellHeight;
  std::vector<uint8_t> file;
  std::string error;
  return geimage::EncodeGe(Draw(width, height, pixel), options, &file, &error) &&
         geimage::WriteBytes(path, file, &error);
}

bool WritePng(const std::string& path, int32_t width, int32_t height, uint32_t (*pixel)(int32_t, int32_t)) {
  std::string error;
  return geimage::WritePng(path, Draw(width, height, pixel), &error);
}

// An uncompressed 8-bit grey TGA (image type 3), rows bottom-up as the
// format stores them by default.
bool WriteGreyTga(const std::string& path, int32_t width, int32_t height, uint32_t (*level)(int32_t, int32_t)) {
  std::vector<uint8_t> file;
  PutLe(file, 0, 1);  // no image id
  PutLe(file, 0, 1);  // no colour map
  PutLe(file, 3, 1);  // grey, uncompressed
  PutLe(file, 0, 4);  // colour map fields
  PutLe(file, 0, 1);
  PutLe(file, 0, 2);  // x origin
  PutLe(file, 0, 2);  // y origin
  PutLe(file, static_cast<uint32_t>(width), 2);
  PutLe(file, static_cast<uint32_t>(height), 2);
  PutLe(file, 8, 1);     // bits per pixel
  PutLe(file, 0, 1);  // bottom-left origin
  for (int32_t y = height - 1; y >= 0; --y)
    for (int32_t x = 0; x < width; ++x) file.push_back(static_cast<uint8_t>(level(x, y)));
  std::string error;
  return geimage::WriteBytes(path, file, &error);
}

uint32_t Background(int32_t x, int32_t y) { return demo::BackgroundPixel(x, y); }
uint32_t Dusk(int32_t x, int32_t y) { return demo::DuskPixel(x, y); }
uint32_t Mask(int32_t x, int32_t y) { return demo::MaskPixel(x, y); }
uint32_t Character(int32_t x, int32_t y) { return demo::CharacterPixel(x, y); }
uint32_t Waving(int32_t x, int32_t y) { return demo::CharacterWavingPixel(x, y); }
uint32_t SunButton(int32_t x, int32_t y) { return demo::ButtonPixel(x, y, 0); }
uint32_t MoonButton(int32_t x, int32_t y) { return demo::ButtonPixel(x, y, 1); }
uint32_t Snow(int32_t x, int32_t y) { return demo::SnowPixel(x, y); }
uint32_t Petal(int32_t x, int32_t y) { return demo::PetalPixel(x, y); }
uint32_t Window(int32_t x, int32_t y) { return demo::WindowPixel(x, y); }
uint32_t Choice(int32_t x, int32_t y) { return demo::ChoicePixel(x, y); }
uint32_t Veil(int32_t x, int32_t y) { return demo::VeilPixel(x, y); }
uint32_t Mark(int32_t x, int32_t y) { return demo::MarkPixel(x, y); }
uint32_t SoftEdge(int32_t x, int32_t y) { return demo::SoftEdgeLevel(x, y); }
uint32_t Icon(int32_t x, int32_t y) { return demo::IconPixel(x, y); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_demo_images <folder> <icon file>\n");
    return 1;
  }
  const std::string folder = argv[1];
  if (!WritePng(argv[2], demo::IconSide, demo::IconSide, Icon)) {
    std::fprintf(stderr, "make_demo_images: cannot write the icon %s\n", argv[2]);
    return 1;
  }
  if (!WritePng(folder + "/BG.png", demo::BackgroundWidth, demo::BackgroundHeight, Background) ||
      !WritePng(folder + "/BG2.png", demo::BackgroundWidth, demo::BackgroundHeight, Dusk) ||
      !WritePng(folder + "/Mask00.png", demo::BackgroundWidth, demo::BackgroundHeight, Mask) ||
      !WriteGe(folder + "/CHARA.pgd", demo::CharacterWidth, demo::CharacterHeight, Character) ||
      !WriteGe(folder + "/CHARA2.pgd", demo::CharacterWidth, demo::CharacterHeight, Waving) ||
      !WriteGe(folder + "/SNOW.pgd", demo::SnowCell * demo::SnowCells, demo::SnowCell, Snow, demo::SnowCell,
               demo::SnowCell) ||
      !WriteGe(folder + "/SAKURA.pgd", demo::PetalCellWidth * demo::PetalCells, demo::PetalCellHeight, Petal,
               demo::PetalCellWidth, demo::PetalCellHeight) ||
      !WritePng(folder + "/BTN1.png", demo::ButtonWidth, 3 * demo::ButtonHeight, SunButton) ||
      !WritePng(folder + "/BTN2.png", demo::ButtonWidth, 3 * demo::ButtonHeight, MoonButton) ||
      !WritePng(folder + "/WINDOW.png", demo::WindowWidth, demo::WindowHeight, Window) ||
      !WriteGe(folder + "/CHOICE.pgd", demo::ChoiceWidth, 3 * demo::ChoiceHeight, Choice, demo::ChoiceWidth,
               demo::ChoiceHeight) ||
      !WritePng(folder + "/VEIL.png", demo::BackgroundWidth, demo::BackgroundHeight, Veil) ||
      !WritePng(folder + "/MARK.png", demo::MarkSide, demo::MarkSide, Mark) ||
      !WriteGreyTga(folder + "/MASK.tga", demo::CharacterWidth, demo::CharacterHeight, SoftEdge)) {
    std::fprintf(stderr, "make_demo_images: cannot write the pictures into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
