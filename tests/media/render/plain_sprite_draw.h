// The sprite draw both renderer fixtures start from: the whole image at a
// place, nothing else changed.
#pragma once

#include "media/render/render_device.h"

namespace renderer_testing {

// A plain draw of the whole image at (x, y): scale 1, no rotation, colour
// 0xFFFFFFFF, render mode 1.
inline tev::SpriteDrawParams PlainSpriteDraw(tev::SpriteImage* image, float x, float y) {
  tev::SpriteDrawParams params{};
  params.image = image;
  params.x = x;
  params.y = y;
  params.scaleX = 1.0f;
  params.scaleY = 1.0f;
  params.srcRight = image ? image->width : 0;
  params.srcBottom = image ? image->height : 0;
  params.color = 0xFFFFFFFFu;
  params.renderMode = 1;
  return params;
}

}  // namespace renderer_testing
