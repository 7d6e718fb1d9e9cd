// The render device's creation words, and the renderers and image store (not
// built yet: creation logs once and hands out a stand-in renderer that draws
// nothing; the image store holds nothing).
#include "render_device.h"

#include "core/error_report.h"

namespace tev {
namespace {

// Stand-ins for the renderers until they are built: distinct non-null objects
// so that "which renderer is in use" stays answerable.
struct RendererStandIn {
  int kind;
};
RendererStandIn g_direct3dStandIn{1};
RendererStandIn g_dibStandIn{2};

}  // namespace

RendererCreateParams RendererCreateParamsFrom(const TevSystemParameters& params, sys::Window* window) {
  const uint32_t flags = params.engineFlags;
  RendererCreateParams create{};
  create.hwnd = window;
  create.clientWidth = params.clientWidth;
  create.clientHeight = params.clientHeight;
  create.virtualWidth = params.virtualWidth;
  create.virtualHeight = params.virtualHeight;
  create.rendererBits = ((flags & EngineFlagSmoothScaling) ? 1u : 0u) | (params.frameSync == 1 ? 2u : 0u) |
                        ((flags & EngineFlagShaderEffects) ? 4u : 0u);
  create.adapter = params.adapter;
  // The aspect table maps 0..3 onto themselves.
  create.aspectValue = params.aspectMode;
  if (flags & 0x800) {
    create.presentFilter = 3;
  } else if (flags & 0x400) {
    create.presentFilter = 2;
  } else if (flags & 0x200) {
    create.presentFilter = 1;
  } else {
    create.presentFilter = (flags & EngineFlagSmoothScaling) ? 2 : 0;
  }
  if (flags & 0x4000) {
    create.spriteFilter = 2;
  } else if (flags & 0x2000) {
    create.spriteFilter = 1;
  } else {
    create.spriteFilter = (flags & EngineFlagSmoothScaling) ? 2 : 0;
  }
  return create;
}

void* D3DRendererCreate(const RendererCreateParams&) {
  LogNotBuilt("D3DRendererCreate");
  return &g_direct3dStandIn;
}
void D3DRendererDestroy(void*) { LogNotBuilt("D3DRendererDestroy"); }
void* DibRendererCreate(const RendererCreateParams&) {
  LogNotBuilt("DibRendererCreate");
  return &g_dibStandIn;
}
void DibRendererDestroy(void*) { LogNotBuilt("DibRendererDestroy"); }

bool ImageStoreCreate(int32_t) {
  LogNotBuilt("ImageStoreCreate");
  return true;
}
void ImageStoreRelease() { LogNotBuilt("ImageStoreRelease"); }

}  // namespace tev
