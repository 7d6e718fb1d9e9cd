// The reveal mask of message text (GlyphRevealMask): its build from the drawn
// sprite and the glyph lists, the per-frame reveal, and the self-running
// reveal task that replays a text for trying out text speeds.
//
// The mask keeps, per pixel of the text area, the alpha the text had when it
// was drawn and its reveal order; the build sets the sprite's alpha to 0 and
// each reveal writes back the alpha of the pixels behind the front. Build and
// reveal touch only the part of the mask that lies on the locked sprite.
//
// Game thread (or the work-thread interpreter under RenderLock).
#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "TEV.h"
#include "script/script_context.h"
#include "script/script_log.h"
#include "script/skip_mask.h"
#include "text/message_layout.h"
#include "text/voice.h"

namespace adv {
namespace {

// The largest mask: far above any text area a screen can show.
constexpr int64_t LargestMaskPixels = int64_t{1} << 26;

// The locked sprite as the mask sees it: the rows and columns both cover.
struct LockedArea {
  uint32_t* pixels;
  int32_t pitch;    // sprite pixels per row
  int32_t columns;  // columns of both
  int32_t rows;     // rows of both
};

bool LockArea(SpriteRecord* sprite, const GlyphRevealMask& mask, LockedArea* area) {
  int32_t pitch = 0, rows = 0;
  uint32_t* pixels = TevSpriteLock(sprite, &pitch, &rows);
  if (!pixels) return false;
  area->pixels = pixels;
  area->pitch = pitch;
  area->columns = std::max(std::min(pitch, mask.width), 0);
  area->rows = std::max(std::min(rows, mask.height), 0);
  return true;
}

// Moves the alpha of one pixel into the mask and stores its order. A pixel
// that two rectangles cover keeps the alpha the first one moved.
inline void MovePixel(uint32_t& pixel, uint8_t& alpha, uint16_t& order, uint32_t value) {
  const auto a = static_cast<uint8_t>(pixel >> 24);
  if (a == 0 && alpha != 0) return;
  alpha = a;
  pixel &= 0x00FFFFFFu;
  order = static_cast<uint16_t>(value);
}

// Fills a glyph rectangle, clipped to the area: whole (every pixel gets
// order) or by column (order + column offset inside the rectangle).
void FillRect(const LockedArea& area, GlyphRevealMask& mask, GlyphRect rect, uint32_t order, bool columns) {
  const int32_t left = std::max(rect.left, 0), top = std::max(rect.top, 0);
  const int32_t right = std::min(rect.right, area.columns), bottom = std::min(rect.bottom, area.rows);
  for (int32_t y = top; y < bottom; ++y) {
    uint32_t* row = area.pixels + size_t(y) * area.pitch;
    const size_t base = size_t(y) * mask.width;
    for (int32_t x = left; x < right; ++x)
      MovePixel(row[x], mask.alpha[base + x], mask.order[base + x], columns ? order + uint32_t(x - left) : order);
  }
}

// Whole-glyph and per-column orders: the glyphs already shown get order 0,
// the new ones a running order that grows by each glyph's width. The first
// glyph of a line is widened to the left, the last of a line to the right,
// and every glyph downwards, by the margins of the font effect.
void FillGlyphs(const LockedArea& area, GlyphRevealMask& mask, bool columns) {
  int32_t leftMargin = 0, bottomMargin = 0, rightMargin = 0;
  switch (TevFontGetEffect()) {
    case 0: leftMargin = -1, bottomMargin = 1, rightMargin = 4; break;
    case 1:
    case 2: leftMargin = -2, bottomMargin = 2, rightMargin = 4; break;
    case 3: leftMargin = -3, bottomMargin = 4, rightMargin = 4; break;
    default: break;
  }
  const GlyphRect* previous = nullptr;
  auto widen = [&](const GlyphRect& glyph, bool lastOfLine) {
    GlyphRect rect = glyph;
    if (!previous || glyph.top >= previous->bottom) rect.left += leftMargin;
    if (lastOfLine) rect.right += rightMargin;
    rect.bottom += bottomMargin;
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    return rect;
  };
  for (const GlyphRect& glyph : ShownGlyphList) {
    FillRect(area, mask, widen(glyph, false), 0, false);
    previous = &glyph;
  }
  uint32_t order = ShownGlyphList.empty() ? 0 : RevealRamp;
  for (size_t i = 0; i < NewGlyphList.size(); ++i) {
    const GlyphRect& glyph = NewGlyphList[i];
    const bool last = i + 1 == NewGlyphList.size() || NewGlyphList[i + 1].top >= glyph.bottom;
    FillRect(area, mask, widen(glyph, last), order, columns);
    previous = &glyph;
    order += uint32_t(glyph.right - glyph.left);
  }
}

// Scanline orders: every pixel of the area, line by line across the whole
// mask width (a line is the mask's current pitch of rows).
void FillScanlines(const LockedArea& area, GlyphRevealMask& mask) {
  const int32_t pitch = mask.pitch > 0 ? mask.pitch : std::max(mask.height, 1);
  uint32_t lineBase = 0;
  for (int32_t y = 0; y < area.rows; ++y) {
    if (y > 0 && y % pitch == 0) lineBase += uint32_t(mask.width);
    uint32_t* row = area.pixels + size_t(y) * area.pitch;
    const size_t base = size_t(y) * mask.width;
    for (int32_t x = 0; x < area.columns; ++x) {
      const auto a = static_cast<uint8_t>(row[x] >> 24);
      mask.alpha[base + x] = a;
      row[x] &= 0x00FFFFFFu;
      mask.order[base + x] = static_cast<uint16_t>(lineBase + uint32_t(x));
    }
  }
}

}  // namespace

void AdvGlyphMaskFree(GlyphRevealMask* mask) {
  TevMemoryFree(mask->alpha);
  TevMemoryFree(mask->order);
  *mask = GlyphRevealMask{};
}

void AdvGlyphMaskInit(int32_t width, int32_t height, int32_t fontSize, int32_t rubySize, GlyphRevealMask* mask) {
  AdvGlyphMaskFree(mask);
  const int32_t pitch = AdvTextLinePitch(fontSize, rubySize);
  const int64_t w = ((int64_t(std::max(width, 0)) + 3) & ~int64_t{3}) + 8;
  const int64_t h = std::max(height, 0);
  mask->pitch = mask->defaultPitch = pitch;
  if (w * h > LargestMaskPixels) {
    AdvLog(LogKeyError, "text mask : size over %dx%d", width, height);
    return;
  }
  mask->alpha = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(w * h), 1));
  mask->order = static_cast<uint16_t*>(TevMemoryAlloc(static_cast<int32_t>(2 * w * h), 1));
  if (!mask->alpha || !mask->order) {
    AdvGlyphMaskFree(mask);
    mask->pitch = mask->defaultPitch = pitch;
    return;
  }
  mask->width = static_cast<int32_t>(w);
  mask->height = static_cast<int32_t>(h);
  mask->size = static_cast<int32_t>(w * h);
}

