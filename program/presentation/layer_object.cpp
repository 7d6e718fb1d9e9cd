// Layer objects: the pool, the live list, the summed contributions and their
// application to the engine sprites (see layer_object.h).
#include "presentation/layer_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shell/program_values.h"
#include "script/script_log.h"
#include "presentation/anime.h"
#include "presentation/run_queue.h"

namespace adv {
namespace {

// The pool and the live list: game thread (or the work-thread interpreter)
// under RenderLock.
LayerObject g_pool[LayerObjectPoolSize];
// The head of the doubly linked live list, newest first; null when no record is live.
LayerObject* g_liveHead = nullptr;
// Incremented before use in AdvLayerObjectCreate, so the first ticket is 1 and never equals the 0
// that loadInFlight uses for no load.
uint32_t g_nextLoadTicket = 0;

// Image number layout: kind in bits 24-27, a 4-bit group from bit 20, and the number in bits 0-15.
constexpr uint32_t ImageKindMask = 0x0F000000u;
constexpr int ImageKindShift = 24;
constexpr int ImageGroupShift = 20;
constexpr uint32_t ImageNumberMask = 0xFFFFu;

// A record is live when it has a predecessor or is the head. The next link is not checked because
// the tail has none.
bool IsLive(const LayerObject* object) { return object->previous || g_liveHead == object; }

// Does nothing for a record that is not live, so callers can call it without checking first.
void Unlink(LayerObject* object) {
  if (!IsLive(object)) return;
  if (object->previous)
    object->previous->next = object->next;
  else
    g_liveHead = object->next;
  if (object->next) object->next->previous = object->previous;
  object->previous = nullptr;
  object->next = nullptr;
}

void LinkAtHead(LayerObject* object) {
  object->previous = nullptr;
  object->next = g_liveHead;
  if (g_liveHead) g_liveHead->previous = object;
  g_liveHead = object;
}

// Zero-fills everything, including the links, ticket and loadInFlight, and keeps only poolIndex.
// Both callers unlink first, so no neighbour is left pointing at the zeroed record.
void Clear(LayerObject* object) {
  int32_t index = object->poolIndex;
  std::memset(static_cast<void*>(object), 0, sizeof(LayerObject));
  object->poolIndex = index;
}

// The shared part of both releases: the animation, then the record.
void ReleaseAnimeAndRecord(LayerObject* object) {
  // The animation goes first because Clear zeroes animeIndex.
  if (object->animeIndex != 0 && AdvAnimeInUse(object->animeIndex)) AdvAnimeRelease(object->animeIndex);
  Unlink(object);
  Clear(object);
}

// A colour channel: the base byte plus the contributions in 16-bit signed
// arithmetic (wrapping as 16 bits do), clamped to 0-255.
uint32_t Channel(uint32_t baseByte, int32_t contributions) {
  // For example, base 200 plus 100 gives 300, which clamps to 255. Contributions totalling 65600
  // on base 0 wrap to 64 as 16 bits.
  auto sum = static_cast<int16_t>(static_cast<int32_t>(baseByte) + contributions);
  return static_cast<uint32_t>(std::clamp<int32_t>(sum, 0, 255));
}

uint32_t ClampedColour(uint32_t base, int32_t alpha, int32_t red, int32_t green, int32_t blue) {
  return Channel(base >> 24, alpha) << 24 | Channel((base >> 16) & 0xFF, red) << 16 |
         Channel((base >> 8) & 0xFF, green) << 8 | Channel(base & 0xFF, blue);
}

Vec3i Add(Vec3i a, Vec3i b) { return {WrapAdd(a.x, b.x), WrapAdd(a.y, b.y), WrapAdd(a.z, b.z)}; }
int32_t Add4(int32_t a, int32_t b, int32_t c, int32_t d) { return WrapAdd(WrapAdd(a, b), WrapAdd(c, d)); }
Vec3f Add(Vec3f a, Vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// trunc(distance x scale) as an i32; a product outside the i32 range (a
// scale from a file can be anything) saturates instead of being undefined.
int32_t ScaledDistance(int32_t distance, float scale) {
  // The multiplication is done in float, then truncated toward zero. For example, 10 × 1.5 gives
  // 15, and −7 × 0.5 gives −3.5, which becomes −3.
  const double product = std::trunc(static_cast<double>(static_cast<float>(distance) * scale));
  // NaN is the only value that compares unequal to itself.
  if (!(product == product)) return 0;  // NaN
  return static_cast<int32_t>(std::clamp(product, double{INT32_MIN}, double{INT32_MAX}));
}

}  // namespace

// For example, group 1, button 5 gives (2 << 24) + (1 << 20) + 5 = 0x02100005.
int32_t AdvButtonImageNo(int32_t group, int32_t button) {
  if (group < 0 || group >= ButtonGroupCount || button < 0 || button >= ButtonsPerGroup) return -1;
  return static_cast<int32_t>(ImageKindButton << ImageKindShift) + (group << ImageGroupShift) + button;
}

// The group bits matter only for buttons. For example, 0x02100005 is kind 2, group 1, number 5,
// which gives index 144 + 128 + 5 = 277.
int32_t AdvImageNoToIndex(uint32_t imageNo) {
  const uint32_t kind = (imageNo & ImageKindMask) >> ImageKindShift;
  const auto number = static_cast<int32_t>(imageNo & ImageNumberMask);
  const auto group = static_cast<int32_t>((imageNo >> ImageGroupShift) & 0xF);
  int32_t index = -1;
  if (kind == ImageKindLayer && number < LayerCount)
    index = LayerObjectBase + number;
  else if (kind == ImageKindSystem && number < SystemObjectCount)
    index = SystemObjectBase + number;
  else if (kind == ImageKindButton && number < ButtonsPerGroup)
    index = ButtonObjectBase + ButtonsPerGroup * group + number;
  if (index < 0) AdvLog(LogKeyError, "fail original image no : 0x%08X", imageNo);
  return index;
}

LayerObject* AdvLayerObjectAt(int32_t index) {
  if (index < 0 || index >= LayerObjectPoolSize) return nullptr;
  LayerObject* object = &g_pool[index];
  // Records are numbered on first sight: a zero-filled pool knows no indexes.
  object->poolIndex = index;
  return object;
}

bool AdvLayerObjectIsLive(const LayerObject* object) { return object && IsLive(object); }

bool AdvLayerObjectLoadInFlight(const LayerObject* object) {
  // Clear zeroes loadInFlight whenever the record is re-created. The comparison with the present
  // ticket limits the result to a load that sp_load started for this very record.
  return AdvLayerObjectIsLive(object) && object->loadInFlight != 0 && object->loadInFlight == object->loadTicket;
}

LayerObject* AdvLayerObjectFirst() { return g_liveHead; }

// n counts from the kind's own base. For buttons it is 128 × group + button, so 0-2047.
LayerObject* AdvLayerObjectCreate(int32_t kind, int32_t n) {
  int32_t base = 0;
  int32_t count = 0;
  switch (kind) {
    case ObjectKindSystem:
      base = SystemObjectBase;
      count = SystemObjectCount;
      break;
    case ObjectKindLayer:
      base = LayerObjectBase;
      count = LayerCount;
      break;
    case ObjectKindButton:
      base = ButtonObjectBase;
      count = ButtonGroupCount * ButtonsPerGroup;
      break;
    default:
      return nullptr;
  }
  if (n < 0 || n >= count) return nullptr;
  LayerObject* object = AdvLayerObjectAt(base + n);
  // A record that is already live is unlinked, zeroed and moved to the head. Its previous
  // contents, sprite pointer included, are dropped here without a release.
  Unlink(object);
  Clear(object);
  // Scale 1.0 and opaque white are the neutral base; every other contribution starts at zero.
  object->persistent.baseScale = {1.0f, 1.0f};
  object->persistent.baseColour = 0xFFFFFFFFu;
  // A fresh ticket makes LoadJobStore drop an image whose load was started for an earlier record
  // in this slot.
  object->loadTicket = ++g_nextLoadTicket;
  LinkAtHead(object);
  return object;
}

int32_t AdvLayerObjectRelease(LayerObject* object) {
  if (!object) return 0;
  // The sprite pointer goes into the queued operation before ReleaseAnimeAndRecord zeroes hSprite.
  if (object->hSprite) {
    // The sprite stays on screen until the next run releases it.
    PendingLayerOp op = AdvLayerOpSprite(OpSpriteRelease, object->hSprite, 0);
    AdvLayerOpQueue(&op);
  }
  ReleaseAnimeAndRecord(object);
  return 1;
}

int32_t AdvLayerObjectReleaseNow(LayerObject* object) {
  if (!object) return 0;
  if (object->hSprite) {
    // The queue is told to forget this sprite before the engine releases it here.
    AdvLayerOpForgetSprite(object->hSprite);
    TevSpriteRelease(TevGetRender(), object->hSprite);
    object->hSprite = nullptr;
  }
  ReleaseAnimeAndRecord(object);
  return 1;
}

LayerSums AdvLayerObjectSums(const LayerObject& object) {
  const LayerPersistent& p = object.persistent;
  const LayerFrameArea& f = object.frame;
  const LayerDeltaSet& d = object.actionDelta;
  const LayerDeltaSet& t = object.animeTotal;
  LayerSums sums{};
  // The position adds base, offset, both frame sets, the action delta and the animation total,
  // then the shake. All additions wrap in 32 bits. The rotations add the same six sets without any
  // shake.
  sums.position = Add(Add(Add(p.basePosition, p.offsetPosition), Add(f.actionPosition, f.animePosition)),
                      Add(d.position, t.position));
  sums.position.x = WrapAdd(sums.position.x, f.shakeX);
  sums.position.y = WrapAdd(sums.position.y, f.shakeY);
  sums.rotation = Add(Add(Add(p.baseRotation, p.offsetRotation), Add(f.actionRotation, f.animeRotation)),
                      Add(d.rotation, t.rotation));
  sums.floatRotation =
      Add(Add(Add(p.baseFloatRotation, p.offsetFloatRotation), Add(f.actionFloatRotation, f.animeFloatRotation)),
          Add(d.floatRotation, t.floatRotation));
  sums.floatPosition =
      Add(Add(Add(p.baseFloatPosition, p.offsetFloatPosition), Add(f.actionFloatPosition, f.animeFloatPosition)),
          Add(d.floatPosition, t.floatPosition));
  // The delta and total sets carry one scale that is added to both axes. For example, base 1.0
  // with an action delta of 0.5 gives 1.5 on x and y.
  sums.scale.x = p.baseScale.x + p.offsetScale.x + f.actionScale.x + f.animeScale.x + d.scale + t.scale;
  sums.scale.y = p.baseScale.y + p.offsetScale.y + f.actionScale.y + f.animeScale.y + d.scale + t.scale;
  // The base colour is not a contribution: it enters ClampedColour as each channel's base byte.
  // Only the offset, frame, delta and total values are summed here, as int, before Channel wraps
  // and clamps them.
  auto channel = [&](int16_t Colour16::*member) {
    return p.offsetColour.*member + f.actionColour.*member + f.animeColour.*member + d.colour.*member +
           t.colour.*member;
  };
  sums.colour = ClampedColour(p.baseColour, channel(&Colour16::alpha), channel(&Colour16::red),
                              channel(&Colour16::green), channel(&Colour16::blue));
  // The rectangle sum has no offset and no animation-frame term: it adds base, action frame,
  // action delta and animation total.
  sums.rect = {Add4(p.baseRect.left, f.actionRect.left, d.rect.left, t.rect.left),
               Add4(p.baseRect.top, f.actionRect.top, d.rect.top, t.rect.top),
               Add4(p.baseRect.right, f.actionRect.right, d.rect.right, t.rect.right),
               Add4(p.baseRect.bottom, f.actionRect.bottom, d.rect.bottom, t.rect.bottom)};
  return sums;
}

Vec3i AdvLayerObjectPosition(const LayerObject& object) {
  // Subtracting the shake with wrapping arithmetic exactly undoes the wrapping addition made in
  // the sum.
  Vec3i position = AdvLayerObjectSums(object).position;
  position.x = WrapSub(position.x, object.frame.shakeX);
  position.y = WrapSub(position.y, object.frame.shakeY);
  return position;
}

// The animation frame, the animation total and the shake are left out. A null output pointer is
// skipped.
void AdvLayerObjectButtonPosition(const LayerObject& object, int32_t* x, int32_t* y) {
  const LayerPersistent& p = object.persistent;
  if (x) *x = Add4(p.basePosition.x, p.offsetPosition.x, object.frame.actionPosition.x, object.actionDelta.position.x);
  if (y) *y = Add4(p.basePosition.y, p.offsetPosition.y, object.frame.actionPosition.y, object.actionDelta.position.y);
}

void AdvLayerObjectApply(LayerObject* object) {
  if (!object) return;
  SpriteRecord* sprite = object->hSprite;
  const LayerSums sums = AdvLayerObjectSums(*object);
  TevSpriteSetPos(sprite, static_cast<float>(sums.position.x), static_cast<float>(sums.position.y),
                  static_cast<float>(sums.position.z));
  const StartTaskData* start = AdvGetStartTaskData();
  // The aspect conversion runs after the position is set, and only when the start task's settings
  // enable it.
  if (start && start->settings.aspectPositioning) TevSpriteConvertAspectPosition(sprite, object->persistent.aspectType);
  if (AdvProgramValues().renderer3D)
    TevSpriteSetRotateExFloat(sprite, sums.floatRotation.x, sums.floatRotation.y, sums.floatRotation.z);
  else
    TevSpriteSetRotateEx(sprite, sums.rotation.x, sums.rotation.y, sums.rotation.z);
  TevSpriteSetScale(sprite, sums.scale.x, sums.scale.y);
  TevSpriteSetColor(sprite, sums.colour);
  // With the rectangle disabled, the sprite's rectangle is left as it is.
  if (object->persistent.rectEnabled) {
    const TevRect rect{sums.rect.left, sums.rect.top, sums.rect.right, sums.rect.bottom};
    TevSpriteSetRect(sprite, &rect);
  }
}

void AdvLayerObjectApplyAll() {
  // Objects are applied newest first.
  for (LayerObject* object = g_liveHead; object; object = object->next) AdvLayerObjectApply(object);
}

void AdvLayerObjectClearFrameSets() {
  // Only the frame area is zeroed; the delta and total sets carry over to the next frame.
  for (LayerObject* object = g_liveHead; object; object = object->next)
    std::memset(static_cast<void*>(&object->frame), 0, sizeof(object->frame));
}

// Only the action delta set is folded; the animation totals stay as they are.
void AdvLayerObjectFoldDeltas() {
  for (LayerObject* object = g_liveHead; object; object = object->next) {
    LayerPersistent& p = object->persistent;
    const LayerDeltaSet& d = object->actionDelta;
    p.basePosition = Add(p.basePosition, d.position);
    p.baseRotation = Add(p.baseRotation, d.rotation);
    p.baseScale.x += d.scale;
    p.baseScale.y += d.scale;
    p.baseFloatPosition = Add(p.baseFloatPosition, d.floatPosition);
    p.baseFloatRotation = Add(p.baseFloatRotation, d.floatRotation);
    // Each colour channel is folded through the clamp. For example, alpha 255 with a delta of −55
    // becomes 200.
    p.baseColour = ClampedColour(p.baseColour, d.colour.alpha, d.colour.red, d.colour.green, d.colour.blue);
    // With the rectangle disabled, its deltas are not folded, but the memset below zeroes them
    // along with the rest.
    if (p.rectEnabled) {
      p.baseRect.left = WrapAdd(p.baseRect.left, d.rect.left);
      p.baseRect.top = WrapAdd(p.baseRect.top, d.rect.top);
      p.baseRect.right = WrapAdd(p.baseRect.right, d.rect.right);
      p.baseRect.bottom = WrapAdd(p.baseRect.bottom, d.rect.bottom);
    }
    std::memset(static_cast<void*>(&object->actionDelta), 0, sizeof(object->actionDelta));
  }
}

void AdvLayerChildCompose(LayerObject* child, const LayerObject* parent) {
  // Does nothing when either pointer is null. The parent's integer position comes without its
  // shake.
  if (!child || !parent) return;
  const LayerSums parentSums = AdvLayerObjectSums(*parent);
  const Vec3i parentPosition = AdvLayerObjectPosition(*parent);
  LayerPersistent& c = child->persistent;
  // The child's base values become the parent's sums.
  c.baseColour = parentSums.colour;
  c.baseScale = parentSums.scale;
  c.basePosition = parentPosition;
  c.baseRotation = parentSums.rotation;
  c.baseFloatRotation = parentSums.floatRotation;
  c.aspectType = parent->persistent.aspectType;
  c.baseFloatPosition = parentSums.floatPosition;

  // Scaling centres on the parent: the distance between the two centres
  // grows with the parent's scale.
  const Vec3i childPosition = AdvLayerObjectPosition(*child);
  // The sizes come from the engine sprites; the half sizes use integer division.
  const int32_t parentWidth = TevSpriteGetWidth(parent->hSprite);
  const int32_t parentHeight = TevSpriteGetHeight(parent->hSprite);
  const int32_t childWidth = TevSpriteGetWidth(child->hSprite);
  const int32_t childHeight = TevSpriteGetHeight(child->hSprite);
  const int32_t dx = WrapSub(WrapAdd(parentPosition.x, parentWidth / 2), WrapAdd(childPosition.x, childWidth / 2));
  const int32_t dy = WrapSub(WrapAdd(parentPosition.y, parentHeight / 2), WrapAdd(childPosition.y, childHeight / 2));
  c.basePosition.x = WrapAdd(c.basePosition.x, WrapSub(dx, ScaledDistance(dx, parentSums.scale.x)));
  c.basePosition.y = WrapAdd(c.basePosition.y, WrapSub(dy, ScaledDistance(dy, parentSums.scale.y)));

  // The float pass repeats the correction on the float sums without truncation. It is unaffected
  // by the integer correction above, because that changed only basePosition.
  const Vec3f childFloat = AdvLayerObjectSums(*child).floatPosition;
  const float fdx = (parentSums.floatPosition.x + static_cast<float>(parentWidth) / 2) -
                    (childFloat.x + static_cast<float>(childWidth) / 2);
  const float fdy = (parentSums.floatPosition.y + static_cast<float>(parentHeight) / 2) -
                    (childFloat.y + static_cast<float>(childHeight) / 2);
  c.baseFloatPosition.x += fdx - fdx * parentSums.scale.x;
  c.baseFloatPosition.y += fdy - fdy * parentSums.scale.y;
}

}  // namespace adv
