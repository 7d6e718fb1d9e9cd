// The 28 action types (see action_types.h) and their ActionTypeTable.
//
// Every timed object is one zero-filled ActionTimed block from TevMemoryAlloc,
// freed by the type's finish. Integer contributions carry a rounding term of
// +0.5 or -0.5 by the amount's sign (half away from zero), except the types
// that truncate (fade, rotate, colour).
//
// Game thread, or the work-thread interpreter under RenderLock.
#include "presentation/action_types.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "TEV.h"
#include "presentation/easing.h"
#include "presentation/float_to_int.h"
#include "presentation/layer_object.h"
#include "presentation/sprite_layer.h"
#include "script/command_args.h"
#include "script/script_context.h"
#include "script/script_log.h"
#include "script/skip_mask.h"
#include "sys/text_codec.h"
#include "text/message_window.h"
#include "text/sound_state.h"

namespace adv {
namespace {

// One running timed action. Its create fills the block, its update reads it each tick, and its
// finish adds the last contribution and frees it. Fields a type never sets stay zero because the
// block is allocated zero-filled, so easing is 0 for types that never set it.
struct ActionTimed {
  LayerObject* object;  // null for pool index -1
  uint32_t start;       // TevtimeGetTime at create
  uint32_t time;        // the line time
  uint32_t easing;
  // Slots are counted from 0 whatever words they came from. StraightDecele uses slots 0-2 and 4-6,
  // MoveRect slots 0-3, and the fades and scales slot 0 only.
  int32_t amount[8];
  float floatAmount[8];
  float rounding[8];
  int32_t word[ActionParamCount];  // the line's words
  // When the current Shake2 cycle began. It starts at start and is moved to the current time
  // whenever a cycle runs out.
  uint32_t cycleStart;             // ActionShake2
  // Set only by the mask wipes, which clear object instead and work on these three pool objects.
  LayerObject* from;               // the mask wipes
  LayerObject* mask;
  LayerObject* to;
};

// The address the act-at-once types leave as their timed object.
char g_placeholder;

// Zero counts as positive. For -7 the term is -0.5, so at full progress (-7 + -0.5) truncates back
// to -7 and the end lands exactly on the amount.
float RoundingOf(int32_t amount) { return amount >= 0 ? 0.5f : -0.5f; }

// Only -1 maps to null here; every other index is passed to AdvLayerObjectAt unchecked.
LayerObject* PoolObject(int32_t index) { return index == -1 ? nullptr : AdvLayerObjectAt(index); }

// Allocates the block, resolves word 0 to the pool object (null for -1), records the start time
// and the line time, and copies the words; returns nullptr if allocation fails, and every create
// passes that null on unchanged.
ActionTimed* NewTimed(const ActionLine& line) {
  auto* timed = static_cast<ActionTimed*>(TevMemoryAlloc(static_cast<int32_t>(sizeof(ActionTimed)), 1));
  if (!timed) return nullptr;
  timed->object = PoolObject(line.param[0]);
  timed->start = TevtimeGetTime();
  timed->time = line.dwTime;
  // Copies all ActionParamCount words of the line, so update and finish can read any word by index
  // after the line itself is gone.
  std::memcpy(timed->word, line.param, sizeof(timed->word));
  return timed;
}

// Amounts taken from `count` words from `first`, with their rounding terms
// (or none, for the truncating types).
void TakeAmounts(ActionTimed* timed, int first, int count, bool round) {
  // Word first+i goes to slot i. For example, RotateEx passes first=2, so words 2-4 land in slots
  // 0-2.
  for (int i = 0; i < count; ++i) {
    const int32_t d = timed->word[first + i];
    timed->amount[i] = d;
    timed->floatAmount[i] = static_cast<float>(d);
    timed->rounding[i] = round ? RoundingOf(d) : 0.0f;
  }
}

// Every finish ends here, so the pointer it was given must not be used after the finish returns.
void FreeTimed(void* timed) { TevMemoryFree(timed); }

// The time into the line, at most the line time (plus one ms for the curves
// that count from the next millisecond).
uint32_t ElapsedOf(const ActionTimed* timed, uint32_t extra = 0) {
  // The unsigned subtraction keeps the elapsed time small even if the clock wraps between start
  // and now. The clamp stops every curve at its end: with start 1000, now 1500 and time 400, the
  // result is 400.
  return std::min(TevtimeGetTime() + extra - timed->start, timed->time);
}

float Linear(const ActionTimed* timed) {
  // A zero line time gives full progress at once and avoids dividing by zero.
  if (timed->time == 0) return 1.0f;
  return std::min(1.0f, static_cast<float>(ElapsedOf(timed)) / static_cast<float>(timed->time));
}

// Logs the layer-missing line of a type (and the message window's state) and
// is true when the object's sprite is gone.
bool SpriteMissing(const char* name, const LayerObject* object) {
  // A null object also counts as missing and is logged. The move, rotate and scale updates test
  // object first, so a null object there returns silently with no log line.
  if (object && object->hSprite) return false;
  AdvLog(LogKeyError, "%s%s", name, sys::cp932("のレイヤーがない"));
  AdvLogTextState();
  return true;
}

int32_t Trunc(float value) { return TruncToInt32(value); }
// Truncates to 32 bits first, then narrows to 16.
int16_t Trunc16(float value) { return static_cast<int16_t>(Trunc(value)); }
// The sum is formed in int and then narrowed to int16_t, which is the width the colour channels
// are stored in.
int16_t Add16(int16_t a, int32_t b) { return static_cast<int16_t>(a + b); }

// ---- Moves: straight, decelerating, accelerating, sine, eased ----

using ProgressOf = float (*)(const ActionTimed* timed);

// Uses one ms more than the elapsed time. With time 1000: e=1 gives r=0.001 and 0.8*3=2.4, capped
// to 1, so p=0; e=100 gives p=0.2; e=500 gives about 0.76; e=1000 gives log10(1)=0, so p=1.
float DeceleProgress(const ActionTimed* timed) {
  const uint32_t e = ElapsedOf(timed, 1);
  const float r = timed->time == 0 ? 1.0f : static_cast<float>(e) / static_cast<float>(timed->time);
  return 1.0f - std::min(1.0f, -0.80f * std::log10(r));
}
// A stop settles with AdvEaseLogOut rather than the log10 formula the updates use, so the amount
// kept on a stop comes from this curve.
float DeceleStopProgress(const ActionTimed* timed) { return AdvEaseLogOut(ElapsedOf(timed, 1), timed->time); }

// r is the fraction still to go, plus one ms. With time 1000: e=500 gives about 0.17, and e=900
// gives 0.55. At the end r=0, log10 is minus infinity and the min caps it to 1; a zero time takes
// the same path.
float AcceleProgress(const ActionTimed* timed) {
  const uint32_t e = ElapsedOf(timed, 1);
  const float r = timed->time == 0 ? 0.0f : static_cast<float>(timed->time - e) / static_cast<float>(timed->time);
  return std::min(1.0f, -0.55f * std::log10(r));
}
float AcceleStopProgress(const ActionTimed* timed) { return AdvEaseLogIn(ElapsedOf(timed, 1), timed->time); }

float SineProgress(const ActionTimed* timed) {
  // A quarter sine wave: with time 1000 and e=500, p = sin(pi/4), about 0.707.
  const float r = timed->time == 0 ? 1.0f : static_cast<float>(ElapsedOf(timed)) / static_cast<float>(timed->time);
  return std::min(1.0f, std::sin(r * 3.1415927f / 2.0f));
}
float SineStopProgress(const ActionTimed* timed) { return AdvEaseSine(ElapsedOf(timed), timed->time); }

// Uses the stored easing word, which is 0 for any type that does not set it.
float EasedProgress(const ActionTimed* timed) { return AdvEase(timed->easing, ElapsedOf(timed), timed->time); }

// Both the integer and float positions take the rounded amount times progress. The float side
// keeps the ±0.5 term too, so mid-line the float total differs slightly from amount*p.
void AddMove(Vec3i* position, Vec3f* floatPosition, const ActionTimed* timed, float p) {
  position->x = WrapAdd(position->x, Trunc((timed->floatAmount[0] + timed->rounding[0]) * p));
  position->y = WrapAdd(position->y, Trunc((timed->floatAmount[1] + timed->rounding[1]) * p));
  position->z = WrapAdd(position->z, Trunc((timed->floatAmount[2] + timed->rounding[2]) * p));
  floatPosition->x += (timed->floatAmount[0] + timed->rounding[0]) * p;
  floatPosition->y += (timed->floatAmount[1] + timed->rounding[1]) * p;
  floatPosition->z += (timed->floatAmount[2] + timed->rounding[2]) * p;
}

// Each tick adds the whole amount times the current progress to the frame position, not a step
// since the last tick.
void MoveUpdate(const char* name, void* p, ProgressOf progress) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (!timed->object || SpriteMissing(name, timed->object)) return;
  AddMove(&timed->object->frame.actionPosition, &timed->object->frame.actionFloatPosition, timed, progress(timed));
}

// On a stop, adds the amount at the progress reached when it stopped to the persistent
// actionDelta. On a normal end, adds the exact amounts without rounding. Either way the block is
// freed, even when there is no object.
void MoveFinish(void* p, uint32_t stop, ProgressOf stopProgress) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (LayerObject* object = timed->object) {
    LayerDeltaSet& delta = object->actionDelta;
    if (stop) {
      AddMove(&delta.position, &delta.floatPosition, timed, stopProgress(timed));
    } else {
      delta.position.x = WrapAdd(delta.position.x, timed->amount[0]);
      delta.position.y = WrapAdd(delta.position.y, timed->amount[1]);
      delta.position.z = WrapAdd(delta.position.z, timed->amount[2]);
      delta.floatPosition.x += timed->floatAmount[0];
      delta.floatPosition.y += timed->floatAmount[1];
      delta.floatPosition.z += timed->floatAmount[2];
    }
  }
  FreeTimed(timed);
}

