// The render modes of a sprite (renderMode of SpriteDrawParams): the blend
// each renderer draws a mode with.
//
//   mode            GPU: operation, source factor, destination factor   software
//   0, 1, others    add, source alpha, inverse source alpha              alpha blend
//   2               add, source alpha, one                               additive
//   3               add, zero, source colour                             multiply
//   4               add, zero, destination colour                        alpha blend
//   5               add, zero, source colour                             alpha blend
//   6               add, inverse destination colour, one                 alpha blend
//   7               minimum, one, one                                    alpha blend
//   8               maximum, one, one                                    alpha blend
//   9               add, one, one                                        alpha blend
//   10              reverse subtract, one, one                           alpha blend
//
// The GPU renderer sets a mode's state before drawing a sprite and, when the
// mode was not 1, sets mode 1's state again afterwards.
#pragma once

#include <cstdint>

namespace tev {

enum class BlendOp { Add, ReverseSubtract, Minimum, Maximum };
enum class BlendFactor {
  Zero,
  One,
  SourceAlpha,
  InverseSourceAlpha,
  SourceColor,
  DestinationColor,
  InverseDestinationColor,
};

struct BlendState {
  BlendOp op;
  BlendFactor source;
  BlendFactor destination;
  bool operator==(const BlendState&) const = default;
};

// The software renderer's blends (the blend of its next blit).
inline constexpr int32_t DibBlendCopy = 0;
inline constexpr int32_t DibBlendAlpha = 1;
inline constexpr int32_t DibBlendAdditive = 2;
inline constexpr int32_t DibBlendMultiply = 3;

// The GPU blend state of a render mode.
BlendState GpuBlendStateOf(int32_t renderMode);
// The software blend of a render mode: 2 and 3 as they are, any other mode
// alpha blending.
int32_t SoftwareBlendOf(int32_t renderMode);

}  // namespace tev
