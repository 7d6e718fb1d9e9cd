// The demo game's pictures, drawn by formula: two backgrounds (a sky over a
// meadow by day and at dusk), a standing character on a transparent ground in
// two poses, the rule mask of the wipe between the backgrounds (a diagonal
// grey ramp), the other pictures of its scenes, and the program's icon. The
// build turns them into image files with make_demo_images; the end-to-end
// tests draw the expected pictures from the same formulas.
//
// Pixels are 0xAARRGGBB. Every pixel of the character is either opaque or
// fully transparent, so the picture on screen follows from the renderer's
// blend without any rounding between partial alphas.
#pragma once

#include <cstdint>

namespace demo {

inline constexpr int32_t BackgroundWidth = 1280;
inline constexpr int32_t BackgroundHeight = 720;
inline constexpr int32_t CharacterWidth = 160;
inline constexpr int32_t CharacterHeight = 320;
// Where the meadow begins.
inline constexpr int32_t HorizonY = 480;
// The menu buttons: one cell each for the normal, hovered and pressed look,
// stacked as three rows.
inline constexpr int32_t ButtonWidth = 240;
inline constexpr int32_t ButtonHeight = 60;
// Where the script (MENU_X, MENU_Y) puts the first button, the sun; the moon
// stands under it.
inline constexpr int32_t MenuX = 520;
inline constexpr int32_t MenuY = 200;
inline constexpr int32_t MenuY2 = 280;

// A channel between a and b at step t of n (integer steps).
constexpr uint32_t Mix(uint32_t a, uint32_t b, int32_t t, int32_t n) {
  return static_cast<uint32_t>((static_cast<int32_t>(a) * (n - t) + static_cast<int32_t>(b) * t) / n);
}

constexpr uint32_t Argb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }

// The sky fades from deep to pale blue toward the horizon; the meadow has
// darker furrows every 24 rows and a row of small flowers.
constexpr uint32_t BackgroundPixel(int32_t x, int32_t y) {
  if (y < HorizonY)
    return Argb(Mix(0x3D, 0xCF, y, HorizonY), Mix(0x85, 0xE2, y, HorizonY), Mix(0xC6, 0xF3, y, HorizonY));
  const int32_t depth = y - HorizonY;
  if (depth % 24 < 3) return Argb(0x4E, 0x8A, 0x3A);
  if (depth > 60 && depth < 66 && x % 40 < 5) return Argb(0xF4, 0xD0, 0x3F);
  return Argb(0x6A, 0xA8, 0x4F);
}

// The dusk: the sky from violet to orange, the meadow darker, no flowers.
constexpr uint32_t DuskPixel(int32_t x, int32_t y) {
  if (y < HorizonY)
    return Argb(Mix(0x4A, 0xF0, y, HorizonY), Mix(0x2C, 0x9A, y, HorizonY), Mix(0x6E, 0x4C, y, HorizonY));
  const int32_t depth = y - HorizonY;
  if (depth % 24 < 3 || x % 97 == 0) return Argb(0x2E, 0x4A, 0x2A);
  return Argb(0x3E, 0x66, 0x35);
}

// The wipe's rule mask: grey from black at the top left to white at the
// bottom right, so the new scene opens from the bottom right corner.
constexpr uint32_t MaskPixel(int32_t x, int32_t y) {
  const auto level = static_cast<uint32_t>((x + y) * 255 / (BackgroundWidth + BackgroundHeight - 2));
  return 0xFF000000u | level << 16 | level << 8 | level;
}