// Adds words first..first+2 of a line to the delta position.
void MoveApplyWords(const ActionLine* line, int first, int second = -1) {
  // Applies a line's whole change at once without timing. With second given, each axis gets words
  // first+axis and second+axis added together, which is how StraightDecele's two legs combine.
  LayerObject* object = PoolObject(line->param[0]);
  if (!object) return;
  for (int axis = 0; axis < 3; ++axis) {
    int32_t d = line->param[first + axis];
    if (second >= 0) d = WrapAdd(d, line->param[second + axis]);
    (&object->actionDelta.position.x)[axis] = WrapAdd((&object->actionDelta.position.x)[axis], d);
    (&object->actionDelta.floatPosition.x)[axis] += static_cast<float>(d);
  }
}

// Words 1-3 become the x, y and z change, with rounding terms. The straight, decelerating,
// accelerating and sine moves all share this create.
void* MoveCreate(ActionLine line) {
  ActionTimed* timed = NewTimed(line);
  if (timed) TakeAmounts(timed, 1, 3, true);
  return timed;
}

// Straight moves are linear in both update and stop.
void StraightUpdate(void* p) { MoveUpdate("ActionStraight", p, Linear); }
void StraightFinish(void* p, uint32_t stop) { MoveFinish(p, stop, Linear); }
void MoveApply(const ActionLine* line) { MoveApplyWords(line, 1); }

void DeceleUpdate(void* p) { MoveUpdate("ActionDecele", p, DeceleProgress); }
void DeceleFinish(void* p, uint32_t stop) { MoveFinish(p, stop, DeceleStopProgress); }
void AcceleUpdate(void* p) { MoveUpdate("ActionAccele", p, AcceleProgress); }
void AcceleFinish(void* p, uint32_t stop) { MoveFinish(p, stop, AcceleStopProgress); }
// Straight2 is the sine curve.
void Straight2Update(void* p) { MoveUpdate("ActionStraight2", p, SineProgress); }
void Straight2Finish(void* p, uint32_t stop) { MoveFinish(p, stop, SineStopProgress); }

// Words 1-3 the move, word 4 the curve (word 5 a copy of the time).
void* EaseMoveCreate(ActionLine line) {
  ActionTimed* timed = NewTimed(line);
  if (!timed) return nullptr;
  TakeAmounts(timed, 1, 3, true);
  // The curve comes from word 4. Word 5 is never read here, because the line time is already in
  // time.
  timed->easing = static_cast<uint32_t>(line.param[4]);
  return timed;
}
void EaseMoveUpdate(void* p) { MoveUpdate("ActionEaseMove", p, EasedProgress); }
void EaseMoveFinish(void* p, uint32_t stop) { MoveFinish(p, stop, EasedProgress); }

// ---- Straight then decelerating: d1 over time1, then d2 over time2 ----

void* StraightDeceleCreate(ActionLine line) {
  ActionTimed* timed = NewTimed(line);
  if (!timed) return nullptr;
  TakeAmounts(timed, 1, 3, true);
  for (int i = 0; i < 3; ++i) {
    // The second leg, words 5-7, goes to slots 4-6 and slot 3 stays unused. time1 (word 4) and
    // time2 (word 8) are read later from word.
    const int32_t d = line.param[5 + i];
    timed->amount[4 + i] = d;
    timed->floatAmount[4 + i] = static_cast<float>(d);
    timed->rounding[4 + i] = RoundingOf(d);
  }
  return timed;
}

