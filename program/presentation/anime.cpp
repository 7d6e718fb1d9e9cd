// The .ani frame-script animations (see anime.h): loading, the byte-code
// runner and its timed steps, sub-animations, the per-frame step and release.
//
// Game thread, or the work-thread interpreter under RenderLock.
#include "presentation/anime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "presentation/easing.h"
#include "presentation/float_to_int.h"
#include "presentation/layer_object.h"
#include "presentation/sprite_layer.h"
#include "script/script_context.h"
#include "script/script_log.h"
#include "script/skip_mask.h"
#include "sys/file.h"
#include "sys/text_codec.h"

namespace adv {

// One node of a record's singly linked list of timed steps. The node owns its data block, and
// FreeStep releases both. AdvAnimeUpdate calls update once a frame and unlinks and frees the node
// when it returns 0. AdvAnimeFlush calls finish instead, so the step's whole effect lands at once.
struct AnimeTimedOp {
  void* data;
  int32_t (*update)(AnimeRecord* record, AnimeTimedOp* op);  // 1 stays, 0 done
  void (*finish)(AnimeRecord* record, AnimeTimedOp* op);     // the full effect at once; null for waits
  AnimeTimedOp* next;
};

namespace {

// Index 0 is never handed out, so an owner's animeIndex of 0 can mean "no animation".
// AdvAnimeRecordAt maps only 1 to AnimeRecordCount onto this array.
AnimeRecord g_records[AnimeRecordCount + 1];  // 1-128; 0 unused
// Shaped like a record so that the first record's previous link refers to
// it and unlinking needs no special case; its next link is the list head.
AnimeRecord g_anchor;

// A wait of this length never ends in WaitUpdate. Only a flush (scene skip or release) removes it,
// and it has no finish.
constexpr uint32_t ForEver = 0xFFFFFFFFu;

// Sub-animations are separate heap blocks that lie outside this array, so this test tells them
// apart from slot records. StartSub uses it so that only slot records own subs.
bool IsTopLevel(const AnimeRecord* record) {
  return record >= &g_records[1] && record <= &g_records[AnimeRecordCount];
}

// ---- Bounded reading of the byte code ----

bool ReadWord(const AnimeRecord* record, uint32_t at, uint32_t* value) {
  // The sum is widened to 64 bits so an offset near the top of the 32-bit range cannot wrap and
  // pass the check. For example, at 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits.
  if (static_cast<uint64_t>(at) + 4 > record->size) return false;
  std::memcpy(value, record->data + at, 4);
  return true;
}

// The operands of the current opcode; false (the run ends) past the data.
bool ReadOperands(AnimeRecord* record, int32_t* out, int count) {
  // Each operand is a 4-byte word right after the opcode byte, and pc moves past each one read. On
  // failure pc is left partly advanced, but the caller ends the run anyway.
  for (int i = 0; i < count; ++i) {
    uint32_t value = 0;
    if (!ReadWord(record, record->pc, &value)) return false;
    out[i] = static_cast<int32_t>(value);
    record->pc += 4;
  }
  return true;
}

// The offset label n names, or false when the entry or its target lies
// outside the data.
bool LabelOffset(const AnimeRecord* record, uint32_t n, uint32_t* offset) {
  // Label entries are read backwards from the end of the data, with label n's word 12 + 4n bytes
  // before the end. For size 100 and n 2, it sits at 80. A negative position means the data is too
  // short to hold that label.
  const int64_t at = static_cast<int64_t>(record->size) - 12 - 4 * static_cast<int64_t>(n);
  if (at < 0) return false;
  if (!ReadWord(record, static_cast<uint32_t>(at), offset)) return false;
  // The target must lie inside the data so that pc lands on a byte Execute can read.
  return *offset < record->size;
}

// ---- Timed steps ----

struct MoveData {
  // The deltas are kept both as integers and as floats so that the integer and float position
  // channels each get their own share. The same holds for the rotation fields below.
  int32_t d[3];
  uint32_t curve;
  uint32_t start;
  uint32_t time;
  float fd[3];
};
struct ScaleData {
  int32_t percent;
  uint32_t start;
  uint32_t time;
};
using AlphaData = ScaleData;
struct RotateData {
  int32_t r[3];
  uint32_t start;
  uint32_t time;
  float fr[3];
};
struct WaitData {
  uint32_t start;
  uint32_t time;
};
struct TowardData {
  int32_t targetX, targetY;
  float accumulatedX, accumulatedY;
  float unitX, unitY;
  uint32_t lastStep;
  uint32_t interval;
  float floatTargetX, floatTargetY;
};
struct CircleData {
  // The time word is turned into a duration of at least 1 when the step is made. keep is 1 for
  // opcode 21 and 0 for opcode 22.
  int32_t word[9];  // angles, radii, angle changes, radius changes, time
  int32_t keep;
  uint32_t start;
};

// The unsigned subtraction still works across a timer wrap: start 0xFFFFFFF0 and now 0x10 give
// 0x20. The result is capped at time, so later ratios never exceed 1.
uint32_t Elapsed(uint32_t start, uint32_t time) { return std::min(TevtimeGetTime() - start, time); }

// time is never 0 here, because each timed step that uses this takes its length from Duration.
float Ratio(uint32_t e, uint32_t time) { return static_cast<float>(e) / static_cast<float>(time); }

int32_t Trunc(float value) { return TruncToInt32(value); }

LayerFrameArea& FrameOf(AnimeRecord* record) { return record->owner->frame; }
LayerDeltaSet& TotalsOf(AnimeRecord* record) { return record->owner->animeTotal; }

// Curve 1 eases in, 2 eases out and 4 is sine. Every other value, including the raw curve operand
// of opcode 17, is linear.
float MoveProgress(uint32_t curve, uint32_t e, uint32_t time) {
  if (curve == 2) return AdvEaseLogOut(e, time);
  if (curve == 1) return AdvEaseLogIn(e, time);
  if (curve == 4) return AdvEaseSine(e, time);
  return AdvEaseLinear(e, time);
}

// While running, the progress is added into the frame area, so several steps on one axis sum. On
// the frame where e reaches time, the progress goes into the totals instead. For d 10 at progress
// 0.55, 5 is added this frame.
int32_t MoveUpdate(AnimeRecord* record, AnimeTimedOp* op) {
  auto* data = static_cast<MoveData*>(op->data);
  const uint32_t e = Elapsed(data->start, data->time);
  const float p = MoveProgress(data->curve, e, data->time);
  const bool done = e >= data->time;
  Vec3i& position = done ? TotalsOf(record).position : FrameOf(record).animePosition;
  Vec3f& floatPosition = done ? TotalsOf(record).floatPosition : FrameOf(record).animeFloatPosition;
  for (int axis = 0; axis < 3; ++axis) {
    (&position.x)[axis] = WrapAdd((&position.x)[axis], Trunc(static_cast<float>(data->d[axis]) * p));
    (&floatPosition.x)[axis] += data->fd[axis] * p;
  }
  return done ? 0 : 1;
}
void MoveFinish(AnimeRecord* record, AnimeTimedOp* op) {
  auto* data = static_cast<MoveData*>(op->data);
  LayerDeltaSet& totals = TotalsOf(record);
  for (int axis = 0; axis < 3; ++axis) {
    (&totals.position.x)[axis] = WrapAdd((&totals.position.x)[axis], data->d[axis]);
    (&totals.floatPosition.x)[axis] += data->fd[axis];
  }
}

// A percent of 50 adds 0.25 to both frame scales halfway through, and 0.5 to the single total
// scale at the end. FoldTotals later applies that one total to both axes.
int32_t ScaleUpdate(AnimeRecord* record, AnimeTimedOp* op) {
  auto* data = static_cast<ScaleData*>(op->data);
  const uint32_t e = Elapsed(data->start, data->time);
  const float v = Ratio(e, data->time) * static_cast<float>(data->percent) / 100.0f;
  if (e >= data->time) {
    TotalsOf(record).scale += v;
    return 0;
  }
  FrameOf(record).animeScale.x += v;
  FrameOf(record).animeScale.y += v;
  return 1;
}
void ScaleFinish(AnimeRecord* record, AnimeTimedOp* op) {
  TotalsOf(record).scale += static_cast<float>(static_cast<ScaleData*>(op->data)->percent) / 100.0f;
}

// The alpha change is truncated to an integer and then to 16 bits. For percent 100, the halfway
// point adds 50.
int32_t AlphaUpdate(AnimeRecord* record, AnimeTimedOp* op) {
  auto* data = static_cast<AlphaData*>(op->data);
  const uint32_t e = Elapsed(data->start, data->time);
  const auto v = static_cast<int16_t>(Trunc(Ratio(e, data->time) * static_cast<float>(data->percent)));
  if (e >= data->time) {
    TotalsOf(record).colour.alpha = static_cast<int16_t>(TotalsOf(record).colour.alpha + v);
    return 0;
  }
  FrameOf(record).animeColour.alpha = static_cast<int16_t>(FrameOf(record).animeColour.alpha + v);
  return 1;
}
// Besides adding the full amount, this sets the whole frame alpha to 0, not only this step's
// share.
void AlphaFinish(AnimeRecord* record, AnimeTimedOp* op) {
  auto* data = static_cast<AlphaData*>(op->data);
  TotalsOf(record).colour.alpha = static_cast<int16_t>(TotalsOf(record).colour.alpha + data->percent);
  FrameOf(record).animeColour.alpha = 0;
}

int32_t RotateUpdate(AnimeRecord* record, AnimeTimedOp* op) {
  auto* data = static_cast<RotateData*>(op->data);
  const uint32_t e = Elapsed(data->start, data->time);
  const float k = Ratio(e, data->time);
  const bool done = e >= data->time;
  Vec3i& rotation = done ? TotalsOf(record).rotation : FrameOf(record).animeRotation;
  Vec3f& floatRotation = done ? TotalsOf(record).floatRotation : FrameOf(record).animeFloatRotation;
  for (int axis = 0; axis < 3; ++axis) {
    (&rotation.x)[axis] = WrapAdd((&rotation.x)[axis], Trunc(static_cast<float>(data->r[axis]) * k));
    (&floatRotation.x)[axis] += data->fr[axis] * k;
  }
  return done ? 0 : 1;
}
void RotateFinish(AnimeRecord* record, AnimeTimedOp* op) {
  auto* data = static_cast<RotateData*>(op->data);
  LayerDeltaSet& totals = TotalsOf(record);
  for (int axis = 0; axis < 3; ++axis) {
    (&totals.rotation.x)[axis] = WrapAdd((&totals.rotation.x)[axis], data->r[axis]);
    (&totals.floatRotation.x)[axis] += data->fr[axis];
  }
}

// Returning 0 after setting Running lets the next AdvAnimeUpdate resume the byte code. Execute
// runs before the steps update, so the resumption happens one frame after the wait ends.
int32_t WaitUpdate(AnimeRecord* record, AnimeTimedOp* op) {
  auto* data = static_cast<WaitData*>(op->data);
  if (data->time == ForEver) return 1;
  if (Elapsed(data->start, data->time) < data->time) return 1;
  record->state = AnimeStateRunning;
  return 0;
}

// Each time interval milliseconds have passed, one unit-length step is added along the target
// direction. The step ends when both rounded sums equal the target, and the target then goes into
// the totals. For target (3,4) the unit is (0.6,0.8), which reaches (3,4) after five steps. An
// interval of 0 steps every frame.
int32_t TowardUpdate(AnimeRecord* record, AnimeTimedOp* op) {
  auto* data = static_cast<TowardData*>(op->data);
  const uint32_t now = TevtimeGetTime();
  if (now - data->lastStep >= data->interval) {
    data->accumulatedX += data->unitX;
    data->accumulatedY += data->unitY;
    data->lastStep = now;
    if (Trunc(data->accumulatedX + 0.5f) == data->targetX && Trunc(data->accumulatedY + 0.5f) == data->targetY) {
      LayerDeltaSet& totals = TotalsOf(record);
      totals.position.x = WrapAdd(totals.position.x, data->targetX);
      totals.position.y = WrapAdd(totals.position.y, data->targetY);
      totals.floatPosition.x += data->floatTargetX;
      totals.floatPosition.y += data->floatTargetY;
      return 0;
    }
  }
  // Until the end, the frame shows the distance covered so far: truncated for the integer position
  // and exact for the float one.
  LayerFrameArea& frame = FrameOf(record);
  frame.animePosition.x = WrapAdd(frame.animePosition.x, Trunc(data->accumulatedX));
  frame.animePosition.y = WrapAdd(frame.animePosition.y, Trunc(data->accumulatedY));
  frame.animeFloatPosition.x += data->accumulatedX;
  frame.animeFloatPosition.y += data->accumulatedY;
  return 1;
}
// Jumps straight to the target, however far the steps have got.
void TowardFinish(AnimeRecord* record, AnimeTimedOp* op) {
  auto* data = static_cast<TowardData*>(op->data);
  LayerDeltaSet& totals = TotalsOf(record);
  totals.position.x = WrapAdd(totals.position.x, data->targetX);
  totals.position.y = WrapAdd(totals.position.y, data->targetY);
  totals.floatPosition.x += data->floatTargetX;
  totals.floatPosition.y += data->floatTargetY;
}

// At fraction c, the radius is w[2] + w[6]·c and the angle is w[0] + w[4]·c, each scaled term
// truncated. Angles index the table modulo 512. y uses its own angle and radius and reads 128
// entries further on.
void CirclePoint(const CircleData* data, float c, int32_t* x, int32_t* y) {
  const int32_t* w = data->word;
  const auto scaled = [c](int32_t value) { return Trunc(static_cast<float>(value) * c); };
  *x = Trunc(static_cast<float>(WrapAdd(w[2], scaled(w[6]))) * SineTable[WrapAdd(w[0], scaled(w[4])) & 511]);
  *y = Trunc(static_cast<float>(WrapAdd(w[3], scaled(w[7]))) *
             SineTable[WrapAdd(WrapAdd(w[1], scaled(w[5])), 128) & 511]);
}
// The point at the full change, with no fractional scaling.
void CircleEnd(const CircleData* data, int32_t* x, int32_t* y) {
  const int32_t* w = data->word;
  *x = Trunc(static_cast<float>(WrapAdd(w[2], w[6])) * SineTable[WrapAdd(w[0], w[4]) & 511]);
  *y = Trunc(static_cast<float>(WrapAdd(w[3], w[7])) * SineTable[WrapAdd(WrapAdd(w[1], w[5]), 128) & 511]);
}
// Each frame adds the current point into the frame area, or into the totals on the last frame when
// keep is set. The point is measured from the origin and is not a change from the last frame.
int32_t CircleUpdate(AnimeRecord* record, AnimeTimedOp* op) {
  auto* data = static_cast<CircleData*>(op->data);
  const auto time = static_cast<uint32_t>(data->word[8]);
  const uint32_t e = Elapsed(data->start, time);
  int32_t x = 0;
  int32_t y = 0;
  CirclePoint(data, std::min(1.0f, Ratio(e, time)), &x, &y);
  // Keep 1 leaves the end point in the totals; keep 0 shows it for this last
  // frame only, so the image returns to its centre.
  const bool intoTotals = e >= time && data->keep;
  Vec3i& position = intoTotals ? TotalsOf(record).position : FrameOf(record).animePosition;
  Vec3f& floatPosition = intoTotals ? TotalsOf(record).floatPosition : FrameOf(record).animeFloatPosition;
  position.x = WrapAdd(position.x, x);
  position.y = WrapAdd(position.y, y);
  floatPosition.x += static_cast<float>(x);
  floatPosition.y += static_cast<float>(y);
  return e >= time ? 0 : 1;
}
// The end point always goes into the totals here, whether keep is set or not.
void CircleFinish(AnimeRecord* record, AnimeTimedOp* op) {
  int32_t x = 0;
  int32_t y = 0;
  CircleEnd(static_cast<CircleData*>(op->data), &x, &y);
  LayerDeltaSet& totals = TotalsOf(record);
  totals.position.x = WrapAdd(totals.position.x, x);
  totals.position.y = WrapAdd(totals.position.y, y);
  totals.floatPosition.x += static_cast<float>(x);
  totals.floatPosition.y += static_cast<float>(y);
}

// A new timed step at the head of the record's list; null (the opcode has no
// effect) without memory.
template <typename Data>
Data* AddStep(AnimeRecord* record, int32_t (*update)(AnimeRecord*, AnimeTimedOp*),
              void (*finish)(AnimeRecord*, AnimeTimedOp*)) {
  // New steps go at the head, so the list runs newest first, and updates and flushes follow that
  // order.
  auto* op = static_cast<AnimeTimedOp*>(TevMemoryAlloc(static_cast<int32_t>(sizeof(AnimeTimedOp)), 1));
  if (!op) return nullptr;
  auto* data = static_cast<Data*>(TevMemoryAlloc(static_cast<int32_t>(sizeof(Data)), 1));
  if (!data) {
    TevMemoryFree(op);
    return nullptr;
  }
  op->data = data;
  op->update = update;
  op->finish = finish;
  op->next = record->timed;
  record->timed = op;
  return data;
}

// A duration of 0 is taken as 1 wherever a timed step is made.
uint32_t Duration(int32_t t) { return t == 0 ? 1u : static_cast<uint32_t>(t); }

// Frees the data block before the node, since the node holds the only pointer to it.
void FreeStep(AnimeTimedOp* op) {
  TevMemoryFree(op->data);
  TevMemoryFree(op);
}

// Drops every timed step without its finish.
void DiscardSteps(AnimeRecord* record) {
  // Used when a sub is dropped: its pending moves, scales and the like never reach the totals.
  while (AnimeTimedOp* op = record->timed) {
    record->timed = op->next;
    FreeStep(op);
  }
}

// A sub owns its own copy of the byte code, so it is freed here along with the record.
void FreeSub(AnimeRecord* sub) {
  DiscardSteps(sub);
  TevMemoryFree(sub->data);
  TevMemoryFree(sub);
}

void AddMove(AnimeRecord* record, const int32_t* d, int32_t t, uint32_t curve) {
  auto* data = AddStep<MoveData>(record, MoveUpdate, MoveFinish);
  if (!data) return;
  for (int axis = 0; axis < 3; ++axis) {
    data->d[axis] = d[axis];
    data->fd[axis] = static_cast<float>(d[axis]);
  }
  data->curve = curve;
  data->start = TevtimeGetTime();
  data->time = Duration(t);
}

// Waiting makes Execute return 1, so the run pauses until WaitUpdate sets Running again. A time of
// 0 is taken as 1.
void AddWait(AnimeRecord* record, uint32_t t) {
  auto* data = AddStep<WaitData>(record, WaitUpdate, nullptr);
  if (!data) return;
  record->state = AnimeStateWaiting;
  data->start = TevtimeGetTime();
  data->time = t == 0 ? 1u : t;
}

// Opcode 11: a sub-animation of this record in slot k from label n.
void StartSub(AnimeRecord* record, int32_t k, uint32_t n) {
  // The label is checked before the old sub is freed, so a bad label leaves the running sub in
  // place.
  if (!IsTopLevel(record) || k < 0 || k >= AnimeSubSlotCount) return;
  uint32_t offset = 0;
  if (!LabelOffset(record, n, &offset)) return;
  if (record->sub[k]) {
    FreeSub(record->sub[k]);
    record->sub[k] = nullptr;
  }
  // The sub copies the whole byte code so its pc moves on its own. It is not linked into the
  // global list; its parent's update drives it, and the Fresh state lets AdvAnimeUpdate run it at
  // once.
  auto* sub = static_cast<AnimeRecord*>(TevMemoryAlloc(static_cast<int32_t>(sizeof(AnimeRecord)), 1));
  if (!sub) return;
  sub->data = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(record->size), 0));
  if (!sub->data) {
    TevMemoryFree(sub);
    return;
  }
  std::memcpy(sub->data, record->data, record->size);
  sub->inUse = 1;
  sub->owner = record->owner;
  sub->size = record->size;
  sub->pc = offset;
  sub->state = AnimeStateFresh;
  record->sub[k] = sub;
}