int32_t AdvGlyphMaskBuild(SpriteRecord* sprite, GlyphRevealMask* mask) {
  if (GetSkipMask() & SkipFastForwardBits) return 1;
  LockedArea area{};
  if (!LockArea(sprite, *mask, &area)) return 0;
  if (mask->alpha && mask->order) {
    std::memset(mask->alpha, 0, size_t(mask->size));
    std::memset(mask->order, 0, size_t(mask->size) * 2);
    if (TextRevealMode.type != 0)
      FillGlyphs(area, *mask, false);
    else if (TextRevealMode.fade != 0 && TextRevealMode.spaceskip == 0)
      FillScanlines(area, *mask);
    else
      FillGlyphs(area, *mask, true);
    mask->built = 1;
  }
  TevSpriteUnlock(sprite);
  return 1;
}

namespace {

// One row of the reveal, pixel by pixel: the reference form.
void RevealRowPlain(uint32_t* row, const uint8_t* alpha, const uint16_t* order, int32_t columns, int32_t low,
                    int32_t front, bool fade) {
  for (int32_t x = 0; x < columns; ++x) {
    const int32_t stored = alpha[x];
    const int32_t o = order[x];
    // Behind the ramp full alpha, on it (low - o + 64) / 64 of it, at and
    // past the front none.
    const int32_t weight = fade ? std::min(low - o + RevealRamp, RevealRamp) : RevealRamp;
    const int32_t a = o < front ? (stored * weight) >> 6 : 0;
    const uint32_t revealed = (row[x] & 0x00FFFFFFu) | uint32_t(a) << 24;
    row[x] = stored ? revealed : row[x];
  }
}

#if defined(__x86_64__)
// The same for 16 pixels at a time (orders and alphas as 16-bit lanes); the
// columns past the last multiple of 16 take the reference form.
__attribute__((target("avx2"))) void RevealRowAvx2(uint32_t* row, const uint8_t* alpha, const uint16_t* order,
                                                   int32_t columns, int32_t low, int32_t front, bool fade) {
  // Orders are 16-bit: a front past them all masks nothing, a low past them
  // all leaves every pixel behind the ramp.
  const bool frontPastAll = front > 0xFFFF;
  const __m256i low16 = _mm256_set1_epi16(static_cast<int16_t>(std::clamp(low, 0, 0xFFFF)));
  const __m256i front16 = _mm256_set1_epi16(static_cast<int16_t>(std::clamp(front, 0, 0xFFFF)));
  const __m256i ramp = _mm256_set1_epi16(RevealRamp);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  int32_t x = 0;
  for (; x + 16 <= columns; x += 16) {
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(order + x));
    const __m256i stored = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x)));
    __m256i weight = ramp;
    if (fade) {
      const __m256i past = _mm256_subs_epu16(o, low16);                     // o - low, 0 behind the ramp
      const __m256i held = _mm256_sub_epi16(past, _mm256_subs_epu16(past, ramp));  // min(past, 64)
      weight = _mm256_sub_epi16(ramp, held);
    }
    __m256i a = _mm256_srli_epi16(_mm256_mullo_epi16(stored, weight), 6);
    if (!frontPastAll) {
      const __m256i atOrPast = _mm256_cmpeq_epi16(_mm256_subs_epu16(front16, o), zero);
      a = _mm256_andnot_si256(atOrPast, a);
    }
    const __m256i untouched = _mm256_cmpeq_epi16(stored, zero);
    for (int half = 0; half < 2; ++half) {
      const __m128i a8 = half ? _mm256_extracti128_si256(a, 1) : _mm256_castsi256_si128(a);
      const __m128i keep8 = half ? _mm256_extracti128_si256(untouched, 1) : _mm256_castsi256_si128(untouched);
      auto* at = reinterpret_cast<__m256i*>(row + x + 8 * half);
      const __m256i pixels = _mm256_loadu_si256(at);
      const __m256i revealed =
          _mm256_or_si256(_mm256_and_si256(pixels, rgb), _mm256_slli_epi32(_mm256_cvtepu16_epi32(a8), 24));
      _mm256_storeu_si256(at, _mm256_blendv_epi8(revealed, pixels, _mm256_cvtepi16_epi32(keep8)));
    }
  }
  RevealRowPlain(row + x, alpha + x, order + x, columns - x, low, front, fade);
}