void StraightDeceleAdd(Vec3i* position, Vec3f* floatPosition, const ActionTimed* timed) {
  // Elapsed is clamped to the line time, so the second leg only reaches its end if the line time
  // is at least time1 + time2.
  const auto time1 = static_cast<uint32_t>(timed->word[4]);
  const auto time2 = static_cast<uint32_t>(timed->word[8]);
  const uint32_t e = ElapsedOf(timed);
  // The first leg is linear over time1, using the rounded d1 from slots 0-2.
  if (e <= time1) {
    const float p = time1 == 0 ? 1.0f : std::min(1.0f, static_cast<float>(e) / static_cast<float>(time1));
    AddMove(position, floatPosition, timed, p);
    return;
  }
  // The second leg adds the whole unrounded d1 plus the rounded d2 eased by AdvEaseQuadOut. For
  // d1=100, d2=50, time1=200, time2=300 and e=350, value = 50.5 * AdvEaseQuadOut(150, 300) + 100
  // on that axis.
  const float q = AdvEaseQuadOut(std::min(time2, e - time1), time2);
  for (int axis = 0; axis < 3; ++axis) {
    const float d1 = timed->floatAmount[axis];
    const float value = (timed->floatAmount[4 + axis] + timed->rounding[4 + axis]) * q + d1;
    (&position->x)[axis] = WrapAdd((&position->x)[axis], Trunc(value));
    (&floatPosition->x)[axis] += value;
  }
}

void StraightDeceleUpdate(void* p) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (!timed->object || SpriteMissing("ActionStraightDecele", timed->object)) return;
  StraightDeceleAdd(&timed->object->frame.actionPosition, &timed->object->frame.actionFloatPosition, timed);
}

void StraightDeceleFinish(void* p, uint32_t stop) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (LayerObject* object = timed->object) {
    if (stop) {
      StraightDeceleAdd(&object->actionDelta.position, &object->actionDelta.floatPosition, timed);
    } else {
      // A normal end adds d1 + d2 exactly on each axis.
      for (int axis = 0; axis < 3; ++axis) {
        (&object->actionDelta.position.x)[axis] = WrapAdd((&object->actionDelta.position.x)[axis],
                                                            WrapAdd(timed->amount[axis], timed->amount[4 + axis]));
        (&object->actionDelta.floatPosition.x)[axis] += timed->floatAmount[axis] + timed->floatAmount[4 + axis];
      }
    }
  }
  FreeTimed(timed);
}
void StraightDeceleApply(const ActionLine* line) { MoveApplyWords(line, 1, 5); }

// ---- Fades ----

void* FadeCreate(ActionLine line) {
  // Word 1 is the alpha change. It has no rounding term, so partial values truncate toward zero.
  ActionTimed* timed = NewTimed(line);
  if (timed) TakeAmounts(timed, 1, 1, false);
  return timed;
}
// Clamping keeps the fade within the amount even if AdvEase returns a value outside 0..1.
float EaseFadeProgress(const ActionTimed* timed) { return std::clamp(EasedProgress(timed), 0.0f, 1.0f); }

void FadeUpdateWith(void* p, ProgressOf progress) {
  auto* timed = static_cast<ActionTimed*>(p);
  // The fades pass over a missing sprite silently.
  if (!timed->object || !timed->object->hSprite) return;
  Colour16& colour = timed->object->frame.actionColour;
  // The amount times progress is truncated and then added in 16 bits: -255 at p=0.5 gives
  // Trunc(-127.5) = -127.
  colour.alpha = Add16(colour.alpha, Trunc(timed->floatAmount[0] * progress(timed)));
}
void FadeFinishWith(void* p, uint32_t stop, ProgressOf progress) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (LayerObject* object = timed->object) {
    Colour16& colour = object->actionDelta.colour;
    // A stop keeps the partial alpha; a normal end adds the exact amount.
    colour.alpha = Add16(colour.alpha, stop ? Trunc(timed->floatAmount[0] * progress(timed)) : timed->amount[0]);
  }
  FreeTimed(timed);
}
// Shared by Fade and EaseFade: both keep the alpha change in word 1.
void FadeApply(const ActionLine* line) {
  if (LayerObject* object = PoolObject(line->param[0]))
    object->actionDelta.colour.alpha = Add16(object->actionDelta.colour.alpha, line->param[1]);
}
void FadeUpdate(void* p) { FadeUpdateWith(p, Linear); }
void FadeFinish(void* p, uint32_t stop) { FadeFinishWith(p, stop, Linear); }

void* EaseFadeCreate(ActionLine line) {
  ActionTimed* timed = NewTimed(line);
  if (!timed) return nullptr;
  TakeAmounts(timed, 1, 1, false);
  // The curve for EaseFade comes from word 2.
  timed->easing = static_cast<uint32_t>(line.param[2]);
  return timed;
}
void EaseFadeUpdate(void* p) { FadeUpdateWith(p, EaseFadeProgress); }
void EaseFadeFinish(void* p, uint32_t stop) { FadeFinishWith(p, stop, EaseFadeProgress); }

// ---- Rotations ----

void AddRotation(Vec3i* rotation, Vec3f* floatRotation, const ActionTimed* timed, float p) {
  // The same accumulation as AddMove, with the rounding term included in both the integer and the
  // float rotation.
  for (int axis = 0; axis < 3; ++axis) {
    const float value = (timed->floatAmount[axis] + timed->rounding[axis]) * p;
    (&rotation->x)[axis] = WrapAdd((&rotation->x)[axis], Trunc(value));
    (&floatRotation->x)[axis] += value;
  }
}
// Adds the full amount times progress to the frame rotation on every tick.
void RotationUpdate(const char* name, void* p, ProgressOf progress) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (!timed->object || SpriteMissing(name, timed->object)) return;
  AddRotation(&timed->object->frame.actionRotation, &timed->object->frame.actionFloatRotation, timed, progress(timed));
}
// A stop keeps the partial rotation in actionDelta; a normal end adds the exact amounts, then the
// block is freed.
void RotationFinish(void* p, uint32_t stop, ProgressOf progress) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (LayerObject* object = timed->object) {
    LayerDeltaSet& delta = object->actionDelta;
    if (stop) {
      AddRotation(&delta.rotation, &delta.floatRotation, timed, progress(timed));
    } else {
      for (int axis = 0; axis < 3; ++axis) {
        (&delta.rotation.x)[axis] = WrapAdd((&delta.rotation.x)[axis], timed->amount[axis]);
        (&delta.floatRotation.x)[axis] += timed->floatAmount[axis];
      }
    }
  }
  FreeTimed(timed);
}
// Adds three rotation words starting at word first, in one step.
void RotationApplyWords(const ActionLine* line, int first) {
  LayerObject* object = PoolObject(line->param[0]);
  if (!object) return;
  for (int axis = 0; axis < 3; ++axis) {
    (&object->actionDelta.rotation.x)[axis] = WrapAdd((&object->actionDelta.rotation.x)[axis], line->param[first + axis]);
    (&object->actionDelta.floatRotation.x)[axis] += static_cast<float>(line->param[first + axis]);
  }
}

void* RotateCreate(ActionLine line) {
  ActionTimed* timed = NewTimed(line);
  // Rotate truncates, so its amounts carry no rounding term.
  if (timed) TakeAmounts(timed, 1, 3, false);
  return timed;
}
void RotateUpdate(void* p) { RotationUpdate("ActionRotate", p, Linear); }
void RotateFinish(void* p, uint32_t stop) { RotationFinish(p, stop, Linear); }
void RotateApply(const ActionLine* line) { RotationApplyWords(line, 1); }