// Carries out one opcode. Returns 0 when the run ends, 1 when it stops for
// now, and -1 to go on.
int32_t Execute(AnimeRecord* record) {
  // Running off the end of the data ends the run, just as an unknown opcode does.
  if (record->pc >= record->size) return 0;
  const uint8_t opcode = record->data[record->pc++];
  int32_t a[9] = {};
  LayerObject* owner = record->owner;
  switch (opcode) {
    case 0:
    case 14:
    case 15:
    case 18: {
      if (!ReadOperands(record, a, 4)) return 0;
      // Opcode 0 is linear, 14 eases in, 15 eases out and 18 is sine. In all four, the fourth
      // operand is the time.
      const uint32_t curve = opcode == 14 ? 1 : opcode == 15 ? 2 : opcode == 18 ? 4 : 0;
      AddMove(record, a, a[3], curve);
      break;
    }
    case 1:
    case 254: {
      if (!ReadOperands(record, a, 1)) return 0;
      uint32_t t = static_cast<uint32_t>(a[0]);
      // Only opcode 1 has the for-ever value.
      if (opcode == 254 && t == ForEver) t = ForEver - 1;
      AddWait(record, t);
      break;
    }
    case 2:
    case 3: {
      if (!ReadOperands(record, a, 2)) return 0;
      auto* data = opcode == 2 ? AddStep<ScaleData>(record, ScaleUpdate, ScaleFinish)
                               : AddStep<AlphaData>(record, AlphaUpdate, AlphaFinish);
      if (data) {
        data->percent = a[0];
        data->start = TevtimeGetTime();
        data->time = Duration(a[1]);
      }
      break;
    }
    case 4: {
      if (!ReadOperands(record, a, 4)) return 0;
      if (auto* data = AddStep<RotateData>(record, RotateUpdate, RotateFinish)) {
        for (int axis = 0; axis < 3; ++axis) {
          data->r[axis] = a[axis];
          data->fr[axis] = static_cast<float>(a[axis]);
        }
        data->start = TevtimeGetTime();
        data->time = Duration(a[3]);
      }
      break;
    }
    // An instant offset, added straight into the totals with no timed step.
    case 7: {
      if (!ReadOperands(record, a, 3)) return 0;
      LayerDeltaSet& totals = owner->animeTotal;
      for (int axis = 0; axis < 3; ++axis) {
        (&totals.position.x)[axis] = WrapAdd((&totals.position.x)[axis], a[axis]);
        (&totals.floatPosition.x)[axis] += static_cast<float>(a[axis]);
      }
      break;
    }
    // Waits a random time from lo up to but not including the second operand. For 100 and 150, the
    // span is 50, giving 100 to 149.
    case 8: {
      if (!ReadOperands(record, a, 2)) return 0;
      const auto lo = static_cast<uint32_t>(a[0]);
      const uint32_t span = static_cast<uint32_t>(a[1]) - lo;
      // An empty range waits its one value.
      const uint32_t t = span == 0 ? lo : lo + static_cast<uint32_t>(TevRandom()) % span;
      AddWait(record, t);
      break;
    }
    case 10: {
      if (!ReadOperands(record, a, 1)) return 0;
      uint32_t offset = 0;
      // An unreadable label ends the run rather than jumping.
      if (!LabelOffset(record, static_cast<uint32_t>(a[0]), &offset)) return 0;
      record->pc = offset;
      break;
    }
    case 11:
      if (!ReadOperands(record, a, 2)) return 0;
      StartSub(record, a[0], static_cast<uint32_t>(a[1]));
      break;
    case 12:
      if (!ReadOperands(record, a, 2)) return 0;
      if (owner->hSprite) TevSpriteRectSetPos(owner->hSprite, a[0], a[1]);
      break;
    case 13: {
      if (!ReadOperands(record, a, 4)) return 0;
      // The operands are x, y, width and height. For (10,20,30,40), the rect runs from (10,20) to
      // (40,60).
      const TevRect rect{a[0], a[1], WrapAdd(a[0], a[2]), WrapAdd(a[1], a[3])};
      if (owner->hSprite) TevSpriteSetRect(owner->hSprite, &rect);
      break;
    }
    // A move to an absolute target: the first operand is the curve and the last is the time. If
    // base plus offset x is 100 and the target x is 150, the step moves by 50.
    case 17: {
      if (!ReadOperands(record, a, 5)) return 0;
      const LayerPersistent& p = owner->persistent;
      auto* data = AddStep<MoveData>(record, MoveUpdate, MoveFinish);
      if (data) {
        // Relative to base + offset only: the frame and total sets are not
        // subtracted.
        const int32_t base[3] = {WrapAdd(p.offsetPosition.x, p.basePosition.x),
                                 WrapAdd(p.offsetPosition.y, p.basePosition.y),
                                 WrapAdd(p.offsetPosition.z, p.basePosition.z)};
        const float floatBase[3] = {p.offsetFloatPosition.x + p.baseFloatPosition.x,
                                    p.offsetFloatPosition.y + p.baseFloatPosition.y,
                                    p.offsetFloatPosition.z + p.baseFloatPosition.z};
        for (int axis = 0; axis < 3; ++axis) {
          data->d[axis] = WrapSub(a[1 + axis], base[axis]);
          data->fd[axis] = static_cast<float>(a[1 + axis]) - floatBase[axis];
        }
        data->curve = static_cast<uint32_t>(a[0]);
        data->start = TevtimeGetTime();
        data->time = Duration(a[4]);
      }
      break;
    }
    // With running 0, ReleaseRecord folds the totals into the owner's persistent values instead of
    // dropping them.
    case 19:
      record->running = 0;
      break;
    // The run pauses while the step walks toward (x, y), moving one unit each interval
    // milliseconds.
    case 20: {
      if (!ReadOperands(record, a, 3)) return 0;
      if (auto* data = AddStep<TowardData>(record, TowardUpdate, TowardFinish)) {
        record->state = AnimeStateWaiting;
        const float angle = std::atan2(static_cast<float>(a[1]), static_cast<float>(a[0]));
        data->targetX = a[0];
        data->targetY = a[1];
        data->unitX = std::cos(angle);
        data->unitY = std::sin(angle);
        data->lastStep = TevtimeGetTime();
        data->interval = static_cast<uint32_t>(a[2]);
        data->floatTargetX = static_cast<float>(a[0]);
        data->floatTargetY = static_cast<float>(a[1]);
      }
      break;
    }
    case 21:
    case 22: {
      // All nine operands are copied as they are, then the time word is replaced by its duration
      // of at least 1.
      if (!ReadOperands(record, a, 9)) return 0;
      if (auto* data = AddStep<CircleData>(record, CircleUpdate, CircleFinish)) {
        std::memcpy(data->word, a, sizeof(data->word));
        data->word[8] = static_cast<int32_t>(Duration(a[8]));
        data->keep = opcode == 21 ? 1 : 0;
        data->start = TevtimeGetTime();
      }
      break;
    }
    // Marks the start of the prologue that AdvAnimeLoadData runs at load time.
    case 252:
      break;
    // Ends the prologue. Returning 1 stops that first run here, and the normal run later goes on
    // from the next opcode.
    case 253:
      if (record->state == AnimeStatePrologue) {
        record->state = AnimeStateRunning;
        return 1;
      }
      break;
    default:  // 5, 6, 9, 16, 23-251, 255 and every other number end
      return 0;
  }
  // While the scene is skipped, every pending step is flushed at once and the run goes on without
  // waiting.
  if (GetSkipMask() & SkipSceneBit) {
    if (record->state == AnimeStateWaiting) {
      AdvAnimeFlush(record);
      record->state = AnimeStateRunning;
    } else if (opcode == 10) {
      // A looping animation runs its loop at most once a frame.
      return 1;
    }
  }
  // A step that set Waiting pauses the run; any other opcode lets AdvAnimeRun fetch the next one.
  return record->state == AnimeStateWaiting ? 1 : -1;
}

