// The integer sine table. Entry i is 65536 x sin(2 pi i / 512) truncated
// toward zero, except thirteen entries that differ from that by one: the
// effects have always drawn with these exact values, so they are kept.
#include "media/pixels/sine_table.h"

#include <array>
#include <cmath>

namespace tev {
namespace {

struct Override {
  int index;
  int32_t value;
};
constexpr Override Overrides[] = {
    {71, 50145},   {274, -14358}, {327, -50145}, {328, -50659}, {332, -52638}, {342, -57021}, {367, -64114},
    {437, -52156}, {444, -48559}, {448, -46341}, {483, -22834}, {492, -15924}, {499, -10411},
};

std::array<int32_t, EngineSineEntries> BuildTable() {
  std::array<int32_t, EngineSineEntries> table{};
  const double pi = std::acos(-1.0);
  for (int i = 0; i < EngineSineEntries; ++i)
    table[i] = static_cast<int32_t>(std::trunc(65536.0 * std::sin(2.0 * pi * i / EngineSineEntries)));
  // Whole quarter turns are exact (sin(pi) in double is not quite 0, which
  // truncation already takes care of; the extremes are set for clarity).
  table[0] = 0;
  table[128] = 65536;
  table[256] = 0;
  table[384] = -65536;
  for (const Override& entry : Overrides) table[entry.index] = entry.value;
  return table;
}

// sin(2 pi i / 512) rounded to six decimals. Entry 256 (half a turn) holds
// 0.000001, not 0: the table has always had that value, and the mosaic
// transition's cell size on its last frame depends on it.
std::array<float, EngineSineEntries> BuildFloatTable() {
  std::array<float, EngineSineEntries> table{};
  const double pi = std::acos(-1.0);
  for (int i = 0; i < EngineSineEntries; ++i)
    table[i] = static_cast<float>(std::round(std::sin(2.0 * pi * i / EngineSineEntries) * 1e6) / 1e6);
  table[256] = 0.000001f;
  return table;
}

}  // namespace

const float* EngineSineFloatTable() {
  static const std::array<float, EngineSineEntries> table = BuildFloatTable();
  return table.data();
}

const int32_t* EngineSineTable() {
  static const std::array<int32_t, EngineSineEntries> table = BuildTable();
  return table.data();
}

}  // namespace tev