// RotateEx reads its curve from word 1 and its angles from words 2-4, and unlike Rotate it keeps
// rounding terms.
void* RotateExCreate(ActionLine line) {
  ActionTimed* timed = NewTimed(line);
  if (!timed) return nullptr;
  timed->easing = static_cast<uint32_t>(line.param[1]);
  TakeAmounts(timed, 2, 3, true);
  return timed;
}
void RotateExUpdate(void* p) { RotationUpdate("ActionRotateEx", p, EasedProgress); }
void RotateExFinish(void* p, uint32_t stop) { RotationFinish(p, stop, EasedProgress); }
void RotateExApply(const ActionLine* line) { RotationApplyWords(line, 2); }

// ---- Scales: the change is a percentage, one value for both axes ----

void* ScaleCreate(ActionLine line) {
  ActionTimed* timed = NewTimed(line);
  if (timed) TakeAmounts(timed, 1, 1, false);
  return timed;
}
void ScaleUpdate(void* p) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (!timed->object || SpriteMissing("ActionScale", timed->object)) return;
  // Word 1 is a percentage added equally to x and y: 50 at p=0.5 adds 0.25 to frame.animeScale.x
  // and .y.
  const float value = timed->floatAmount[0] * Linear(timed) / 100.0f;
  timed->object->frame.animeScale.x += value;
  timed->object->frame.animeScale.y += value;
}
// Scales go into one scalar, delta.scale, shared by both axes; a stop keeps the progress-weighted
// part.
void ScaleFinishWith(void* p, uint32_t stop, ProgressOf progress) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (LayerObject* object = timed->object)
    object->actionDelta.scale += timed->floatAmount[0] * (stop ? progress(timed) : 1.0f) / 100.0f;
  FreeTimed(timed);
}
void ScaleFinish(void* p, uint32_t stop) { ScaleFinishWith(p, stop, Linear); }
// Adds word/100 to delta.scale, with no rounding and no truncation.
void ScaleApplyWord(const ActionLine* line, int word) {
  if (LayerObject* object = PoolObject(line->param[0]))
    object->actionDelta.scale += static_cast<float>(line->param[word]) / 100.0f;
}
void ScaleApply(const ActionLine* line) { ScaleApplyWord(line, 1); }

void* ScaleExCreate(ActionLine line) {
  ActionTimed* timed = NewTimed(line);
  if (!timed) return nullptr;
  // ScaleEx reads its curve from word 1 and its percentage from word 2.
  timed->easing = static_cast<uint32_t>(line.param[1]);
  TakeAmounts(timed, 2, 1, false);
  return timed;
}
void ScaleExUpdate(void* p) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (!timed->object || SpriteMissing("ActionScaleEx", timed->object)) return;
  // Same sum as ScaleUpdate, but written into frame.actionScale.
  const float value = timed->floatAmount[0] * EasedProgress(timed) / 100.0f;
  timed->object->frame.actionScale.x += value;
  timed->object->frame.actionScale.y += value;
}
void ScaleExFinish(void* p, uint32_t stop) { ScaleFinishWith(p, stop, EasedProgress); }
void ScaleExApply(const ActionLine* line) { ScaleApplyWord(line, 2); }

// ---- Horizontal move to a stand slot ----

int32_t StandX(const LayerObject* object, int32_t slot) {
  // x starts at 0, and 0 is returned if AdvStandPosition leaves it unwritten; only the x result is
  // asked for.
  int32_t x = 0;
  AdvStandPosition(object->hSprite, slot, 0, &x, nullptr, nullptr, nullptr);
  return x;
}

// Word 1 names the stand slot and word 2 the curve. The distance is fixed here from the current
// total x, so later moves of the object do not retarget the line. With target 400 and current 250,
// the amount is 150 with a +0.5 rounding term.
void* MoveposCreate(ActionLine line) {
  ActionTimed* timed = NewTimed(line);
  if (!timed) return nullptr;
  // With no object the amounts stay zero, so update and finish add nothing.
  if (const LayerObject* object = timed->object) {
    const int32_t target = StandX(object, line.param[1]);
    const int32_t current = WrapAdd(WrapAdd(object->persistent.basePosition.x, object->persistent.offsetPosition.x),
                                    WrapAdd(object->frame.actionPosition.x, object->actionDelta.position.x));
    timed->amount[0] = WrapSub(target, current);
    timed->floatAmount[0] = static_cast<float>(target) - static_cast<float>(current);
    timed->rounding[0] = RoundingOf(timed->amount[0]);
  }
  timed->easing = static_cast<uint32_t>(line.param[2]);
  return timed;
}
void MoveposUpdate(void* p) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (!timed->object || SpriteMissing("ActionMovepos", timed->object)) return;
  int32_t& x = timed->object->frame.actionPosition.x;
  // Only x moves, by the eased amount plus its rounding term; y and z are left alone.
  x = WrapAdd(x, Trunc((static_cast<float>(timed->amount[0]) + timed->rounding[0]) * EasedProgress(timed)));
}
void MoveposFinish(void* p, uint32_t stop) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (LayerObject* object = timed->object) {
    if (stop) {
      // A stop keeps the eased part reached so far; a normal end adds the exact distance.
      const float value = (static_cast<float>(timed->amount[0]) + timed->rounding[0]) * EasedProgress(timed);
      object->actionDelta.position.x = WrapAdd(object->actionDelta.position.x, Trunc(value));
      object->actionDelta.floatPosition.x += value;
    } else {
      object->actionDelta.position.x = WrapAdd(object->actionDelta.position.x, timed->amount[0]);
      object->actionDelta.floatPosition.x += timed->floatAmount[0];
    }
  }
  FreeTimed(timed);
}
// Moves straight to the slot. The integer delta takes target minus the integer total, while the
// float delta is worked out from the float parts, so each total lands on the target on its own
// terms.
void MoveposApply(const ActionLine* line) {
  LayerObject* object = PoolObject(line->param[0]);
  if (!object) return;
  const int32_t target = StandX(object, line->param[1]);
  const LayerPersistent& base = object->persistent;
  const int32_t current = WrapAdd(WrapAdd(base.basePosition.x, base.offsetPosition.x),
                                  WrapAdd(object->frame.actionPosition.x, object->actionDelta.position.x));
  object->actionDelta.position.x = WrapAdd(object->actionDelta.position.x, WrapSub(target, current));
  object->actionDelta.floatPosition.x +=
      static_cast<float>(target) - (base.baseFloatPosition.x + base.offsetFloatPosition.x +
                                    object->frame.actionFloatPosition.x + object->actionDelta.floatPosition.x);
}

// ---- Source rectangle moves ----

