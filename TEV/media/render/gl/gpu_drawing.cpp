// The GPU renderer's drawing into the render target: sprites as textured
// quads with their world matrices, blends, addressing and filters, the
// screen-transition capture, cross-fades through the two effect targets, and
// the capture of the render target's virtual screen.
//
// Quads are in the render target's normalised space: the target's width and
// height each span 2.0, x to the right and y up; the sprite's top-left pixel
// lands on the virtual screen's pixel (x, y), centred in the target.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "media/render/gl/gpu_renderer.h"
#include "media/render/render_mode.h"
#include "sys/debug_output.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"

namespace tev {
namespace {

constexpr float Pi = 3.14159265358979323846f;
// A unit of 1/512 turn in radians.
constexpr float AngleUnit = 2 * Pi / 512;
// Plain alpha blending: the source is weighted by its alpha and what is already there by one minus
// that alpha; the draws below put this state back when they finish.
constexpr BlendState DefaultBlend{BlendOp::Add, BlendFactor::SourceAlpha, BlendFactor::InverseSourceAlpha};
// The source replaces what is already there, alpha included, so the colour and alpha of what was
// drawn before have no effect on the result.
constexpr BlendState ReplaceBlend{BlendOp::Add, BlendFactor::One, BlendFactor::Zero};

// The offset sits in the fourth row because points are row vectors (v' = v x M), so a translation
// multiplied on the right takes effect after the factors to its left.
gpu::Matrix Translation(float x, float y, float z) {
  gpu::Matrix matrix = gpu::Matrix::Identity();
  matrix.m[3][0] = x;
  matrix.m[3][1] = y;
  matrix.m[3][2] = z;
  return matrix;
}

gpu::Matrix Scaling(float x, float y, float z) {
  gpu::Matrix matrix = gpu::Matrix::Identity();
  matrix.m[0][0] = x;
  matrix.m[1][1] = y;
  matrix.m[2][2] = z;
  return matrix;
}

// Left-handed rotations about x, y and z (v' = v x M).
gpu::Matrix Rotation(int axis, float angle) {
  // a and b are the two axes the rotation mixes: axis 0 gives (1, 2), axis 1 gives (0, 2) and axis
  // 2 gives (0, 1). For axis 2 and a quarter turn, c = 0 and s = 1, so m[0][1] = 1 and m[1][0] =
  // -1, which takes (1, 0, 0) to (0, 1, 0).
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  gpu::Matrix matrix = gpu::Matrix::Identity();
  const int a = axis == 0 ? 1 : 0;
  const int b = axis == 2 ? 1 : 2;
  matrix.m[a][a] = c;
  matrix.m[b][b] = c;
  if (axis == 1) {
    matrix.m[0][2] = -s;
    matrix.m[2][0] = s;
  } else {
    matrix.m[a][b] = s;
    matrix.m[b][a] = -s;
  }
  return matrix;
}

// With a width and height of 2, x and y pass through unchanged, and z from nearZ to farZ maps onto
// 0 to 1. For (2, 2, 1, 1000), z = 1 gives 1/999 - 1/999 = 0.
gpu::Matrix OrthoLH(float width, float height, float nearZ, float farZ) {
  gpu::Matrix matrix = gpu::Matrix::Identity();
  matrix.m[0][0] = 2 / width;
  matrix.m[1][1] = 2 / height;
  matrix.m[2][2] = 1 / (farZ - nearZ);
  matrix.m[3][2] = nearZ / (nearZ - farZ);
  return matrix;
}

// m[2][3] = 1 copies z into w, so x and y are divided by depth; the z terms map nearZ to 0 and
// farZ to 1.
gpu::Matrix PerspectiveFovLH(float fieldOfView, float aspect, float nearZ, float farZ) {
  gpu::Matrix matrix{};
  const float yScale = 1.0f / std::tan(fieldOfView / 2);
  matrix.m[0][0] = yScale / aspect;
  matrix.m[1][1] = yScale;
  matrix.m[2][2] = farZ / (farZ - nearZ);
  matrix.m[2][3] = 1;
  matrix.m[3][2] = -nearZ * farZ / (farZ - nearZ);
  return matrix;
}

// The orthographic case leaves the quads' normalised coordinates where they are. The perspective
// case uses a quarter-turn field of view, so yScale is 1, and the Scaling on the right multiplies
// the projected x and y by 5.
gpu::Matrix SpriteProjection(bool perspective) {
  if (!perspective) return OrthoLH(2, 2, 1.0f, 1000.0f);
  return PerspectiveFovLH(Pi / 2, 1.0f, 0.1f, 1000.0f) * Scaling(5, 5, 1);
}

// Rejects NaN and both infinities, which would otherwise pass into the vertex maths.
bool Finite(float value) { return std::isfinite(value); }

}  // namespace

// Row vectors run left to right. The point is moved by the centre offset, scaled, turned about x,
// then y, then z, sheared (sprites only), and finally placed. centerY is negated because y points
// up.
gpu::Matrix Direct3DRenderer::WorldOf(const SpriteDrawParams& params, int32_t w, int32_t h, float scaleX,
                                      float scaleY, bool crossFade) const {
  const float W = float(targetWidth);
  const float H = float(targetHeight);
  gpu::Matrix world = Translation(float(params.centerX) / W, -float(params.centerY) / H, 0) *
                      Scaling(scaleX, scaleY, 1) * Rotation(0, params.rotateX * AngleUnit) *
                      Rotation(1, params.rotateY * AngleUnit) * Rotation(2, params.rotateZ * AngleUnit);
  if (!crossFade) {
    gpu::Matrix shear = gpu::Matrix::Identity();
    // Row-vector shear: y gains x times tan(skewY), and x gains y times tan(skewX).
    shear.m[0][1] = std::tan(params.skewY * AngleUnit);
    shear.m[1][0] = std::tan(params.skewX * AngleUnit);
    world = world * shear;
  }
  // In this example W = 800, the virtual width is 640, x = 0 and w = 100. Then x = (-1 + 100 +
  // 160)/800 - 1 = -0.67625, and the left edge is -0.67625 - 100/800 = -0.80125. The virtual
  // screen's left edge is at -0.8, so the -0.5 moves the quad half a pixel to the left. y works
  // the same way but is negated.
  const float x = ((params.x - 0.5f) * 2 + float(w) + (W - float(geometry.virtualWidth))) / W - 1;
  const float y = -(((params.y - 0.5f) * 2 + float(h) + (H - float(geometry.virtualHeight))) / H - 1);
  // Depth is used only for cross-fades. Sprites stay at z = 0.
  return world * Translation(x, y, crossFade ? params.z : 0);
}

// Filter settings 0 and 1 always use point sampling. Setting 2 uses linear sampling only when the
// sprite is scaled, so scaleX = 1 with scaleY = 1.5 gives Linear. Any other setting leaves the
// stage's stored filter as it was.
void Direct3DRenderer::SetSpriteFilter(int stage, float scaleX, float scaleY) {
  gpu::Filter filter;
  switch (spriteFilter) {
    case 0:
    case 1: filter = gpu::Filter::Point; break;
    case 2: filter = (scaleX != 1.0f || scaleY != 1.0f) ? gpu::Filter::Linear : gpu::Filter::Point; break;
    default: return;  // the filters stay as they are
  }
  spriteFilterState_[stage] = filter;
}

// The quad covers the virtual screen centred in the target, with texture coordinates at pixel
// centres. For W = 800 and a virtual width of 640, uL = (80 + 0.5)/800 = 0.100625 and uR =
// 0.900625. When the difference is odd, the integer division rounds the offset down.
void Direct3DRenderer::FullTargetQuad(gpu::SpriteVertex (&quad)[4]) const {
  const float W = float(targetWidth);
  const float H = float(targetHeight);
  const float vw = float(geometry.virtualWidth);
  const float vh = float(geometry.virtualHeight);
  const float uL = (float((targetWidth - geometry.virtualWidth) / 2) + 0.5f) / W;
  const float uR = uL + vw / W;
  const float vT = (float((targetHeight - geometry.virtualHeight) / 2) + 0.5f) / H;
  const float vB = vT + vh / H;
  quad[0] = {-vw / W, vh / H, 0, 0xFFFFFFFFu, uL, vT};
  quad[1] = {vw / W, vh / H, 0, 0xFFFFFFFFu, uR, vT};
  quad[2] = {-vw / W, -vh / H, 0, 0xFFFFFFFFu, uL, vB};
  quad[3] = {vw / W, -vh / H, 0, 0xFFFFFFFFu, uR, vB};
}

// The source rectangle a sprite draws from: the whole rectangle asked for,
// also where it reaches past the image. Out there the sampler's addressing
// decides what shows (clamp repeats the texture's edge texels, wrap repeats
// the image), and the quad keeps the rectangle's size, so that a scaled or
// turned sprite turns about the same centre as in the software renderer.
static bool SourceOf(const SpriteDrawParams& params, TevRect* source) {
  *source = {params.srcLeft, params.srcTop, params.srcRight, params.srcBottom};
  // The differences are taken in 64 bits so that extreme edges cannot overflow. Empty or inverted
  // rectangles fail, and so do spans above INT32_MAX, which keeps the callers' int32 w and h
  // exact.
  return int64_t{source->right} - source->left > 0 && int64_t{source->bottom} - source->top > 0 &&
         int64_t{source->right} - source->left <= INT32_MAX && int64_t{source->bottom} - source->top <= INT32_MAX;
}

// Returns 0 only when no image is given. Every other failure returns 1 without drawing anything.
int32_t Direct3DRenderer::DrawSprite(const SpriteDrawParams& params) {
  if (!params.image) return 0;
  TextureSlot* slot = SlotOf(params.image);
  if (!slot || !slot->texture || !DeviceReady() || !renderTarget) return 1;
  if (!Finite(params.x) || !Finite(params.y) || !Finite(params.scaleX) || !Finite(params.scaleY)) return 1;
  TevRect source;
  if (!SourceOf(params, &source)) return 1;
  const int32_t w = source.right - source.left;
  const int32_t h = source.bottom - source.top;
  const float W = float(targetWidth);
  const float H = float(targetHeight);
  const float tw = float(slot->textureWidth);
  const float th = float(slot->textureHeight);
  // Texture coordinates are divided by the slot's texture size, not the image size. A left edge of
  // 32 in a 256-texel texture gives 0.125. uR and vB are found by adding the width and height, so
  // a rectangle that reaches past the texture runs past 1.
  const float uL = float(source.left) / tw;
  const float uR = uL + float(w) / tw;
  const float vT = float(source.top) / th;
  const float vB = vT + float(h) / th;
  // The quad is centred on the origin and spans 2w/W by 2h/H, which is w by h pixels. The vertices
  // run top-left, top-right, bottom-left, bottom-right to form a strip.
  const gpu::SpriteVertex quad[4] = {{-w / W, h / H, 0, params.color, uL, vT},
                                     {w / W, h / H, 0, params.color, uR, vT},
                                     {-w / W, -h / H, 0, params.color, uL, vB},
                                     {w / W, -h / H, 0, params.color, uR, vB}};
  device_->SetRenderTarget(renderTarget);
  device_->SetBlend(GpuBlendStateOf(params.renderMode));
  const gpu::Matrix world = WorldOf(params, w, h, params.scaleX, params.scaleY, false);
  // FxEffectDraw's wave paths reuse this projection and render mode when they composite, so both
  // must be stored before the effect is called.
  spriteProjection_ = SpriteProjection(params.perspective != 0);
  spriteRenderMode_ = params.renderMode;
  device_->SetTransforms(world, view, spriteProjection_);
  // Addressing setting 1 wraps. Every other value clamps.
  const gpu::Addressing addressing = params.addressing == 1 ? gpu::Addressing::Wrap : gpu::Addressing::Clamp;
  SetSpriteFilter(0, params.scaleX, params.scaleY);
  device_->SetSampler(0, spriteFilterState_[0], addressing);
  if (!params.fx) {
    device_->SetTexture(0, gpu::TextureRef::Of(slot->texture));
    device_->DrawSpriteStrip(quad);
  } else {
    // The effect reads three floats from values, and FxEffectDraw substitutes zeros when the
    // pointer is null.
    const auto* parameters = static_cast<const float*>(params.fx->values);
    FxEffectDraw(gpu::TextureRef::Of(slot->texture), slot->textureWidth, slot->textureHeight, params.fx->effectId,
                 parameters, quad);
  }
  // Render mode 1 leaves its blend state set; every other mode returns to plain alpha blending.
  if (params.renderMode != 1) device_->SetBlend(DefaultBlend);
  device_->SetTexture(0, {});
  ReportUploadWarnings();
  return 1;
}

void Direct3DRenderer::ReportUploadWarnings() {
  // Shows one topmost message box for each upload warning the device has counted since the last
  // call.
  for (int32_t count = device_->TakeUploadWarnings(); count > 0; --count)
    sys::messageBox(nullptr, sys::cp932("ディスプレイメモリが不足しています。"), sys::cp932("警告"),
                    sys::MbOk | sys::MbTopmost);
}

// Draws a screen capture as a sprite that keeps its position, scale, rotations and colour, with
// render mode 1, no pivot offset, no effect, clamping, no skew and the orthographic projection.
int32_t Direct3DRenderer::DrawScreenCapture(const SpriteDrawParams& params) {
  SpriteDrawParams capture = params;
  capture.renderMode = 1;
  capture.centerX = 0;
  capture.centerY = 0;
  capture.fx = nullptr;
  capture.addressing = 0;
  capture.skewX = 0;
  capture.skewY = 0;
  capture.perspective = 0;
  return DrawSprite(capture);
}

int32_t Direct3DRenderer::DrawTransition(const TransitionDrawParams& params) {
  const SpriteDrawParams& appearing = params.appearing;
  const SpriteDrawParams& disappearing = params.disappearing;
  if (!appearing.image || !disappearing.image) {
    // When only one image is given, it is drawn as an ordinary sprite. When neither is given,
    // nothing is drawn. Both cases return 1.
    if (appearing.image || disappearing.image) DrawSprite(appearing.image ? appearing : disappearing);
    return 1;
  }
  TextureSlot* slotA = SlotOf(appearing.image);
  TextureSlot* slotB = SlotOf(disappearing.image);
  if (!slotA || !slotB || !slotA->texture || !slotB->texture || !DeviceReady() || !renderTarget ||
      !EffectTargetsReady())
    return 1;
  // Only the appearing sprite's scale is checked, because drawInto uses that scale for both
  // sprites.
  if (!Finite(appearing.x) || !Finite(appearing.y) || !Finite(disappearing.x) || !Finite(disappearing.y) ||
      !Finite(appearing.scaleX) || !Finite(appearing.scaleY))
    return 1;
  // Both sprites are drawn with the orthographic projection whatever their perspective flags say.
  const gpu::Matrix ortho = SpriteProjection(false);
  // Each sprite alone into its effect target, with the appearing sprite's
  // scale and rotations and its own position, centre offset and depth.
  auto drawInto = [&](const SpriteDrawParams& sprite, TextureSlot& slot) {
    TevRect source;
    // If the rectangle is invalid, the effect target keeps what it already holds: the clear for
    // the disappearing sprite, or the copied picture for the appearing one.
    if (!SourceOf(sprite, &source)) return;
    SpriteDrawParams placed = sprite;
    placed.rotateX = appearing.rotateX;
    placed.rotateY = appearing.rotateY;
    placed.rotateZ = appearing.rotateZ;
    const int32_t w = source.right - source.left;
    const int32_t h = source.bottom - source.top;
    const float W = float(targetWidth);
    const float H = float(targetHeight);
    const float tw = float(slot.textureWidth);
    const float th = float(slot.textureHeight);
    const float uL = float(source.left) / tw;
    const float uR = uL + float(w) / tw;
    const float vT = float(source.top) / th;
    const float vB = vT + float(h) / th;
    const gpu::SpriteVertex quad[4] = {{-w / W, h / H, 0, sprite.color, uL, vT},
                                       {w / W, h / H, 0, sprite.color, uR, vT},
                                       {-w / W, -h / H, 0, sprite.color, uL, vB},
                                       {w / W, -h / H, 0, sprite.color, uR, vB}};
    // With crossFade set, WorldOf skips the shear and places the sprite at its own z.
    device_->SetTransforms(WorldOf(placed, w, h, appearing.scaleX, appearing.scaleY, true), view, ortho);
    // Replace blending writes the sprite's alpha into the target, and the final step depends on
    // that alpha.
    device_->SetBlend(ReplaceBlend);
    SetSpriteFilter(0, appearing.scaleX, appearing.scaleY);
    device_->SetSampler(0, spriteFilterState_[0],
                        sprite.addressing == 1 ? gpu::Addressing::Wrap : gpu::Addressing::Clamp);
    device_->SetTexture(0, gpu::TextureRef::Of(slot.texture));
    device_->DrawSpriteStrip(quad);
  };
  gpu::SpriteVertex full[4];
  FullTargetQuad(full);

  // The disappearing sprite on a clear surface.
  device_->SetRenderTarget(effectTargets[1]);
  // A transparent clear gives zero alpha wherever the disappearing sprite does not cover.
  device_->Clear(0x00000000u);
  drawInto(disappearing, *slotB);
  // The appearing sprite over the picture so far, whose alpha is made 0.
  device_->SetRenderTarget(effectTargets[0]);
  device_->SetTransforms(gpu::Matrix::Identity(), view, ortho);
  device_->SetBlendConstantReplace(0x00FFFFFFu);
  device_->SetSampler(0, gpu::Filter::Point, gpu::Addressing::Clamp);
  // The render target is read here as a texture while effectTargets[0] receives the draw. The copy
  // has to be made before drawInto(appearing) so that the sprite ends up on top of it.
  device_->SetTexture(0, gpu::TextureRef::Of(renderTarget));
  device_->DrawSpriteStrip(full);
  drawInto(appearing, *slotA);

  // Both onto the picture.
  device_->SetRenderTarget(renderTarget);
  device_->SetBlend(DefaultBlend);
  device_->SetTransforms(gpu::Matrix::Identity(), view, ortho);
  device_->SetSampler(0, gpu::Filter::Point, gpu::Addressing::Clamp);
  device_->SetSampler(1, gpu::Filter::Point, gpu::Addressing::Clamp);
  // The top byte of the ARGB colour holds the alpha, so 0x80FFFFFF gives 128.
  const uint32_t alphaA = appearing.color >> 24;
  const uint32_t alphaB = disappearing.color >> 24;
  // If only the appearing sprite has alpha, only its target is drawn. If only the disappearing one
  // does, only its target is drawn. If both do, the two targets are mixed in one pass. Blending
  // uses the disappearing sprite's render mode whenever its alpha is non-zero.
  if (alphaB > 0) {
    device_->SetBlend(GpuBlendStateOf(disappearing.renderMode));
    if (alphaA > 0) {
      gpu::TwoTextureVertex quad[4];
      for (int i = 0; i < 4; ++i)
        quad[i] = {full[i].x, full[i].y, full[i].z, full[i].color, full[i].u, full[i].v, full[i].u, full[i].v};
      device_->SetTexture(0, gpu::TextureRef::Of(effectTargets[0]));
      device_->SetTexture(1, gpu::TextureRef::Of(effectTargets[1]));
      device_->SetCombine(gpu::Combine::BlendByStage1Alpha);
      device_->DrawTwoTextureStrip(quad);
      // Modulate is put back so that later single-texture draws combine as usual.
      device_->SetCombine(gpu::Combine::Modulate);
    } else {
      device_->SetTexture(0, gpu::TextureRef::Of(effectTargets[1]));
      device_->DrawSpriteStrip(full);
    }
  } else {
    device_->SetBlend(GpuBlendStateOf(appearing.renderMode));
    device_->SetTexture(0, gpu::TextureRef::Of(effectTargets[0]));
    device_->DrawSpriteStrip(full);
  }
  // Unbinds both stages and restores plain alpha blending before returning.
  device_->SetTexture(0, {});
  device_->SetTexture(1, {});
  device_->SetBlend(DefaultBlend);
  ReportUploadWarnings();
  return 1;
}

int32_t Direct3DRenderer::CaptureBackBuffer(uint32_t* destination, int32_t width, int32_t height) {
  // Returns 0 when the destination is smaller than the virtual screen or the device is not ready.
  // Rows are written width pixels apart, and anything beyond the virtual screen's columns and rows
  // is left untouched.
  if (!destination || width < geometry.virtualWidth || height < geometry.virtualHeight) return 0;
  if (!DeviceReady() || !renderTarget) return 0;
  // The staging buffer must hold the whole virtual screen, because ReadPixels packs its rows
  // virtualWidth pixels apart.
  if (systemTextureSize < size_t(geometry.virtualWidth) * size_t(geometry.virtualHeight)) {
    sys::debugOutput("GetBackBuffer : GetSurfaceLevel");
    return 0;
  }
  if (!device_->ReadPixels(renderTarget, (targetWidth - geometry.virtualWidth) / 2,
                           (targetHeight - geometry.virtualHeight) / 2, geometry.virtualWidth,
                           geometry.virtualHeight, systemTexture.get(), geometry.virtualWidth)) {
    sys::debugOutput("GetBackBuffer : GetRenderTargetData");
    return 0;
  }
  for (int32_t y = 0; y < geometry.virtualHeight; ++y) {
    const uint32_t* row = systemTexture.get() + size_t(y) * size_t(geometry.virtualWidth);
    uint32_t* out = destination + size_t(y) * size_t(width);
    // Alpha is forced to 0xFF so the capture is opaque even where drawing, such as the cross-fade,
    // left the target's alpha below full.
    for (int32_t x = 0; x < geometry.virtualWidth; ++x) out[x] = row[x] | 0xFF000000u;
  }
  return 1;
}

}  // namespace tev
