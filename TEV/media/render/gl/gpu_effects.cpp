// The GPU renderer's shader effects, taken from the effect module
// (dll/libFX.so, fx_module_abi.h): the bicubic final draw, the sprite and
// whole-screen effects (plain draw, raster wave, radial blur), and the
// raster grid that waves a picture without shaders.
//
// The module is looked for as "dll/libFX.so" in the program folder, then
// "libFX.so" there (the bicubic effect looks in "dll" only); it is opened,
// its effects are built into programs, and it is closed again. Created with
// the device and after every reset, released before every reset and at
// destruction; game thread (or the UI thread holding the device).
#include <dlfcn.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/error_report.h"
#include "media/pixels/sine_table.h"
#include "media/render/gl/fx_module_abi.h"
#include "media/render/gl/gpu_renderer.h"
#include "sys/debug_output.h"
#include "sys/library.h"
#include "sys/text_codec.h"

namespace tev {


namespace {

// Returned when memory or the grid cannot be set up. This is kept apart from the 0 and 1 results
// the loaders return otherwise.
constexpr int32_t ResultFail = int32_t(0x80004005u);
// Writes the source as it is, alpha included, over what is already there.
constexpr BlendState ReplaceBlend{BlendOp::Add, BlendFactor::One, BlendFactor::Zero};

std::string g_moduleFolder;  // tests only; empty: the program folder

// The test override comes first. Without it, the program folder is converted to UTF-8. With no
// system state the folder is empty, so the file names are looked up relative to the working
// directory.
std::string ModuleFolder() {
  if (!g_moduleFolder.empty()) return g_moduleFolder;
  return g_system ? sys::toUtf8(g_system->programFolder) : std::string();
}

// The open module, closed when it goes.
class FxModule {
 public:
  // "dll/libFX.so" in the folder, then (when allowed) "libFX.so" there.
  explicit FxModule(bool programFolderToo) {
    const std::string folder = ModuleFolder();
    const std::string base = folder.empty() ? std::string() : folder + "/";
    // RTLD_NOW makes a module with unresolved symbols fail to open here rather than later, and
    // RTLD_LOCAL keeps its symbols out of the global lookup.
    handle_ = sys::openLibraryFile(base + "dll/libFX.so", RTLD_NOW | RTLD_LOCAL);
    if (!handle_ && programFolderToo) handle_ = sys::openLibraryFile(base + "libFX.so", RTLD_NOW | RTLD_LOCAL);
    // The module counts as open only once this symbol is found.
    if (handle_) find_ = reinterpret_cast<TevFxFindResourceFunction>(dlsym(handle_, TevFxFindResourceSymbol));
  }
  ~FxModule() {
    if (handle_) dlclose(handle_);
  }
  // Not copyable, so each handle is closed exactly once.
  FxModule(const FxModule&) = delete;
  FxModule& operator=(const FxModule&) = delete;

  bool Open() const { return find_ != nullptr; }
  const TevFxResource* Find(const char* name) const { return find_ ? find_(name) : nullptr; }