void* MoveRectCreate(ActionLine line) {
  ActionTimed* timed = NewTimed(line);
  if (!timed) return nullptr;
  // MoveRect reads its curve from word 1 and its four side changes from words 2-5, in the order
  // left, top, right, bottom.
  timed->easing = static_cast<uint32_t>(line.param[1]);
  TakeAmounts(timed, 2, 4, true);
  return timed;
}
// Unlike EasedProgress, this counts from the next millisecond.
float MoveRectProgress(const ActionTimed* timed) { return AdvEase(timed->easing, ElapsedOf(timed, 1), timed->time); }
void AddRect(Rect4* rect, const ActionTimed* timed, float p) {
  // Steps through left, top, right and bottom as consecutive int32_t fields starting at left, each
  // with its own rounding.
  for (int side = 0; side < 4; ++side)
    (&rect->left)[side] = WrapAdd((&rect->left)[side], Trunc((timed->floatAmount[side] + timed->rounding[side]) * p));
}
void MoveRectUpdate(void* p) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (!timed->object || SpriteMissing("ActionMoveRect", timed->object)) return;
  AddRect(&timed->object->frame.actionRect, timed, MoveRectProgress(timed));
}
void MoveRectFinish(void* p, uint32_t stop) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (LayerObject* object = timed->object) {
    if (stop) {
      AddRect(&object->actionDelta.rect, timed, MoveRectProgress(timed));
    } else {
      // A normal end adds the exact side changes; rects have no float counterpart.
      for (int side = 0; side < 4; ++side) {
        int32_t& value = (&object->actionDelta.rect.left)[side];
        value = WrapAdd(value, timed->amount[side]);
      }
    }
  }
  FreeTimed(timed);
}
// Adds words 2-5 at once; the curve in word 1 is not needed here.
void MoveRectApply(const ActionLine* line) {
  LayerObject* object = PoolObject(line->param[0]);
  if (!object) return;
  for (int side = 0; side < 4; ++side) {
    int32_t& value = (&object->actionDelta.rect.left)[side];
    value = WrapAdd(value, line->param[2 + side]);
  }
}

// ---- Colour: 16-bit changes of red, green and blue ----

void* ColorCreate(ActionLine line) {
  ActionTimed* timed = NewTimed(line);
  if (!timed) return nullptr;
  for (int i = 0; i < 3; ++i) {
    // Each change is narrowed to 16 bits when it is taken, so a word of 70000 becomes 4464.
    // Colours have no rounding terms.
    timed->amount[i] = static_cast<int16_t>(line.param[1 + i]);
    timed->floatAmount[i] = static_cast<float>(timed->amount[i]);
  }
  return timed;
}
// Each channel gets its amount times progress, truncated to 16 bits and added in 16 bits.
void AddColour(Colour16* colour, const ActionTimed* timed, float p) {
  colour->red = Add16(colour->red, Trunc16(timed->floatAmount[0] * p));
  colour->green = Add16(colour->green, Trunc16(timed->floatAmount[1] * p));
  colour->blue = Add16(colour->blue, Trunc16(timed->floatAmount[2] * p));
}
void ColorUpdate(void* p) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (!timed->object || SpriteMissing("ActionColor", timed->object)) return;
  AddColour(&timed->object->frame.actionColour, timed, Linear(timed));
}
void ColorFinish(void* p, uint32_t stop) {
  auto* timed = static_cast<ActionTimed*>(p);
  // At p=1 the float amount truncates back to the stored integer, so a normal end adds exactly the
  // amount.
  if (LayerObject* object = timed->object) AddColour(&object->actionDelta.colour, timed, stop ? Linear(timed) : 1.0f);
  FreeTimed(timed);
}
void ColorApply(const ActionLine* line) {
  LayerObject* object = PoolObject(line->param[0]);
  if (!object) return;
  Colour16& colour = object->actionDelta.colour;
  // Words 1-3 are narrowed to 16 bits just as in ColorCreate.
  colour.red = Add16(colour.red, static_cast<int16_t>(line->param[1]));
  colour.green = Add16(colour.green, static_cast<int16_t>(line->param[2]));
  colour.blue = Add16(colour.blue, static_cast<int16_t>(line->param[3]));
}

// ---- Circles: words 1-8 start angles, radii, angle changes, radius changes ----

void CirclePoint(const int32_t* w, float k, int32_t* x, int32_t* y) {
  // Each change is scaled by k and added to its start value; the angle is masked into 0..511 to
  // index SineTable, and y adds 128, a quarter of that range. For w[3]=100, w[7]=50, w[1]=0,
  // w[5]=256 and k=0.5, x = Trunc(125 * SineTable[128]).
  const auto scaled = [k](int32_t value) { return Trunc(static_cast<float>(value) * k); };
  *x = Trunc(static_cast<float>(WrapAdd(scaled(w[7]), w[3])) * SineTable[WrapAdd(scaled(w[5]), w[1]) & 511]);
  *y = Trunc(static_cast<float>(WrapAdd(scaled(w[8]), w[4])) *
             SineTable[WrapAdd(WrapAdd(scaled(w[6]), w[2]), 128) & 511]);
}
// The end point, from the exact sums.
void CircleEnd(const int32_t* w, int32_t* x, int32_t* y) {
  *x = Trunc(static_cast<float>(WrapAdd(w[7], w[3])) * SineTable[WrapAdd(w[5], w[1]) & 511]);
  *y = Trunc(static_cast<float>(WrapAdd(w[8], w[4])) * SineTable[WrapAdd(WrapAdd(w[6], w[2]), 128) & 511]);
}

void* CircleCreate(ActionLine line) {
  ActionTimed* timed = NewTimed(line);
  // Word 9 is the curve; the angle and radius words are read straight from word.
  if (timed) timed->easing = static_cast<uint32_t>(line.param[9]);
  return timed;
}
void CircleUpdate(void* p) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (!timed->object || SpriteMissing("ActionCircle", timed->object)) return;
  int32_t x = 0;
  int32_t y = 0;
  // The point is added to the frame's animePosition each tick, not to an action position.
  CirclePoint(timed->word, EasedProgress(timed), &x, &y);
  timed->object->frame.animePosition.x = WrapAdd(timed->object->frame.animePosition.x, x);
  timed->object->frame.animePosition.y = WrapAdd(timed->object->frame.animePosition.y, y);
}
void CircleFinish(void* p, uint32_t stop) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (LayerObject* object = timed->object) {
    int32_t x = 0;
    int32_t y = 0;
    // A stop uses the eased point reached so far; a normal end uses the exact end point from
    // CircleEnd.
    if (stop)
      CirclePoint(timed->word, EasedProgress(timed), &x, &y);
    else
      CircleEnd(timed->word, &x, &y);
    // Keep 1 leaves the image at the point; keep 0 shows it there for the
    // rest of this frame only, so it returns to its place.
    Vec3i& target = timed->word[10] ? object->actionDelta.position : object->frame.animePosition;
    target.x = WrapAdd(target.x, x);
    target.y = WrapAdd(target.y, y);
  }
  FreeTimed(timed);
}
void CircleApply(const ActionLine* line) {
  // Without keep (word 10) nothing persists, because the end point would only touch the frame's
  // anime position.
  if (!line->param[10]) return;
  LayerObject* object = PoolObject(line->param[0]);
  if (!object) return;
  int32_t x = 0;
  int32_t y = 0;
  CircleEnd(line->param, &x, &y);
  object->actionDelta.position.x = WrapAdd(object->actionDelta.position.x, x);
  object->actionDelta.position.y = WrapAdd(object->actionDelta.position.y, y);
}