// Inserts at the head. The anchor stands in as the previous node, so the first record needs no
// special case.
void Link(AnimeRecord* record) {
  record->previous = &g_anchor;
  record->next = g_anchor.next;
  if (g_anchor.next) g_anchor.next->previous = record;
  g_anchor.next = record;
}

// Records whose links are null are left untouched, and the links are cleared so a second unlink
// does nothing.
void Unlink(AnimeRecord* record) {
  if (record->previous) record->previous->next = record->next;
  if (record->next) record->next->previous = record->previous;
  record->previous = nullptr;
  record->next = nullptr;
}

// One of layers 0-63 links the owner as its child (a slot with type bit 28).
bool IsLinkChild(const LayerObject* owner) {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) return false;
  for (int32_t n = 0; n < 64; ++n) {
    const SpriteLayer& layer = ctx->spriteLayers[n];
    if (!layer.object || !(layer.flags & LayerFlagSlotsUsed)) continue;
    for (const LayerSlot& slot : layer.slots) {
      if (!(slot.type & 0x10000000u)) continue;
      if (slot.otherLayer >= 0 && slot.otherLayer < LayerCount && ctx->spriteLayers[slot.otherLayer].object == owner)
        return true;
    }
  }
  return false;
}

int16_t Add16(int16_t a, int16_t b) { return static_cast<int16_t>(a + b); }