 private:
  void* handle_ = nullptr;
  TevFxFindResourceFunction find_ = nullptr;
};

// Returns null when the module has no resource of that name or the program does not build. A build
// failure is logged with the technique and the build log.
gpu::Program* CreateEffect(gpu::Device& device, const FxModule& module, const char* resourceName) {
  const TevFxResource* resource = module.Find(resourceName);
  if (!resource) return nullptr;
  std::string log;
  gpu::Program* program = device.CreateProgram(resource->vertexShader, resource->fragmentShader, &log);
  if (!program) LogError("effect %s (%s) did not build: %s", resourceName, resource->technique, log.c_str());
  return program;
}

// Direct3D's shader level bits of a version (major x 0x100 + minor).
uint32_t VertexShaderLevel(uint32_t version) {
  uint32_t level = 0;
  if (version > 0x100) level |= 0x1;
  if (version >= 0x200) level |= 0x10;
  if (version >= 0x300) level |= 0x80;
  if (version >= 0x400) level |= 0x10;
  return level;
}

// For example, version 0x200 passes every test up to and including the 0x200 one, giving 0x1F.
uint32_t PixelShaderLevel(uint32_t version) {
  uint32_t level = 0;
  if (version > 0x100) level |= 0x1;
  if (version > 0x101) level |= 0x2;
  if (version > 0x102) level |= 0x4;
  if (version > 0x103) level |= 0x8;
  if (version >= 0x200) level |= 0x10;
  if (version >= 0x300) level |= 0x80;
  if (version >= 0x400) level |= 0x100;
  if (version > 0x400) level |= 0x200;
  return level;
}

}  // namespace

// An empty folder goes back to using the program folder.
void Direct3DRenderer::SetModuleFolder(const std::string& folder) { g_moduleFolder = folder; }

int32_t Direct3DRenderer::D3DLoadBicubicEffect() {
  // Loads nothing and reports success unless the present filter is 3.
  if (presentFilter != 3) return 1;
  FxModule module(false);
  if (module.Open()) bicubicEffect = CreateEffect(*device_, module, "BICUBIC");
  if (!bicubicEffect) {
    sys::debugOutput("Load Library Error : FX.dll \n");
    return 0;
  }
  return 1;
}

// Any earlier state is released first, so reloading after a reset does not leak. Returns
// ResultFail when allocation or the grid fails. Returns 0 otherwise, including when the module is
// missing. In that case fxState exists with no grid and no programs, and FxEffectDraw falls back
// to the plain picture.
int32_t Direct3DRenderer::FxEffectsLoad() {
  FxEffectsRelease();
  fxState = new (std::nothrow) FxEffectState;
  if (!fxState) {
    sys::debugOutput("Memory Allocate Error : Load Effect \n");
    return ResultFail;
  }
  FxModule module(true);
  if (!module.Open()) {
    sys::debugOutput("Load Library Error : FX.dll \n");
    return 0;
  }
  FxEffectState& state = *fxState;
  state.vertexShaderLevel = VertexShaderLevel(caps.vertexShaderVersion);
  state.pixelShaderLevel = PixelShaderLevel(caps.pixelShaderVersion);

  // The grid: one cell per 16 pixels of the render target, one more each way.
  const int32_t cellsAcross = (targetWidth >> 4) + 1;
  const int32_t cellsDown = (targetHeight >> 4) + 1;
  // For an 800 x 600 target there are 51 x 38 cells. That gives 52 x 39 = 2028 vertices and 51 x
  // 38 x 2 = 3876 triangles.
  state.gridColumns = cellsAcross + 1;
  state.gridRows = cellsDown + 1;
  state.vertexCount = state.gridColumns * state.gridRows;
  state.primitiveCount = cellsAcross * cellsDown * 2;
  try {
    state.vertices.resize(size_t(state.vertexCount));
  } catch (const std::bad_alloc&) {
    sys::debugOutput("fx effect : CreateVertexBuffer Error \n");
    return ResultFail;
  }
  for (int32_t r = 0; r < state.gridRows; ++r) {
    for (int32_t c = 0; c < state.gridColumns; ++c) {
      gpu::SpriteVertex& vertex = state.vertices[size_t(r) * size_t(state.gridColumns) + size_t(c)];
      // The vertices run from -1 to 1 across and from 1 at the top row to -1 at the bottom. u and
      // v run from 0 to 1, moved in by 0.005 of a cell.
      vertex.x = float(2 * c) / float(cellsAcross) - 1;
      vertex.y = float(2 * cellsDown - 2 * r) / float(cellsDown) - 1;
      vertex.z = 0;
      vertex.color = 0xFFFFFFFFu;
      vertex.u = (float(c) + 0.005f) / float(cellsAcross);
      vertex.v = (float(r) + 0.005f) / float(cellsDown);
    }
  }
  // 32-bit indices: a grid of 4064 or more pixels across has more vertices
  // than 16 bits can number.
  std::vector<uint32_t> indices;
  try {
    // Reserving up front makes any allocation failure surface here, so the push_backs below never
    // reallocate.
    indices.reserve(size_t(state.primitiveCount) * 3);
  } catch (const std::bad_alloc&) {
    sys::debugOutput("fx effect : CreateIndexBuffer Error \n");
    return ResultFail;
  }
  const uint32_t columns = uint32_t(state.gridColumns);
  for (int32_t r = 0; r < cellsDown; ++r) {
    for (int32_t c = 0; c < cellsAcross; ++c) {
      // k is the top-left vertex of the cell. Each cell becomes two triangles: top-right,
      // bottom-right, bottom-left, and top-right, bottom-left, top-left. With 52 columns, cell (0,
      // 0) gives 1, 53, 52 and 1, 52, 0.
      const uint32_t k = uint32_t(r) * columns + uint32_t(c);
      for (uint32_t index : {k + 1, k + columns + 1, k + columns, k + 1, k + columns, k}) indices.push_back(index);
    }
  }
  // state.vertices is kept after the grid is created because FxGridWave rewrites it and uploads it
  // again.
  state.grid = device_->CreateGrid(state.vertices.data(), state.vertexCount, indices.data(),
                                   int32_t(indices.size()));
  if (!state.grid) {
    sys::debugOutput("fx effect : CreateVertexBuffer Error \n");
    return ResultFail;
  }

  // Each program is built only when the renderer allows shader effects and the device's levels
  // include the bits it needs. Loaded bits 1, 2 and 4 record which programs were built.
  if (rendererBits & RendererBitShaderEffects) {
    if ((state.vertexShaderLevel & 1) && (state.pixelShaderLevel & 1)) {
      state.drawEffect = CreateEffect(*device_, module, "DRAW_PRIMITIVE_UP2D");
      if (state.drawEffect) state.loaded |= 1;
      else sys::debugOutput("Load Effect Error : VRN3D_EFFECT_TYPE_DRAW");
    }
    if (state.pixelShaderLevel & 0x10) {
      state.rasterEffect = CreateEffect(*device_, module, "RASTER");
      if (state.rasterEffect) state.loaded |= 2;
      else sys::debugOutput("Load Effect Error : VRN3D_EFFECT_TYPE_RASTER");
    }
    if ((state.vertexShaderLevel & 1) && (state.pixelShaderLevel & 0x10)) {
      state.radialBlurEffect = CreateEffect(*device_, module, "RADIAL_BLUR");
      if (state.radialBlurEffect) state.loaded |= 4;
      else sys::debugOutput("Load Effect Error : VRN3D_EFFECT_TYPE_RADIAL_BLUE");
    }
  }
  // Success also returns 0.
  return 0;
}

void Direct3DRenderer::FxEffectsRelease() {
  if (!fxState) return;
  // Without a device the programs and grid are not released, but the state is still deleted.
  // Calling this again does nothing.
  if (device_) {
    device_->ReleaseProgram(fxState->drawEffect);
    device_->ReleaseProgram(fxState->rasterEffect);
    device_->ReleaseProgram(fxState->radialBlurEffect);
    device_->ReleaseGrid(fxState->grid);
  }
  delete fxState;
  fxState = nullptr;
}

// Returns 0 in every case, including when there is no grid.
int32_t Direct3DRenderer::FxGridWave(float offset, float undulateX, float undulateY) {
  if (!fxState || !fxState->grid) return 0;
  FxEffectState& state = *fxState;
  const int32_t rows = state.gridRows;
  const int32_t columns = state.gridColumns;
  // An offset of 1 gives a phase of 511.
  const int64_t phase = TruncToInt32(double(offset) * 511.0);
  // For 39 rows and 52 columns the steps are 511/39 = 13 and 511/52 = 9.
  const int64_t rowStep = 511 / rows;
  const int64_t columnStep = 511 / columns;
  int64_t k = 0;
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < columns; ++j, ++k) {
      gpu::SpriteVertex& vertex = state.vertices[size_t(k)];
      // Positions are rebuilt from the grid layout on every call, so waves do not build up. The x
      // shift depends only on the row, so each row slides sideways. The y shift follows the
      // running vertex index k. An amplitude of 0.1 x undulate is 5% of the target's size, because
      // each axis spans 2.
      vertex.x = float(2 * j) / float(columns - 1) - 1 +
                 0.1f * undulateX * EngineSineFloat(phase + (i + 1) * rowStep);
      vertex.y = float(2 * (rows - 1) - 2 * i) / float(rows - 1) - 1 +
                 0.1f * undulateY * EngineSineFloat(phase + (k + 1) * columnStep);
    }
  }
  device_->UpdateGridVertices(state.grid, state.vertices.data(), state.vertexCount);
  return 0;
}