// ---- Shakes: they overwrite the shake offset ----

void* ShakeCreate(ActionLine line) { return NewTimed(line); }

int32_t ShakeDraw(uint32_t n) {
  // Draws from 0..n-1 and subtracts n/2: n=5 gives -2..2, and n=1 always gives 0.
  return static_cast<int32_t>(static_cast<uint32_t>(TevRandomEx()) % n - n / 2);
}

void ShakeUpdate(void* p) {
  auto* timed = static_cast<ActionTimed*>(p);
  LayerObject* object = timed->object;
  if (!object || SpriteMissing("ActionShake", object)) return;
  // A negative amplitude shakes by its size.
  const float amplitude = std::fabs((1.0f - Linear(timed)) * static_cast<float>(timed->word[2]));
  // The +1 keeps n at 1 or more for the modulo, so a zero amplitude gives a zero offset.
  uint32_t n = static_cast<uint32_t>(amplitude) + 1;
  if (n == 0) n = 1;
  int32_t x = 0;
  int32_t y = 0;
  // Word 1 picks the axis: 0 vertical, 1 horizontal, 2 both, each drawn separately. Any other
  // value leaves both offsets zero.
  switch (timed->word[1]) {
    case 0: y = ShakeDraw(n); break;
    case 1: x = ShakeDraw(n); break;
    case 2:
      x = ShakeDraw(n);
      y = ShakeDraw(n);
      break;
    default: break;
  }
  object->frame.shakeX = x;
  object->frame.shakeY = y;
}

// Ignores stop: the shake offset is always cleared. Shake2 uses this finish too.
void ShakeFinish(void* p, uint32_t) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (LayerObject* object = timed->object) {
    object->frame.shakeX = 0;
    object->frame.shakeY = 0;
  }
  FreeTimed(timed);
}

void* Shake2Create(ActionLine line) {
  ActionTimed* timed = NewTimed(line);
  // The first cycle begins at the line's start time.
  if (timed) timed->cycleStart = timed->start;
  return timed;
}

void Shake2Update(void* p) {
  auto* timed = static_cast<ActionTimed*>(p);
  LayerObject* object = timed->object;
  if (!object || SpriteMissing("ActionShake2", object)) return;
  const uint32_t now = TevtimeGetTime();
  const auto cycle = static_cast<uint32_t>(timed->word[3]);
  // c is the fraction of the cycle (word 3, in ms) gone by; 100 ms into a 400 ms cycle gives 0.25,
  // hence 90 degrees and sin = 1. A zero cycle gives c=1 every tick.
  float c = cycle == 0 ? 1.0f : static_cast<float>(now - timed->cycleStart) / static_cast<float>(cycle);
  // Once past a full cycle, the next cycle starts now and this tick is clamped to the cycle end.
  if (c > 1.0f) {
    timed->cycleStart = now;
    c = 1.0f;
  }
  // The angle is truncated to whole degrees before the sine is taken.
  const float s = std::sin(static_cast<float>(Trunc(c * 360.0f)) * 3.141592f / 180.0f);
  const auto amplitude = static_cast<float>(timed->word[2]);
  // The fading modes shrink the amplitude over the line; a line time of 0
  // gives them the factor 0.
  const float fade = timed->time == 0
                         ? 0.0f
                         : static_cast<float>(Trunc(
                               (1.0f - static_cast<float>(now - timed->start) / static_cast<float>(timed->time)) *
                               amplitude));
  int32_t x = 0;
  int32_t y = 0;
  // Word 1: 0 and 1 swing y or x at full amplitude; 2 and 3 swing y or x with the fading
  // amplitude; other values give no offset.
  switch (timed->word[1]) {
    case 0: y = Trunc(s * amplitude); break;
    case 1: x = Trunc(s * amplitude); break;
    case 2: y = Trunc(s * fade); break;
    case 3: x = Trunc(s * fade); break;
    default: break;
  }
  object->frame.shakeX = x;
  object->frame.shakeY = y;
}

// ---- Mask wipes ----