bool HasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

}  // namespace

void AdvGlyphRevealPixels(uint32_t* pixels, int32_t pitch, int32_t rows, const GlyphRevealMask& mask, int32_t front) {
  const int32_t columns = std::max(std::min(pitch, mask.width), 0);
  rows = std::max(std::min(rows, mask.height), 0);
  const int32_t low = std::max(front - RevealRamp, 0);
  const bool fade = TextRevealMode.fade != 0;
  for (int32_t y = 0; y < rows; ++y) {
    uint32_t* row = pixels + size_t(y) * pitch;
    const uint8_t* alpha = mask.alpha + size_t(y) * mask.width;
    const uint16_t* order = mask.order + size_t(y) * mask.width;
#if defined(__x86_64__)
    if (HasAvx2()) {
      RevealRowAvx2(row, alpha, order, columns, low, front, fade);
      continue;
    }
#endif
    RevealRowPlain(row, alpha, order, columns, low, front, fade);
  }
}

int32_t AdvGlyphRevealApply(SpriteRecord* sprite, GlyphRevealMask* mask, int32_t front) {
  if (!mask->built) return 1;
  int32_t pitch = 0, rows = 0;
  uint32_t* pixels = TevSpriteLock(sprite, &pitch, &rows);
  if (!pixels) return 0;
  if (mask->alpha && mask->order) AdvGlyphRevealPixels(pixels, pitch, rows, *mask, front);
  TevSpriteUnlock(sprite);
  return 1;
}

// ---- The reveal task ----

