// The GPU renderer's images: textures with rounding and the size limit,
// loading by the file's first bytes, locking, the pixel operations on the
// CPU copies (colour map, blur, soften), saving as JPEG, PNG and 24-bit PNG,
// and the picture loader.
//
// Images live in CPU copies until drawn (gpu_device.h), so everything here
// runs on any thread; nothing calls the device's drawing side.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "TEV.h"
#include "core/error_report.h"
#include "media/image/bmp_tga.h"
#include "media/image/ge_image.h"
#include "media/image/image_codec.h"
#include "media/image/image_encode.h"
#include "media/image/image_kind.h"
#include "media/image/sdl_image_decode.h"
#include "media/pixels/pixel_kernels.h"
#include "media/render/gl/gpu_renderer.h"
#include "sys/debug_output.h"
#include "sys/file.h"

namespace tev {
namespace {

// The encoder's quality when a picture is saved without parameters.
constexpr int JpegDefaultQuality = 75;
constexpr size_t GeScratchBytes = size_t{64} << 20;

// Smallest power of two at or above value, capped at 1 << 30 so the shift cannot overflow int32_t;
// e.g. 300 gives 512, 256 stays 256, and zero or a negative value gives 1.
int32_t RoundUpPow2(int32_t value) {
  int32_t result = 1;
  while (result < value && result < (1 << 30)) result <<= 1;
  return result;
}

// Fills a TevMemoryAlloc block with the slot's picture size and the slot pointer; on allocation
// failure it returns null and leaves releasing the slot to the caller.
SpriteImage* NewSpriteImage(TextureSlot* slot) {
  auto* image = static_cast<SpriteImage*>(TevMemoryAlloc(sizeof(SpriteImage), 0));
  if (image) *image = {slot->imageWidth, slot->imageHeight, slot};
  return image;
}

// Copies a picture into the top-left corner of a texture's copy.
void CopyInto(gpu::Texture& texture, const PixelBuffer& picture) {
  // Rows and bytes per row are clipped to the smaller of the two sizes, so a larger picture is cut
  // rather than overrunning the copy; destination rows step by the texture width, which may be
  // padded to a power of two, at 4 bytes per pixel.
  for (int32_t y = 0; y < picture.height && y < texture.Height(); ++y)
    std::memcpy(texture.Pixels() + size_t(y) * size_t(texture.Width()),
                picture.pixels + size_t(y) * size_t(picture.width),
                size_t(std::min(picture.width, texture.Width())) * 4);
  // The change mark is what gets the new pixels uploaded when the texture is next drawn.
  texture.MarkChanged();
}

// The image's picture (its imageWidth x imageHeight) as a pixel block of its own.
bool PictureOf(const TextureSlot& slot, PixelBuffer* out) {
  // False when the slot has no texture or the block cannot be made; rows are read at the texture's
  // stride (textureWidth) and written packed at imageWidth, dropping any padding to the right and
  // below.
  if (!slot.texture || !PixelBufferCreate(out, slot.imageWidth, slot.imageHeight)) return false;
  for (int32_t y = 0; y < slot.imageHeight; ++y)
    std::memcpy(out->pixels + size_t(y) * size_t(slot.imageWidth),
                slot.texture->Pixels() + size_t(y) * size_t(slot.textureWidth), size_t(slot.imageWidth) * 4);
  return true;
}

// Writes through sys::writeFileAtomic and logs a failure under the caller's name given in what.
bool WriteFile(const char* fileName, const std::vector<uint8_t>& bytes, const char* what) {
  if (sys::writeFileAtomic(fileName, bytes.data(), bytes.size())) return true;
  LogError("%s: %s not written (the file could not be written)", what, fileName);
  return false;
}

// The decoding scratch of GE images, shared by the game and work threads.
std::mutex g_scratchMutex;
// Guarded by g_scratchMutex; grown to GeScratchBytes on first need and never shrunk, so one GE
// decode runs at a time.
std::vector<uint8_t> g_scratch;

}  // namespace

// Stores the requested picture size in the slot first, even when creation then fails, and makes a
// texture of that size or, when pow2 is set or the device asks for it, of each side rounded up;
// e.g. 640x480 becomes 1024x512. A non-positive side, no device or a side beyond the caps returns
// false before anything is released.
bool Direct3DRenderer::TextureCreate(TextureSlot& slot, int32_t width, int32_t height) {
  slot.imageWidth = width;
  slot.imageHeight = height;
  if (width <= 0 || height <= 0 || !device_) return false;
  int32_t textureWidth = width;
  int32_t textureHeight = height;
  if (pow2.load(std::memory_order_relaxed) || caps.texturePow2) {
    textureWidth = RoundUpPow2(width);
    textureHeight = RoundUpPow2(height);
  }
  if (textureWidth > caps.maxTextureWidth || textureHeight > caps.maxTextureHeight) return false;
  // The old texture goes before the new one is made, so a reloaded slot holds one texture at a
  // time.
  gpu::Device::Release(slot.texture);
  slot.texture = device_->CreateTexture(textureWidth, textureHeight);
  if (!slot.texture) return false;
  slot.textureWidth = textureWidth;
  slot.textureHeight = textureHeight;
  return true;
}

// Pairs a store slot with a new texture and its SpriteImage; on any failure the slot goes back to
// the store and null is returned, so a caller never sees a half-made image.
SpriteImage* Direct3DRenderer::ImageCreate(int32_t width, int32_t height) {
  TextureSlot* slot = store_.Allocate("&Texture");
  if (!slot) return nullptr;
  if (!TextureCreate(*slot, width, height)) {
    store_.ReleaseSlot(slot);
    return nullptr;
  }
  SpriteImage* image = NewSpriteImage(slot);
  if (!image) store_.ReleaseSlot(slot);
  return image;
}

// The decoder is chosen by DetectImageKind on the file's first bytes, with a null file taken as
// zero bytes. GE files decode straight into the texture's copy; PNG and JPEG decode to a picture
// of their own that is then copied in; the default branch returns true even when decoding fails.
bool Direct3DRenderer::LoadInto(TextureSlot& slot, const uint8_t* file, uint32_t size) {
  const std::span<const uint8_t> bytes(file, file ? size : 0);
  switch (DetectImageKind(bytes)) {
    case ImageKind::Ge: {
      GeHeader header;
      if (!GeReadHeader(bytes, &header)) return false;
      if (!TextureCreate(slot, int32_t(header.width), int32_t(header.height))) return false;
      // Taken after the texture is made and held through the decode, since every GE load shares
      // g_scratch.
      std::lock_guard lock(g_scratchMutex);
      // A bad_alloc from growing the scratch becomes a false return; the texture just created
      // stays in the slot.
      if (g_scratch.size() < GeScratchBytes) {
        try {
          g_scratch.resize(GeScratchBytes);
        } catch (const std::bad_alloc&) {
          return false;
        }
      }
      // The row pitch given to the decoder is textureWidth, so rows land at the padded stride.
      const PixelTarget target{slot.texture->Pixels(), slot.textureWidth, slot.textureHeight, slot.textureWidth};
      const bool decoded = GeDecodePixels(bytes, target, std::span<uint8_t>(g_scratch));
      // Marked even when decoding fails, so whatever the decoder wrote is uploaded.
      slot.texture->MarkChanged();
      return decoded;
    }
    case ImageKind::Png:
    case ImageKind::Jpeg: {
      ScopedPixelBuffer picture;
      // The kind is detected again to pick between the two decoders that share this case.
      const bool decoded = DetectImageKind(bytes) == ImageKind::Png ? DecodePng(bytes, picture.get())
                                                                    : DecodeJpeg(bytes, picture.get());
      if (!decoded || !TextureCreate(slot, picture.get()->width, picture.get()->height)) return false;
      CopyInto(*slot.texture, *picture);
      return true;
    }
    default: {
      // BMP, TGA and every other kind, by what the file holds: the texture
      // takes the decoded picture's size, never a size read from bytes of
      // another format. A JPEG whose first segment is not a JFIF one arrives
      // here too. A refused file still gives an image, without texture,
      // which draws nothing.
      ScopedPixelBuffer picture;
      // The three leading bytes of a JPEG, checked here so such files reach the JPEG decoder
      // rather than SDL_image.
      const bool isJpeg = bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
      const bool decoded = isJpeg ? DecodeJpeg(bytes, picture.get()) : DecodeWithSdlImage(bytes, picture.get());
      if (decoded && TextureCreate(slot, picture.get()->width, picture.get()->height)) {
        CopyInto(*slot.texture, *picture);
        // Out of display memory when it is uploaded, the player is told.
        slot.texture->WarnWhenOutOfMemory();
      } else {
        // A refused file leaves the slot empty: texture released and every size zero.
        gpu::Device::Release(slot.texture);
        slot.texture = nullptr;
        slot.textureWidth = slot.textureHeight = 0;
        slot.imageWidth = slot.imageHeight = 0;
      }
      return true;
    }
  }
}

// A named slot is allocated and filled by LoadInto; if either step fails, the slot is released, a
// debug line written and null returned. A file refused in LoadInto's default branch still gives an
// image, of size 0x0.
SpriteImage* Direct3DRenderer::LoadMemory(const char* name, const uint8_t* file, uint32_t size) {
  TextureSlot* slot = store_.Allocate(name);
  if (!slot || !LoadInto(*slot, file, size)) {
    if (slot) store_.ReleaseSlot(slot);
    sys::debugOutput("error OlgLoad : LoadMemory \n");
    return nullptr;
  }
  SpriteImage* image = NewSpriteImage(slot);
  if (!image) {
    store_.ReleaseSlot(slot);
    sys::debugOutput("error OlgLoad : LoadMemory \n");
  }
  return image;
}

// The pitch is in pixels (textureWidth), not bytes; null when the image has no texture. Pixels
// written here are uploaded only after UnlockPixels marks the texture changed.
uint32_t* Direct3DRenderer::LockPixels(SpriteImage* image, int32_t* pitch) {
  TextureSlot* slot = SlotOf(image);
  if (!slot || !slot->texture) return nullptr;
  if (pitch) *pitch = slot->textureWidth;
  return slot->texture->Pixels();
}

void Direct3DRenderer::UnlockPixels(SpriteImage* image) {
  if (TextureSlot* slot = SlotOf(image); slot && slot->texture) slot->texture->MarkChanged();
}

int32_t Direct3DRenderer::ColorMap(SpriteImage* image, const uint8_t* table) {
  TextureSlot* slot = SlotOf(image);
  if (!slot || !slot->texture) return 0;
  // The table is applied to the whole texture, padding included; the result is 1 on success and 0
  // without a texture.
  ColorMapLookup(slot->texture->Pixels(), slot->textureWidth, slot->textureHeight, table);
  slot->texture->MarkChanged();
  return 1;
}

// Works at half size: the texture is shrunk by nearest neighbour, the picture's part of it
// blurred, and the result scaled back bilinearly over the whole texture. E.g. a 1024x512 texture
// holding a 640x480 picture uses 512x256 buffers and blurs their 320x240 top-left part.
int32_t Direct3DRenderer::Blur(SpriteImage* image, int32_t level) {
  TextureSlot* slot = SlotOf(image);
  if (!slot || !slot->texture) return 0;
  const int32_t halfWidth = int32_t(float(slot->textureWidth) * 0.5f);
  const int32_t halfHeight = int32_t(float(slot->textureHeight) * 0.5f);
  const size_t half = size_t(halfWidth) * size_t(halfHeight);
  std::vector<uint32_t> work;
  std::vector<uint32_t> scratch;
  try {
    // One allocation holds the blurred output in its first half and the shrunk source in its
    // second; an allocation failure returns 0 with the texture unchanged.
    work.assign(half * 2, 0u);
    scratch.assign(half, 0u);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  uint32_t* blurred = work.data();
  uint32_t* small = work.data() + half;
  uint32_t* pixels = slot->texture->Pixels();
  ScaleNearest(small, halfWidth, halfHeight, pixels, slot->textureWidth, slot->textureHeight, 0.5f, 0.5f);
  // Only the picture's half size is blurred, while rows still step by halfWidth.
  SeparableBlur16(blurred, small, int32_t(float(slot->imageWidth) * 0.5f), int32_t(float(slot->imageHeight) * 0.5f),
                  halfWidth, level, std::span<uint32_t>(scratch));
  ScaleBilinear(pixels, slot->textureWidth, slot->textureHeight, blurred, halfWidth, halfHeight, 2.0f, 2.0f);
  slot->texture->MarkChanged();
  return 1;
}

int32_t Direct3DRenderer::Soften(SpriteImage* image) {
  TextureSlot* slot = SlotOf(image);
  if (!slot || !slot->texture) return 0;
  uint32_t* pixels = slot->texture->Pixels();
  // Softened in place over the picture area only, at the texture's stride.
  SoftenFivePoint(pixels, pixels, slot->imageWidth, slot->imageHeight, slot->textureWidth);
  slot->texture->MarkChanged();
  return 1;
}

int32_t Direct3DRenderer::SaveJpeg(SpriteImage* image, const char* fileName) {
  // The result is 1 either way; a failure is logged.
  TextureSlot* slot = SlotOf(image);
  // The picture is copied without padding and encoded at JpegDefaultQuality; an encoder failure
  // writes no file.
  ScopedPixelBuffer picture;
  std::vector<uint8_t> file;
  if (!slot || !fileName || !PictureOf(*slot, picture.get())) {
    LogError("SaveJpeg: no image, picture or file name");
  } else if (EncodeJpeg(*picture, JpegDefaultQuality, &file)) {
    WriteFile(fileName, file, "SaveJpeg");
  }
  return 1;
}

// Same path as SaveJpeg with the PNG encoder, given true where SavePng24 gives false; the result
// is always 1.
int32_t Direct3DRenderer::SavePng(SpriteImage* image, const char* fileName) {
  TextureSlot* slot = SlotOf(image);
  ScopedPixelBuffer picture;
  std::vector<uint8_t> file;
  if (!slot || !fileName || !PictureOf(*slot, picture.get())) {
    LogError("SavePng: no image, picture or file name");
  } else if (EncodePng(*picture, true, &file)) {
    WriteFile(fileName, file, "SavePng");
  }
  return 1;
}

// Like SavePng, but with alpha flattened before encoding; the result is always 1.
int32_t Direct3DRenderer::SavePng24(SpriteImage* image, const char* fileName) {
  TextureSlot* slot = SlotOf(image);
  ScopedPixelBuffer picture;
  std::vector<uint8_t> file;
  if (!slot || !fileName || !PictureOf(*slot, picture.get())) {
    LogError("SavePng24: no image, picture or file name");
    return 1;
  }
  // Partly transparent pixels are premultiplied onto black.
  PixelBuffer& pixels = *picture.get();
  // Opaque pixels are kept and alpha 0 becomes opaque black; otherwise each of the three low bytes
  // is scaled by alpha/255 and alpha set to 255. E.g. 0x80FF4000: alpha 128, 0xFF becomes 0x80,
  // 0x40 becomes 0x20, giving 0xFF802000.
  for (size_t i = 0; i < size_t(pixels.width) * size_t(pixels.height); ++i) {
    const uint32_t pixel = pixels.pixels[i];
    const uint32_t alpha = pixel >> 24;
    if (alpha == 255) continue;
    uint32_t result = 0xFF000000u;
    if (alpha != 0)
      for (int shift = 0; shift < 24; shift += 8) result |= (((pixel >> shift) & 0xFF) * alpha / 255) << shift;
    pixels.pixels[i] = result;
  }
  if (EncodePng(pixels, false, &file)) WriteFile(fileName, file, "SavePng24");
  return 1;
}

// Replaces an existing image's picture from a BMP, JPEG or GIF file, told apart by their
// signatures; files under 4 bytes and every other kind return 0. On success the texture is remade
// at the picture's size and the SpriteImage's width and height follow it.
int32_t Direct3DRenderer::LoadPicture(SpriteImage* image, const uint8_t* file, uint32_t size) {
  TextureSlot* slot = SlotOf(image);
  if (!slot || !file || size < 4) return 0;
  const std::span<const uint8_t> bytes(file, size);
  ScopedPixelBuffer picture;
  bool decoded = false;
  if (bytes[0] == 'B' && bytes[1] == 'M') {
    decoded = ReadBmpTga(picture.get(), bytes);
  } else if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    decoded = DecodeJpeg(bytes, picture.get());
  } else if (std::memcmp(bytes.data(), "GIF8", 4) == 0) {
    decoded = DecodeWithSdlImage(bytes, picture.get());
  } else {
    // Icons and metafiles, and anything else, are not pictures this loader
    // takes.
    LogError("LoadPicture: the file is not a BMP, JPEG or GIF picture; refused");
    return 0;
  }
  if (!decoded || !TextureCreate(*slot, picture.get()->width, picture.get()->height)) return 0;
  CopyInto(*slot->texture, *picture);
  image->width = slot->imageWidth;
  image->height = slot->imageHeight;
  return 1;
}

}  // namespace tev