struct Pixels {
  SpriteRecord* sprite = nullptr;
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Returns an empty record if the info or the lock fails; sprite is set only after a successful
// lock, so only locked sprites are ever unlocked.
Pixels LockPixels(SpriteRecord* sprite) {
  Pixels locked;
  SpriteInfo info{};
  if (!sprite || !TevSpriteGetInfo(sprite, &info)) return locked;
  int32_t rows = 0;
  locked.pixels = TevSpriteLock(sprite, &locked.pitch, &rows);
  if (!locked.pixels) return locked;
  locked.sprite = sprite;
  // Width is capped at the pitch and height at the locked rows, so indexing stays within the
  // locked rows.
  locked.width = std::min(info.imageWidth, locked.pitch);
  locked.height = std::min(info.imageHeight, rows);
  return locked;
}

// The three images locked at once (an image named twice is locked once) over
// the area they share.
struct MaskPass {
  Pixels from, mask, to;
  int32_t width = 0;
  int32_t height = 0;
  // If mask or to names the same sprite as a role already locked, that record is reused instead of
  // locking the sprite again.
  explicit MaskPass(const ActionTimed* timed) {
    from = LockPixels(timed->from->hSprite);
    mask = timed->mask->hSprite == from.sprite ? from : LockPixels(timed->mask->hSprite);
    if (timed->to->hSprite == from.sprite)
      to = from;
    else if (timed->to->hSprite == mask.sprite)
      to = mask;
    else
      to = LockPixels(timed->to->hSprite);
    // If any lock failed, width and height stay 0, so every pixel loop over the pass does nothing.
    if (from.pixels && mask.pixels && to.pixels) {
      width = std::min({from.width, mask.width, to.width});
      height = std::min({from.height, mask.height, to.height});
    }
  }
  // Unlocks each distinct locked sprite once: to and mask only when they are not shared, from
  // last.
  ~MaskPass() {
    if (to.pixels && to.sprite != from.sprite && to.sprite != mask.sprite) TevSpriteUnlock(to.sprite);
    if (mask.pixels && mask.sprite != from.sprite) TevSpriteUnlock(mask.sprite);
    if (from.pixels) TevSpriteUnlock(from.sprite);
  }
  // Copying is deleted so a second destructor cannot unlock the same sprites again.
  MaskPass(const MaskPass&) = delete;
  MaskPass& operator=(const MaskPass&) = delete;
  // The index treats pitch as a count of 32-bit pixels per row.
  uint32_t& From(int32_t x, int32_t y) { return from.pixels[y * from.pitch + x]; }
  uint32_t& Mask(int32_t x, int32_t y) { return mask.pixels[y * mask.pitch + x]; }
  uint32_t& To(int32_t x, int32_t y) { return to.pixels[y * to.pitch + x]; }
};

// The top byte of a 32-bit pixel, treated here as alpha.
constexpr uint32_t AlphaMask = 0xFF000000u;

LayerObject* MaskImage(int32_t imageNo, const char* which) {
  // Image numbers go through AdvImageNoToIndex; which names the role in the log line.
  LayerObject* object = PoolObject(AdvImageNoToIndex(static_cast<uint32_t>(imageNo)));
  if (object && object->hSprite) return object;
  AdvLog(LogKeyError, "action_set_mask not [%s] Image", which);
  AdvLogTextState();
  return nullptr;
}

// Words 0, 1 and 2 are the image numbers for from, mask and to. A size mismatch between mask and
// to is only logged; the pass then works over the area the three images share.
void* MaskCreateWith(const ActionLine& line, bool reveal) {
  LayerObject* from = MaskImage(line.param[0], "from");
  if (!from) return nullptr;
  LayerObject* mask = MaskImage(line.param[1], "msak");
  if (!mask) return nullptr;
  LayerObject* to = MaskImage(line.param[2], "to");
  if (!to) return nullptr;
  SpriteInfo maskInfo{};
  SpriteInfo toInfo{};
  TevSpriteGetInfo(mask->hSprite, &maskInfo);
  TevSpriteGetInfo(to->hSprite, &toInfo);
  if (maskInfo.imageWidth != toInfo.imageWidth || maskInfo.imageHeight != toInfo.imageHeight) {
    AdvLog(LogKeyError, "action_set_mask size error w=[%d]!=[%d] h=[%d]!=[%d]", maskInfo.imageWidth,
           toInfo.imageWidth, maskInfo.imageHeight, toInfo.imageHeight);
    AdvLogTextState();
  }
  ActionTimed* timed = NewTimed(line);
  if (!timed) return nullptr;
  // Wipes act on from, mask and to, so the usual object stays null.
  timed->object = nullptr;
  timed->from = from;
  timed->mask = mask;
  timed->to = to;
  // Sets the start state: a reveal copies from's colour into to with alpha 0, while a wipe-out
  // copies from exactly.
  MaskPass pass(timed);
  for (int32_t y = 0; y < pass.height; ++y) {
    for (int32_t x = 0; x < pass.width; ++x) {
      const uint32_t pixel = pass.From(x, y);
      pass.To(x, y) = reveal ? (pixel & ~AlphaMask) : pixel;
    }
  }
  return timed;
}

void MaskStep(ActionTimed* timed, bool reveal) {
  // t is the progress on a 0..255 scale and s = t+31 is the end of the soft edge band, capped at
  // 255 once t reaches 225. At p=0.5, t=127 and s=158.
  const float p = Linear(timed);
  const int32_t t = Trunc(p * 255.0f);
  const int32_t s = t < 225 ? t + 31 : 255;
  MaskPass pass(timed);
  for (int32_t y = 0; y < pass.height; ++y) {
    for (int32_t x = 0; x < pass.width; ++x) {
      // g inverts the mask pixel's lowest 8 bits, so pixels whose low byte is 255 get g=0 and are
      // passed first.
      const int32_t g = 255 - static_cast<int32_t>(pass.Mask(x, y) & 0xFF);
      const auto fromAlpha = static_cast<int32_t>(pass.From(x, y) >> 24);
      int32_t alpha = 0;
      // Pixels behind the band (g < t) are finished and pixels beyond it (g >= s) untouched.
      // Inside the band alpha ramps by (s-g)/32: with g=145 and a from alpha of 255, a reveal
      // gives (13*255)>>5 = 103.
      if (g < t)
        alpha = reveal ? fromAlpha : 0;
      else if (g < s)
        alpha = reveal ? ((s - g) * fromAlpha) >> 5 : fromAlpha - (((s - g) * fromAlpha) >> 5);
      else
        alpha = reveal ? 0 : fromAlpha;
      // Holds alpha within 0..255 before it is shifted into the top byte.
      alpha = std::clamp(alpha, 0, 255);
      uint32_t& target = pass.To(x, y);
      // Only the alpha byte of to changes; its colour bits are kept.
      target = (target & ~AlphaMask) | (static_cast<uint32_t>(alpha) << 24);
    }
  }
}

// A stop freezes the wipe where it is. A normal end sets the final state: a reveal copies from
// exactly, a wipe-out copies its colour with alpha 0.
void MaskFinishWith(void* p, uint32_t stop, bool reveal) {
  auto* timed = static_cast<ActionTimed*>(p);
  if (stop) {
    MaskStep(timed, reveal);
  } else {
    MaskPass pass(timed);
    for (int32_t y = 0; y < pass.height; ++y) {
      for (int32_t x = 0; x < pass.width; ++x) {
        const uint32_t pixel = pass.From(x, y);
        pass.To(x, y) = reveal ? pixel : (pixel & ~AlphaMask);
      }
    }
  }
  FreeTimed(timed);
}

void* MaskCreate(ActionLine line) { return MaskCreateWith(line, true); }
void MaskUpdate(void* p) { MaskStep(static_cast<ActionTimed*>(p), true); }
void MaskFinish(void* p, uint32_t stop) { MaskFinishWith(p, stop, true); }
void* MaskOutCreate(ActionLine line) { return MaskCreateWith(line, false); }
void MaskOutUpdate(void* p) { MaskStep(static_cast<ActionTimed*>(p), false); }
void MaskOutFinish(void* p, uint32_t stop) { MaskFinishWith(p, stop, false); }
// Used by the mask and alpha types, which have no delta to apply at once.
void ApplyNothing(const ActionLine*) {}

// ---- Acting at once ----

void* ShowWith(const ActionLine& line, int32_t visible) {
  const int32_t layer = line.param[0];
  if (!AdvGraphRangeCheck(layer, LayerCount)) return nullptr;
  const LayerObject* object = AdvLayerObjectAt(LayerObjectBase + layer);
  if (!object || !AdvLayerObjectIsLive(object) || !object->hSprite) return nullptr;
  TevSpriteViewCtrl(object->hSprite, visible);
  // The shared placeholder address, never a block from TevMemoryAlloc.
  return ActionPlaceholder();
}
void* ShowCreate(ActionLine line) { return ShowWith(line, 1); }
void* HideCreate(ActionLine line) { return ShowWith(line, 0); }

// Returns nullptr whether or not it acts; a null object reaches SpriteMissing and is logged.
void* AnimationCreate(ActionLine line) {
  LayerObject* object = PoolObject(line.param[0]);
  if (SpriteMissing("ActionAnimation", object)) return nullptr;
  // Words 1 and 2 set the sprite's rect position, and the rect the sprite then reports becomes the
  // delta rect, taken relative to baseRect when rectEnabled.
  TevSpriteRectSetPos(object->hSprite, line.param[1], line.param[2]);
  TevRect rect{};
  TevSpriteGetRect(object->hSprite, &rect);
  Rect4& delta = object->actionDelta.rect;
  delta = Rect4{rect.left, rect.top, rect.right, rect.bottom};
  if (object->persistent.rectEnabled) {
    const Rect4& base = object->persistent.baseRect;
    delta = Rect4{WrapSub(delta.left, base.left), WrapSub(delta.top, base.top), WrapSub(delta.right, base.right),
                  WrapSub(delta.bottom, base.bottom)};
  }
  return nullptr;
}

void* AnimationExCreate(ActionLine line) {
  LayerObject* object = PoolObject(line.param[0]);
  if (SpriteMissing("ActionAnimationEx", object)) return nullptr;
  const int32_t x = line.param[1];
  const int32_t y = line.param[2];
  // Words 1 and 2 are the position, and words 3 and 4 are added to them for right and bottom.
  const Rect4 rect{x, y, WrapAdd(x, line.param[3]), WrapAdd(y, line.param[4])};
  if (object->persistent.rectEnabled) {
    const Rect4& base = object->persistent.baseRect;
    object->actionDelta.rect = Rect4{WrapSub(rect.left, base.left), WrapSub(rect.top, base.top),
                                     WrapSub(rect.right, base.right), WrapSub(rect.bottom, base.bottom)};
  } else {
    // Only without an enabled base rect is the sprite's own rect set directly.
    object->actionDelta.rect = rect;
    const TevRect source{rect.left, rect.top, rect.right, rect.bottom};
    TevSpriteSetRect(object->hSprite, &source);
  }
  return nullptr;
}

// Skip mode, CONTROL or a fast-forward: a sound that does not loop stays silent.
constexpr int32_t SoundSkipBits = SkipModeBit | SkipControlBit | SkipFastForwardBits;

void* SoundCreate(ActionLine line) {
  const int32_t ch = line.param[0];
  ScriptContext* ctx = AdvGetScriptContext();
  // Casting to unsigned rejects negative channels too; a missing context or bad channel still
  // returns the placeholder.
  if (!ctx || static_cast<uint32_t>(ch) >= static_cast<uint32_t>(SeChannelCount)) return ActionPlaceholder();
  SeChannel& channel = ctx->soundState.se[ch];
  const int32_t loop = line.param[1];
  const int32_t fade = line.param[2];
  // A sound that does not loop is not started under those skip bits; a looping one still starts.
  if (!loop && (GetSkipMask() & SoundSkipBits)) return ActionPlaceholder();
  if (loop) channel.flags |= SoundFlagLoop;
  if (fade) {
    channel.flags |= SoundFlagFadeIn;
    // The line time is used as the fade-in length.
    TevSoundPlayFade(channel.handle, loop, line.dwTime);
  } else {
    TevSoundPlay(channel.handle, loop);
  }
  return ActionPlaceholder();
}

void* AlphaCreate(ActionLine line) {
  // Word 0 here is an image number, not a pool index, so NewTimed's own lookup is overwritten
  // below.
  LayerObject* object = PoolObject(AdvImageNoToIndex(static_cast<uint32_t>(line.param[0])));
  if (!object || !object->hSprite) {
    AdvLog(LogKeyError, "action_set_alpha not Image");
    AdvLogTextState();
    return nullptr;
  }
  ActionTimed* timed = NewTimed(line);
  if (!timed) return nullptr;
  timed->object = object;
  return timed;
}
// The alpha is set, not added: every other alpha contribution but the
// running animation's is taken away.
void AlphaUpdate(void* p) {
  auto* timed = static_cast<ActionTimed*>(p);
  LayerObject* object = timed->object;
  if (!object) return;
  // Only the low 8 bits of word 1 are used, placed in the top byte: 0x1C0 sets alpha to 0xC0.
  object->persistent.baseColour =
      (object->persistent.baseColour & 0x00FFFFFFu) | (static_cast<uint32_t>(timed->word[1] & 0xFF) << 24);
  object->persistent.offsetColour.alpha = 0;
  object->frame.actionColour.alpha = 0;
  object->actionDelta.colour.alpha = 0;
  object->animeTotal.colour.alpha = 0;
}
// Sets the alpha once at creation, so it holds before the first update; each update then sets it
// again.
void* AlphaCreateAndSet(ActionLine line) {
  void* timed = AlphaCreate(line);
  if (timed) AlphaUpdate(timed);
  return timed;
}
// Ignores stop: the alpha was set outright, so there is nothing to settle.
void AlphaFinish(void* p, uint32_t) { FreeTimed(p); }

}  // namespace