namespace {

constexpr int32_t TimeCheckPriorityBase = 4866;

int32_t RoundUpPowerOfTwo(int64_t value) {
  int64_t result = 1;
  while (result < value && result < (int64_t{1} << 30)) result <<= 1;
  return static_cast<int32_t>(result);
}

int32_t TimeCheckReveal(void* data);

int32_t TimeCheckRestart(void* block) {
  auto* data = static_cast<TimeCheckTaskData*>(block);
  const uint32_t now = TevtimeGetTime();
  if (now - data->pauseStart < data->pauseLength) return 1;
  data->pauseLength = 0;
  data->revealStart = now;
  data->mask.pitch = data->mask.defaultPitch;
  AdvGlyphListCopy(&GlyphListSave, NewGlyphList);
  AdvGlyphListCopy(&NewGlyphList, TimeCheckGlyphList);
  AdvGlyphMaskBuild(data->sprite, &data->mask);
  AdvGlyphListCopy(&NewGlyphList, GlyphListSave);
  TevTaskChangeNext(TimeCheckReveal);
  return 1;
}

int32_t TimeCheckReveal(void* block) {
  auto* data = static_cast<TimeCheckTaskData*>(block);
  StartTaskData* start = AdvGetStartTaskData();
  const int32_t speed = start ? start->settings.textSpeed : 0;
  const int32_t autoSpeed = start ? start->settings.autoModeWait : 0;
  const int64_t length = data->revealLength;
  const int64_t characters = data->fontSize ? length / data->fontSize : 0;
  if (speed != 0) {
    const int64_t duration = int64_t(speed) * characters;
    const uint32_t now = TevtimeGetTime();
    const int64_t elapsed = now - data->revealStart;
    data->front = static_cast<int32_t>(duration > 0 ? std::min(elapsed, duration) * (length + RevealRamp) / duration
                                                    : length + RevealRamp);
    AdvGlyphRevealApply(data->sprite, &data->mask, data->front);
    if (elapsed >= duration) {
      data->pauseLength = static_cast<uint32_t>(characters * autoSpeed + 500);
      data->pauseStart = now;
      TevTaskChangeNext(TimeCheckRestart);
    }
  } else {
    data->front = static_cast<int32_t>(length + RevealRamp);
    AdvGlyphRevealApply(data->sprite, &data->mask, data->front);
  }
  if (ScriptContext* ctx = AdvGetScriptContext()) AdvVoiceCallEnd(ctx);
  return 1;
}

int32_t TimeCheckFirst(void* block) {
  static_cast<TimeCheckTaskData*>(block)->live = 1;
  return TevTaskChangeNextImm(TimeCheckRestart);
}

int32_t TimeCheckRelease(void* block) {
  auto* data = static_cast<TimeCheckTaskData*>(block);
  if (data->live) {
    ScriptContext* ctx = AdvGetScriptContext();
    if (data->sprite) TevSpriteRelease(ctx ? ctx->render : nullptr, data->sprite);
    data->sprite = nullptr;
    AdvGlyphMaskFree(&data->mask);
    data->live = 0;
  }
  return 1;
}

}  // namespace

TaskRecord* AdvTextTimeCheckCreate(const char* text, int32_t x, int32_t y, int32_t width, int32_t height) {
  ScriptContext* ctx = AdvGetScriptContext();
  void* block = nullptr;
  TaskRecord* task = TevTaskCreate(TimeCheckFirst, TimeCheckRelease, static_cast<int32_t>(sizeof(TimeCheckTaskData)),
                                   &block, 1, nullptr, "AdvTextTimeCheckTask");
  if (!task || !ctx) return task;
  auto* data = static_cast<TimeCheckTaskData*>(block);
  // Live from here, so that a task freed before its first step still
  // releases its sprite.
  data->live = 1;
  std::strncpy(data->text, text ? text : "", sizeof(data->text) - 1);
  data->fontSize = static_cast<int16_t>(TevFontGetFontSize());
  data->fontType = static_cast<int16_t>(TevFontGetType());
  data->fontEffect = static_cast<int16_t>(TevFontGetEffect());
  data->x = x;
  data->y = y;
  width = static_cast<int32_t>((int64_t(std::max(width, 0)) + 3) & ~int64_t{3});
  const int32_t spriteWidth = RoundUpPowerOfTwo(int64_t(width) + data->fontSize);
  const int32_t spriteHeight = RoundUpPowerOfTwo(int64_t(height) + TextLayout.heightOffset);
  data->sprite = TevSpriteCreate(ctx->render, spriteWidth, spriteHeight,
                                 ctx->layerPriorityValue + TimeCheckPriorityBase);
  TevSpriteSetPos(data->sprite, static_cast<float>(x), static_cast<float>(y), 0.0f);
  AdvGlyphMaskInit(width + data->fontSize, height, data->fontSize, 0, &data->mask);
  AdvGlyphListCopy(&GlyphListSave, NewGlyphList);
  ShownGlyphList.clear();
  ColourPair pair{};
  TevFontGetColor(&pair.text, &pair.effect);
  data->revealLength =
      AdvTextDraw(data->text, data->sprite, nullptr, nullptr, width, height, data->fontSize, 0, pair, &data->mask);
  AdvGlyphListCopy(&TimeCheckGlyphList, NewGlyphList);
  AdvGlyphListCopy(&NewGlyphList, GlyphListSave);
  TevSpriteViewCtrl(data->sprite, 1);
  return task;
}

}  // namespace adv