constexpr bool InCircle(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t r) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// A round head with two eyes, arms, and a wide dress down to the bottom edge;
// the second pose raises one arm and closes the eyes.
constexpr uint32_t CharacterPose(int32_t x, int32_t y, bool waving) {
  constexpr uint32_t Clear = 0x00000000u;
  constexpr uint32_t Skin = 0xFFF2C9A0u;
  constexpr uint32_t Hair = 0xFF5B3A29u;
  constexpr uint32_t Eye = 0xFF202020u;
  constexpr uint32_t Dress = 0xFFC0392Bu;
  if (InCircle(x, y, 80, 64, 44)) {
    if (y < 44) return Hair;
    if (waving && y >= 63 && y < 67 && ((x >= 58 && x < 70) || (x >= 90 && x < 102))) return Eye;
    if (!waving && (InCircle(x, y, 64, 64, 5) || InCircle(x, y, 96, 64, 5))) return Eye;
    return Skin;
  }
  if (waving && x >= 136 && x < 150 && y >= 40 && y < 170) return Skin;  // the raised arm
  if (y >= 108 && y < 124 && x >= 72 && x < 88) return Skin;  // the neck
  if (y >= 124) {
    // The dress widens from 60 to 140 pixels toward the bottom.
    const int32_t half = 30 + (y - 124) * 40 / (CharacterHeight - 124);
    if (x >= 80 - half && x < 80 + half) return Dress;
    if (y < 240 && (x >= 80 - half - 12 && x < 80 + half + 12)) return Skin;  // the arms
  }
  return Clear;
}

// A menu button: a framed panel in the button's own hue (0 sun, 1 moon)
// with a round mark on its left; hovered it is brighter, pressed darker.
constexpr uint32_t ButtonPixel(int32_t x, int32_t y, int32_t hue) {
  const int32_t row = y / ButtonHeight;
  const int32_t cy = y % ButtonHeight;
  const uint32_t lift = row == 1 ? 0x30 : 0x00;
  const uint32_t drop = row == 2 ? 0x40 : 0x00;
  if (x < 4 || x >= ButtonWidth - 4 || cy < 4 || cy >= ButtonHeight - 4) return Argb(0xF8, 0xF8, 0xF0);
  if (InCircle(x, cy, 34, ButtonHeight / 2, 16)) return hue == 0 ? Argb(0xF4, 0xD0, 0x3F) : Argb(0xE8, 0xE8, 0xF8);
  if (hue == 0) return Argb(0xB0 + lift - drop, 0x70 + lift - drop, 0x40 + lift);
  return Argb(0x40 + lift, 0x50 + lift - drop / 2, 0x90 + lift - drop);
}

// The message window: a see-through night-blue panel across the bottom of
// the screen with a pale line along its top edge.
inline constexpr int32_t WindowWidth = 1280;
inline constexpr int32_t WindowHeight = 190;

constexpr uint32_t WindowPixel(int32_t, int32_t y) { return y < 3 ? 0xE0F0E8D0u : 0xB8142038u; }

// A choice's panel: a framed bar, three rows for the normal, hovered and
// third look (one row is one cell of the strip).
inline constexpr int32_t ChoiceWidth = 480;
inline constexpr int32_t ChoiceHeight = 56;
// Where the script (CHOICE_X, CHOICE_Y, CHOICE_Y2) puts the two answers.
inline constexpr int32_t ChoiceX = 400;
inline constexpr int32_t ChoiceY = 220;
inline constexpr int32_t ChoiceY2 = 300;

constexpr uint32_t ChoicePixel(int32_t x, int32_t y) {
  const int32_t row = y / ChoiceHeight;
  const int32_t cy = y % ChoiceHeight;
  if (x < 3 || x >= ChoiceWidth - 3 || cy < 3 || cy >= ChoiceHeight - 3) return 0xFFF8F8F0u;
  return row == 1 ? 0xE8405890u : 0xD0202840u;
}

// The backlog's veil: the whole screen darkened.
constexpr uint32_t VeilPixel(int32_t, int32_t) { return 0xC0080810u; }

// The glossary word's marker: a small gold diamond.
inline constexpr int32_t MarkSide = 12;

constexpr uint32_t MarkPixel(int32_t x, int32_t y) {
  const int32_t dx = x * 2 - (MarkSide - 1), dy = y * 2 - (MarkSide - 1);
  return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) <= MarkSide - 1 ? 0xFFF4D03Fu : 0x00000000u;
}