// A non-null address that never comes from TevMemoryAlloc, returned by the types that act at once.
void* ActionPlaceholder() { return &g_placeholder; }

// Four rows, finish, update, apply-now and create, each holding 28 entries indexed by action type,
// so every row must keep the same order. Type 3 is null in all four rows; Sound, the two Animation
// types, Show and Hide have only a create. Types 7, 8 and 15 create like Straight but differ in
// update and finish.
const ActionTypeOperations ActionTypeTable = {
    // finish
    {StraightFinish, ShakeFinish, FadeFinish, nullptr, RotateFinish, ScaleFinish, MoveposFinish, DeceleFinish,
     AcceleFinish, nullptr, ShakeFinish, nullptr, nullptr, ScaleExFinish, RotateExFinish, Straight2Finish,
     MoveRectFinish, ColorFinish, CircleFinish, CircleFinish, MaskFinish, MaskOutFinish, nullptr, nullptr,
     AlphaFinish, StraightDeceleFinish, EaseMoveFinish, EaseFadeFinish},
    // update
    {StraightUpdate, ShakeUpdate, FadeUpdate, nullptr, RotateUpdate, ScaleUpdate, MoveposUpdate, DeceleUpdate,
     AcceleUpdate, nullptr, Shake2Update, nullptr, nullptr, ScaleExUpdate, RotateExUpdate, Straight2Update,
     MoveRectUpdate, ColorUpdate, CircleUpdate, CircleUpdate, MaskUpdate, MaskOutUpdate, nullptr, nullptr,
     AlphaUpdate, StraightDeceleUpdate, EaseMoveUpdate, EaseFadeUpdate},
    // apply-now
    {MoveApply, nullptr, FadeApply, nullptr, RotateApply, ScaleApply, MoveposApply, MoveApply, MoveApply, nullptr,
     nullptr, nullptr, nullptr, ScaleExApply, RotateExApply, MoveApply, MoveRectApply, ColorApply, CircleApply,
     CircleApply, ApplyNothing, ApplyNothing, nullptr, nullptr, ApplyNothing, StraightDeceleApply, MoveApply,
     FadeApply},
    // create
    {MoveCreate, ShakeCreate, FadeCreate, nullptr, RotateCreate, ScaleCreate, MoveposCreate, MoveCreate, MoveCreate,
     SoundCreate, Shake2Create, AnimationCreate, AnimationExCreate, ScaleExCreate, RotateExCreate, MoveCreate,
     MoveRectCreate, ColorCreate, CircleCreate, CircleCreate, MaskCreate, MaskOutCreate, ShowCreate, HideCreate,
     AlphaCreateAndSet, StraightDeceleCreate, EaseMoveCreate, EaseFadeCreate},
};

}  // namespace adv