// fxState->rasterEffect must be non-null, which the callers check. parameters must hold three
// floats. The engine's sine table and the virtual screen's offset and size in target pixels are
// handed to the shader along with the wave settings.
void Direct3DRenderer::DrawRaster(gpu::TextureRef source, const float* parameters,
                                  const gpu::SpriteVertex (&quad)[4]) {
  gpu::Program* raster = fxState->rasterEffect;
  device_->SetProgramFloat(raster, "offset", parameters[0]);
  device_->SetProgramFloat(raster, "undulate_x", parameters[1]);
  device_->SetProgramFloat(raster, "undulate_y", parameters[2]);
  device_->SetProgramInts(raster, "tev_Sine", EngineSineTable(), EngineSineEntries);
  device_->SetProgramVector(raster, "tev_Virtual", float((targetWidth - geometry.virtualWidth) / 2),
                            float((targetHeight - geometry.virtualHeight) / 2), float(geometry.virtualWidth),
                            float(geometry.virtualHeight));
  device_->SetTexture(0, source);
  device_->DrawProgramStrip(raster, "g_Texture", quad);
}

// Effect 0 draws through the plain program, 1 waves the picture and 2 blurs it radially. Any other
// id draws nothing and returns 1. Effects 0 and 2 return 0 without drawing when their program is
// missing.
int32_t Direct3DRenderer::FxEffectDraw(gpu::TextureRef texture, int32_t textureWidth, int32_t textureHeight,
                                       int32_t effectId, const float* parameters,
                                       const gpu::SpriteVertex (&quad)[4]) {
  static const float NoParameters[3] = {0, 0, 0};
  if (!parameters) parameters = NoParameters;
  FxEffectState* state = fxState;
  switch (effectId) {
    case 0:
      if (!state || !state->drawEffect) return 0;
      device_->SetTexture(0, texture);
      device_->DrawProgramStrip(state->drawEffect, "g_Texture", quad);
      return 1;
    case 1: {
      const bool raster = state && state->rasterEffect;
      if (!raster && (!state || !state->grid)) {
        // No effect and no grid (the module is missing): the plain picture.
        device_->SetTexture(0, texture);
        device_->DrawSpriteStrip(quad);
        return 1;
      }
      // The sprite alone, as it is, on a clear effect target ...
      if (!EffectTargetsReady()) return 1;
      gpu::SpriteVertex plain[4];
      for (int i = 0; i < 4; ++i) plain[i] = quad[i];
      if (raster)
        for (gpu::SpriteVertex& vertex : plain) vertex.color = 0xFFFFFFFFu;
      device_->SetRenderTarget(effectTargets[0]);
      device_->Clear(0x00000000u);
      // Replace blending keeps the sprite's alpha in the effect target. The sprite's own render
      // mode is then used only when compositing back.
      device_->SetBlend(ReplaceBlend);
      device_->SetTexture(0, texture);
      // The world and projection set by DrawSprite are still active, so the sprite lands in the
      // effect target where it would land on screen.
      device_->DrawSpriteStrip(plain);
      device_->SetRenderTarget(renderTarget);
      device_->SetBlend(GpuBlendStateOf(spriteRenderMode_));
      if (raster) {
        // ... moved pixel by pixel over the virtual screen as the software
        // wave moves them, in the sprite's colour.
        gpu::SpriteVertex full[4];
        FullTargetQuad(full);
        for (gpu::SpriteVertex& vertex : full) vertex.color = quad[0].color;
        // The full quad is already in target space, so the world matrix is the identity.
        device_->SetTransforms(gpu::Matrix::Identity(), view, spriteProjection_);
        DrawRaster(gpu::TextureRef::Of(effectTargets[0]), parameters, full);
        return 1;
      }
      // ... or drawn through the waved grid. The grid spans the whole
      // target, so it takes no world matrix of the sprite's.
      FxGridWave(parameters[0], parameters[1], parameters[2]);
      device_->SetTransforms(gpu::Matrix::Identity(), view, spriteProjection_);
      device_->SetTexture(0, gpu::TextureRef::Of(effectTargets[0]));
      device_->DrawGrid(state->grid);
      return 1;
    }
    case 2:
      if (!state || !state->radialBlurEffect) return 0;
      // The blur receives the source texture's size in texels.
      device_->SetProgramFloat(state->radialBlurEffect, "g_TextureWidth", float(textureWidth));
      device_->SetProgramFloat(state->radialBlurEffect, "g_TextureHeight", float(textureHeight));
      device_->SetProgramFloat(state->radialBlurEffect, "offset_x", parameters[0]);
      device_->SetProgramFloat(state->radialBlurEffect, "offset_y", parameters[1]);
      device_->SetProgramFloat(state->radialBlurEffect, "level", parameters[2]);
      device_->SetTexture(0, texture);
      device_->DrawProgramStrip(state->radialBlurEffect, "g_Texture", quad);
      return 1;
    default: return 1;
  }
}