// Moves the animation's totals into the owner's persistent values (after
// opcode 19 the animation's results stay).
void FoldTotals(LayerObject* owner) {
  LayerPersistent& p = owner->persistent;
  const LayerDeltaSet& totals = owner->animeTotal;
  p.offsetPosition.x = WrapAdd(p.offsetPosition.x, totals.position.x);
  p.offsetPosition.y = WrapAdd(p.offsetPosition.y, totals.position.y);
  p.offsetPosition.z = WrapAdd(p.offsetPosition.z, totals.position.z);
  p.offsetScale.x += totals.scale;
  p.offsetScale.y += totals.scale;
  p.offsetFloatPosition.x += totals.floatPosition.x;
  p.offsetFloatPosition.y += totals.floatPosition.y;
  p.offsetFloatPosition.z += totals.floatPosition.z;
  p.offsetRotation.x = WrapAdd(p.offsetRotation.x, totals.rotation.x);
  p.offsetRotation.y = WrapAdd(p.offsetRotation.y, totals.rotation.y);
  p.offsetRotation.z = WrapAdd(p.offsetRotation.z, totals.rotation.z);
  p.offsetFloatRotation.x += totals.floatRotation.x;
  p.offsetFloatRotation.y += totals.floatRotation.y;
  p.offsetFloatRotation.z += totals.floatRotation.z;
  if (IsLinkChild(owner)) {
    p.offsetColour.alpha = Add16(p.offsetColour.alpha, totals.colour.alpha);
    p.offsetColour.red = Add16(p.offsetColour.red, totals.colour.red);
    p.offsetColour.green = Add16(p.offsetColour.green, totals.colour.green);
    p.offsetColour.blue = Add16(p.offsetColour.blue, totals.colour.blue);
    return;
  }
  // ARGB: alpha in bits 24-31, then red, green, blue.
  const int16_t channels[4] = {totals.colour.blue, totals.colour.green, totals.colour.red, totals.colour.alpha};
  uint32_t colour = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<int32_t>((p.baseColour >> (8 * i)) & 0xFF);
    // Each byte plus its channel is cut to 16 bits, then clamped to 0 to 255. A base alpha of 200
    // plus a total of 100 gives 255.
    const int32_t sum = std::clamp(static_cast<int32_t>(static_cast<int16_t>(byte + channels[i])), 0, 255);
    colour |= static_cast<uint32_t>(sum) << (8 * i);
  }
  p.baseColour = colour;
  // The colour change now lives in the base colour, so the colour offsets start again from zero.
  p.offsetColour = Colour16{};
}

