// Loading an image by name into a new engine sprite: painted "#AARRGGBB"
// sprites, and files tried with each image extension in a fixed order. While
// a fast-forward runs nothing is decoded: the loads make header-only records
// of the image's size instead.
//
// Any thread that may load sprites: the game thread under RenderLock, the
// work-thread interpreter (which leaves RenderLock for the load), or the work
// thread's asynchronous layer load outside RenderLock. Whoever loads outside
// the lock takes the fast-forward state while it still holds it: the skip
// mask reads (and writes) interpreter state.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "TEV.h"
#include "script/render_lock.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "shell/string_helpers.h"
#include "presentation/layer_object.h"

namespace adv {
namespace {

using SpriteLoader = SpriteRecord* (*)(TevRender* renderList, const char* path, int32_t priority);
using SpriteInfoLoader = SpriteRecord* (*)(const char* path, int32_t width, int32_t height, int32_t priority);

struct ImageLoaderEntry {
  const char* extension;
  SpriteLoader load;
};
struct ImageInfoEntry {
  const char* extension;
  SpriteInfoLoader info;
};

// The two parallel tables, the last entry empty: movies load as movie
// sprites, everything else as images. Constant-initialised, so they are
// complete before any code of the program runs.
constexpr ImageLoaderEntry ImageLoaders[] = {
    {".pgd", TevSpriteLoad}, {".mpg", TevMSpriteLoad}, {".tga", TevSpriteLoad}, {".bmp", TevSpriteLoad},
    {".png", TevSpriteLoad}, {".jpg", TevSpriteLoad},  {nullptr, nullptr},
};
constexpr ImageInfoEntry ImageInfoLoaders[] = {
    {".pgd", TevSpriteInfoCreate},
    {".mpg", TevMSpriteInfoCreate},
    {".tga", TevSpriteInfoCreate},
    {".bmp", TevSpriteInfoCreate},
    {".png", TevSpriteInfoCreate},
    {".jpg", TevSpriteInfoCreate},
    {nullptr, nullptr},
};
static_assert(std::size(ImageLoaders) == 7 && std::size(ImageInfoLoaders) == 7);

// The longest path a load composes (name and extension).
constexpr size_t PathLimit = 259;
// Where a delta image names its base image, and how much of it is printed.
constexpr size_t DeltaBaseNameOffset = 14;
constexpr size_t DeltaBaseNameLength = 32;

SpriteRecord* PaintedSprite(TevRender* render, const char* name, int32_t width, int32_t height, int32_t priority,
                            bool fastForward) {
  const uint32_t colour = AdvParseHex(name + 1, nullptr);
  if (fastForward) return TevSpriteInfoCreate(nullptr, width, height, priority);
  SpriteRecord* sprite = TevSpriteCreate(render, width, height, priority);
  if (sprite) TevSpritePaint(sprite, nullptr, colour);
  return sprite;
}

void LogLoadFailure(const char* name) {
  // A delta image whose base image failed leaves its own header in the
  // shared load buffer: the base image's name is the better clue.
  TevLoadBufferLock();
  const auto* pool = static_cast<const char*>(TevGetlpPool());
  if (pool && std::memcmp(pool, "PGD3", 4) == 0) {
    char base[DeltaBaseNameLength + 1] = {};
    std::memcpy(base, pool + DeltaBaseNameOffset, DeltaBaseNameLength);
    TevLoadBufferUnlock();
    AdvLog(LogKeyError, "sprite base load error [%s]", base);
    return;
  }
  TevLoadBufferUnlock();
  AdvLog(LogKeyError, "sprite load error [%s]", name);
}

}  // namespace

SpriteRecord* AdvSpriteLoad(const char* name, int32_t width, int32_t height, int32_t priority) {
  return AdvSpriteLoadOutsideLock(name, width, height, priority, (GetSkipMask() & SkipFastForwardBits) != 0);
}

SpriteRecord* AdvSpriteLoadOutsideLock(const char* name, int32_t width, int32_t height, int32_t priority,
                                       bool fastForward) {
  if (!name) return nullptr;
  TevRender* render = TevGetRender();
  if (name[0] == '#') return PaintedSprite(render, name, width, height, priority, fastForward);

  char path[PathLimit + 1];
  for (size_t i = 0; ImageLoaders[i].extension; ++i) {
    const int length = std::snprintf(path, sizeof(path), "%s%s", name, ImageLoaders[i].extension);
    if (length < 0 || static_cast<size_t>(length) > PathLimit) break;
    SpriteRecord* sprite =
        fastForward ? ImageInfoLoaders[i].info(path, 0, 0, priority) : ImageLoaders[i].load(render, path, priority);
    if (sprite) return sprite;
  }
  LogLoadFailure(name);
  return nullptr;
}

SpriteRecord* AdvSpriteLoadThreadSafe(const char* name, int32_t width, int32_t height, int32_t priority) {
  // The skip state is the interpreter's: read it before the lock is left.
  const bool fastForward = (GetSkipMask() & SkipFastForwardBits) != 0;
  // Only the work-thread interpreter holds RenderLock on the work thread; the
  // game thread draws on while it loads.
  const RenderLockOutside outside(TevIsWorkThreadId() && AdvScriptContextIdGet() == ContextWorkThread);
  return AdvSpriteLoadOutsideLock(name, width, height, priority, fastForward);
}

}  // namespace adv