// The character's soft-edge mask, a grey level per pixel (the mask reader
// takes the blue channel): full inside an ellipse around the figure, falling
// to nothing toward the corners of its picture.
constexpr uint32_t SoftEdgeLevel(int32_t x, int32_t y) {
  const int32_t dx = x * 2 - (CharacterWidth - 1), dy = y * 2 - (CharacterHeight - 1);
  // The distance from the middle, 256 on the ellipse that touches the sides.
  const int64_t rx = CharacterWidth, ry = CharacterHeight;
  const int64_t d2 = (int64_t(dx) * dx * ry * ry + int64_t(dy) * dy * rx * rx) * 65536 / (rx * rx * ry * ry);
  int64_t d = 0;
  while ((d + 1) * (d + 1) <= d2) ++d;
  if (d <= 200) return 255;
  if (d >= 330) return 0;
  return static_cast<uint32_t>((330 - d) * 255 / 130);
}

constexpr uint32_t CharacterPixel(int32_t x, int32_t y) { return CharacterPose(x, y, false); }
constexpr uint32_t CharacterWavingPixel(int32_t x, int32_t y) { return CharacterPose(x, y, true); }

// A strip of three snowflake cells (small, middle, large soft dots), one for
// each depth of the falling snow, and a strip of eight cells of a petal
// turning as it falls (an ellipse that narrows and widens again).
inline constexpr int32_t SnowCell = 16;
inline constexpr int32_t SnowCells = 3;
inline constexpr int32_t PetalCellWidth = 16;
inline constexpr int32_t PetalCellHeight = 12;
inline constexpr int32_t PetalCells = 8;

constexpr uint32_t SnowPixel(int32_t x, int32_t y) {
  const int32_t cell = x / SnowCell;
  const int32_t dx = x % SnowCell * 2 - (SnowCell - 1);
  const int32_t dy = y * 2 - (SnowCell - 1);
  const int32_t radius = 5 + 4 * cell;  // in half pixels
  const int32_t distance = dx * dx + dy * dy;
  if (distance > radius * radius) return 0x00FFFFFFu;
  // Opaque in the middle, fading toward the edge.
  const auto alpha = static_cast<uint32_t>(255 - 191 * distance / (radius * radius));
  return alpha << 24 | 0xFFFFFFu;
}

constexpr uint32_t PetalPixel(int32_t x, int32_t y) {
  const int32_t cell = x / PetalCellWidth;
  // The petal's half width over its turn, in half pixels: 15, 11, 7, 3,
  // then back out.
  const int32_t turn = cell < PetalCells / 2 ? cell : PetalCells - 1 - cell;
  const int32_t halfWidth = 4 * (PetalCells / 2 - turn) - 1;
  const int32_t dx = x % PetalCellWidth * 2 - (PetalCellWidth - 1);
  const int32_t dy = y * 2 - (PetalCellHeight - 1);
  const int32_t halfHeight = PetalCellHeight - 1;
  // Inside the ellipse: (dx / halfWidth)^2 + (dy / halfHeight)^2 <= 1.
  const int32_t w2 = halfWidth * halfWidth;
  const int32_t h2 = halfHeight * halfHeight;
  if (dx * dx * h2 + dy * dy * w2 > w2 * h2) return 0x00000000u;
  return Argb(0xF8, 0xB7, 0xC9);
}

// The program's icon ("lumaro.png" beside the program): a crescent moon
// over the dusk sky on a tile with rounded corners, clear outside them.
inline constexpr int32_t IconSide = 64;

constexpr uint32_t IconPixel(int32_t x, int32_t y) {
  constexpr int32_t Corner = 12;
  const int32_t cx = x < Corner ? Corner : x >= IconSide - Corner ? IconSide - 1 - Corner : x;
  const int32_t cy = y < Corner ? Corner : y >= IconSide - Corner ? IconSide - 1 - Corner : y;
  if (!InCircle(x, y, cx, cy, Corner)) return 0x00000000u;
  if (InCircle(x, y, 30, 28, 18) && !InCircle(x, y, 38, 22, 16)) return Argb(0xF8, 0xF0, 0xC8);
  return Argb(Mix(0x4A, 0xF0, y, IconSide), Mix(0x2C, 0x9A, y, IconSide), Mix(0x6E, 0x4C, y, IconSide));
}

}  // namespace demo