// The order matters here. Subs and then this record are flushed first, so every pending step's
// full effect is in the totals before they are folded or cleared. The record is unlinked and reset
// to empty at the end. Returns 0 for a record not in use.
int32_t ReleaseRecord(AnimeRecord* record) {
  if (!record->inUse) return 0;
  for (AnimeRecord*& sub : record->sub) {
    if (!sub) continue;
    AdvAnimeFlush(sub);
    FreeSub(sub);
    sub = nullptr;
  }
  AdvAnimeFlush(record);
  TevMemoryFree(record->data);
  record->data = nullptr;
  if (LayerObject* owner = record->owner) {
    owner->animeIndex = 0;
    LayerFrameArea& frame = owner->frame;
    frame.animePosition = Vec3i{};
    frame.animeRotation = Vec3i{};
    frame.animeScale = Scale2{};
    frame.animeColour.alpha = 0;
    frame.animeFloatPosition = Vec3f{};
    frame.animeFloatRotation = Vec3f{};
    if (record->running == 0) FoldTotals(owner);
    owner->animeTotal = LayerDeltaSet{};
  }
  Unlink(record);
  *record = AnimeRecord{};
  return 1;
}

// Reads the whole file into a block; the log lines name the path.
enum class LoadResult { Loaded, Failed, ShortRead };
// A file of size 0 loads with a null block and size 0, because both the allocation check and the
// read are skipped.
LoadResult ReadFile(const char* path, uint8_t** data, uint32_t* size) {
  TevFileInfo info{};
  sys::File file(TevFileCreate(path, &info));
  if (!file) {
    AdvLog(LogKeyError, "[%s] %s", path, sys::cp932("の読み込みに失敗"));
    return LoadResult::Failed;
  }
  auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(info.size), 0));
  if (!block && info.size != 0) {
    AdvLog(LogKeyError, "[%s] %s", path, sys::cp932("の読み込みに失敗。-1"));
    return LoadResult::Failed;
  }
  const int64_t read = info.size ? sys::fileRead(file.handle(), block, info.size) : 0;
  if (read != static_cast<int64_t>(info.size)) {
    TevMemoryFree(block);
    AdvLog(LogKeyError, "Read Error [%s]", path);
    return LoadResult::ShortRead;
  }
  *data = block;
  *size = info.size;
  return LoadResult::Loaded;
}

}  // namespace