// Draws the render target through the effect into the cleared effectTargets[0], then draws that
// target back over the virtual screen. Returns 1 in every case.
int32_t Direct3DRenderer::ScreenFxDrawD3D(int32_t effectId, const float* parameters) {
  if (!DeviceReady() || !renderTarget || !EffectTargetsReady()) return 1;
  static const float NoParameters[3] = {0, 0, 0};
  if (!parameters) parameters = NoParameters;
  const float W = float(targetWidth);
  const float H = float(targetHeight);
  const float vw = float(geometry.virtualWidth);
  const float vh = float(geometry.virtualHeight);
  const float uL = (float((targetWidth - geometry.virtualWidth) / 2) + 0.5f) / W;
  // uR is half a texel short of FullTargetQuad's. For W = 800 and a virtual width of 640, uL =
  // 0.100625 and uR = 0.9.
  const float uR = uL + (vw - 0.5f) / W;
  const float vT = (float((targetHeight - geometry.virtualHeight) / 2) + 0.5f) / H;
  const float vB = vT + (vh - 0.5f) / H;
  const gpu::SpriteVertex quad[4] = {{-vw / W, vh / H, 0, 0xFFFFFFFFu, uL, vT},
                                     {vw / W, vh / H, 0, 0xFFFFFFFFu, uR, vT},
                                     {-vw / W, -vh / H, 0, 0xFFFFFFFFu, uL, vB},
                                     {vw / W, -vh / H, 0, 0xFFFFFFFFu, uR, vB}};
  const gpu::Matrix identity = gpu::Matrix::Identity();
  // With identity transforms the quad's coordinates reach the target unchanged.
  device_->SetTransforms(identity, identity, identity);
  device_->SetRenderTarget(effectTargets[0]);
  // For ids other than 0 to 2, and for effect 1 with neither the raster program nor the grid, this
  // cleared target is what gets drawn back.
  device_->Clear(0x00000000u);
  device_->SetSampler(0, gpu::Filter::Point, gpu::Addressing::Clamp);
  const gpu::TextureRef picture = gpu::TextureRef::Of(renderTarget);
  FxEffectState* state = fxState;
  if (effectId == 1 && state && state->rasterEffect) {
    DrawRaster(picture, parameters, quad);
  } else if (effectId == 1) {
    // Without the raster effect the grid waves the picture; without the grid
    // (no module) the picture stays as it is.
    if (state && state->grid) {
      FxGridWave(parameters[0], parameters[1], parameters[2]);
      device_->SetTexture(0, picture);
      device_->DrawGrid(state->grid);
    }
  } else if (effectId == 0 || effectId == 2) {
    // When the program for effect 0 or 2 is missing, FxEffectDraw draws nothing and the target
    // stays clear.
    FxEffectDraw(picture, targetWidth, targetHeight, effectId, parameters, quad);
  }
  device_->SetRenderTarget(renderTarget);
  device_->SetTexture(0, gpu::TextureRef::Of(effectTargets[0]));
  device_->DrawSpriteStrip(quad);
  device_->SetTexture(0, {});
  return 1;
}

int32_t Direct3DRenderer::DrawScreenFx(int32_t effectId, const void* values) {
  // values is read as three floats, and zeros are used when it is null.
  return ScreenFxDrawD3D(effectId, static_cast<const float*>(values));
}

}  // namespace tev