// Gives null for 0 and for any number outside the array.
AnimeRecord* AdvAnimeRecordAt(int32_t record) {
  return record >= 1 && record <= AnimeRecordCount ? &g_records[record] : nullptr;
}

// The first free record is taken. It is reset but not marked in use until AdvAnimeLoadData runs. A
// failed open gives 0. A short read gives 1 but leaves the owner with animeIndex 0.
int32_t AdvAnimeLoad(const char* name, LayerObject* object) {
  int32_t number = 0;
  for (int32_t i = 1; i <= AnimeRecordCount; ++i) {
    if (!g_records[i].inUse) {
      number = i;
      break;
    }
  }
  if (number == 0) {
    AdvLog(LogKeyError, "[%s.ani] anime record over", name);
    object->animeIndex = 0;
    return 0;
  }
  AnimeRecord* record = &g_records[number];
  *record = AnimeRecord{};
  object->animeIndex = number;
  char path[300];
  std::snprintf(path, sizeof(path), "%s.ani", name);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  switch (ReadFile(path, &data, &size)) {
    case LoadResult::Failed:
      object->animeIndex = 0;
      return 0;
    case LoadResult::ShortRead:
      object->animeIndex = 0;
      return 1;
    case LoadResult::Loaded:
      break;
  }
  return AdvAnimeLoadData(record, data, size, object);
}

// The last word of the data holds the start offset. With fewer than 4 bytes, or a start past the
// end, pc sits at the end and the first Execute ends the run. A prologue (opcode 252 first) runs
// right away up to opcode 253. If the run ends during the prologue, the record is released, and 1
// is still returned.
int32_t AdvAnimeLoadData(AnimeRecord* record, uint8_t* data, uint32_t size, LayerObject* object) {
  object->animeIndex = static_cast<int32_t>(record - g_records);
  record->inUse = 1;
  record->running = 1;
  record->owner = object;
  record->data = data;
  record->size = size;
  record->state = AnimeStateRunning;
  Link(record);
  uint32_t start = 0;
  record->pc = ReadWord(record, size >= 4 ? size - 4 : size, &start) ? start : size;
  if (record->pc < size && data[record->pc] == 252) {
    record->state = AnimeStatePrologue;
    if (!AdvAnimeRun(record)) {
      ReleaseRecord(record);
      return 1;
    }
  }
  // In fast-forward, the animation starts at once. Otherwise it waits for AdvAnimeStart, and
  // AdvAnimeUpdate leaves it alone until then.
  if (GetSkipMask() & SkipFastForwardBits) {
    if (!AdvAnimeRun(record)) ReleaseRecord(record);
  } else {
    record->state = AnimeStateWaitingForStart;
  }
  return 1;
}

// Always returns 1. Only a record waiting for its start is started, and a run that ends at once
// releases it.
int32_t AdvAnimeStart(int32_t number) {
  AnimeRecord* record = AdvAnimeRecordAt(number);
  if (!record || !record->inUse || record->state != static_cast<uint32_t>(AnimeStateWaitingForStart)) return 1;
  record->state = AnimeStateRunning;
  if (!AdvAnimeRun(record)) ReleaseRecord(record);
  return 1;
}

// At most AnimeOpcodeLimit opcodes run per call, so a jump loop with no waiting opcode cannot
// stall the frame.
int32_t AdvAnimeRun(AnimeRecord* record) {
  for (int32_t count = 0; count < AnimeOpcodeLimit; ++count) {
    const int32_t result = Execute(record);
    if (result >= 0) return result;
  }
  // A loop without a waiting opcode goes on next frame.
  return 1;
}

// A return of 0 tells the caller to release or free the record. The byte code runs only when no
// step is holding the record in Waiting. The loop then walks the steps through the link pointer,
// so finished ones are unlinked and freed in place.
int32_t AdvAnimeUpdate(AnimeRecord* record) {
  if (!record->inUse) return 0;
  if (record->state == static_cast<uint32_t>(AnimeStateWaitingForStart)) return 1;
  if (record->state != AnimeStateWaiting && !AdvAnimeRun(record)) return 0;
  AnimeTimedOp** link = &record->timed;
  while (AnimeTimedOp* op = *link) {
    if (op->update(record, op)) {
      link = &op->next;
    } else {
      *link = op->next;
      FreeStep(op);
    }
  }
  return 1;
}

// Steps are finished newest first. A wait has no finish, and no finish runs without an owner, but
// every step is freed either way.
void AdvAnimeFlush(AnimeRecord* record) {
  while (AnimeTimedOp* op = record->timed) {
    record->timed = op->next;
    if (op->finish && record->owner) op->finish(record, op);
    FreeStep(op);
  }
}

int32_t AdvAnimeRelease(int32_t number) {
  AnimeRecord* record = AdvAnimeRecordAt(number);
  return record ? ReleaseRecord(record) : 0;
}

int32_t AdvAnimeInUse(int32_t number) {
  const AnimeRecord* record = AdvAnimeRecordAt(number);
  return record && record->inUse ? 1 : 0;
}

int32_t AdvAnimeState(int32_t number) {
  const AnimeRecord* record = AdvAnimeRecordAt(number);
  return record ? static_cast<int32_t>(record->state) : 0;
}

// Leaves the list empty, with each in-use record flushed, folded or cleared and reset.
void AdvAnimeReleaseAll() {
  for (int32_t i = 1; i <= AnimeRecordCount; ++i) {
    if (g_records[i].inUse) ReleaseRecord(&g_records[i]);
  }
  g_anchor.next = nullptr;
}

// next is read first because ReleaseRecord unlinks and resets the current record. Each sub updates
// before its parent. A sub whose run ends is freed without its pending steps' finish, so their
// effect is dropped.
void AdvAnimeUpdateAll() {
  AnimeRecord* record = g_anchor.next;
  while (record) {
    AnimeRecord* next = record->next;
    for (AnimeRecord*& sub : record->sub) {
      if (sub && !AdvAnimeUpdate(sub)) {
        FreeSub(sub);
        sub = nullptr;
      }
    }
    if (!AdvAnimeUpdate(record)) ReleaseRecord(record);
    record = next;
  }
}

}  // namespace adv
