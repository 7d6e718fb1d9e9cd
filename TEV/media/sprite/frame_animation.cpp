// Frame animations: a sprite's source rectangle stepped on the frame clock by
// a task of the scheduler. A table animation follows the caller's frame table
// (rectangle, duration, next entry); a strip animation walks the cells of one
// row or column of the image at a fixed frame time.
//
// Game thread: the steps run in the task pass under RenderLock, and the
// exports are called from the game's own tasks in the same pass.
#include <cstring>

#include "core/task.h"
#include "media/sprite/sprite.h"

namespace tev {
namespace {

// Task names; also how a handle is recognised as an animation of its kind
// (the scheduler keeps the creator's name pointer).
constexpr const char* TableTaskName = "TevAnimationEx";
constexpr const char* StripTaskName = "Animation";

// The data block of a table animation.
struct TableAnimation {
  SpriteRecord* sprite;
  const AnimationFrame* table;  // the caller's
  uint32_t duration;            // of the current entry
  uint32_t startTime;           // frame clock when the current entry began
  int32_t index;                // current entry, -1 when stopped
  int32_t running;
};

// The data block of a strip animation.
struct StripAnimation {
  SpriteRecord* sprite;
  uint32_t frameTime;  // ms per cell
  uint32_t startTime;
  uint16_t frame;  // current cell
  uint16_t frameCount;
  uint8_t mode;  // bit 0 along the row, bit 1 down the column
  int32_t running;
  int32_t wrapped;  // set when the strip came back to cell 0
};

constexpr uint8_t StripAlongRow = 1;
constexpr uint8_t StripDownColumn = 2;

// The data block of a live task made under name, or null: a null handle, a
// freed pool record and a task of any other kind give none.
template <typename Data>
Data* AnimationData(TaskRecord* task, const char* name) {
  if (!task || task->state == TaskStateFree || task->name != name || !task->data) return nullptr;
  return static_cast<Data*>(task->data);
}

void ShowRect(SpriteRecord* sprite, const TevRect& rect) { TevSpriteSetRect(sprite, &rect); }

int32_t TableStep(void* data) {
  auto* animation = static_cast<TableAnimation*>(data);
  if (!animation->running || animation->index == -1) return 1;
  const uint32_t now = TevtimeGetTime();
  if (now - animation->startTime < animation->duration) return 1;
  const int32_t next = animation->table[animation->index].next;
  animation->index = next;
  if (next == -1) return 1;  // stops on the rectangle shown
  const AnimationFrame& entry = animation->table[next];
  animation->duration = entry.duration;
  ShowRect(animation->sprite, entry.rect);
  animation->startTime = now;
  return 1;
}

int32_t TableFirstStep(void* data) {
  auto* animation = static_cast<TableAnimation*>(data);
  animation->duration = animation->index >= 0 ? animation->table[animation->index].duration : 0;
  animation->startTime = TevtimeGetTime();
  TevTaskChangeNext(TableStep);
  return 1;
}

void ShowCell(StripAnimation* animation) {
  if (animation->mode & StripAlongRow)
    TevSpriteRectSetPos(animation->sprite, animation->frame, 0);
  else
    TevSpriteRectSetPos(animation->sprite, 0, animation->frame);
}

int32_t StripStep(void* data) {
  auto* animation = static_cast<StripAnimation*>(data);
  const uint32_t now = TevtimeGetTime();
  if (!animation->running || now - animation->startTime < animation->frameTime) return 1;
  ++animation->frame;
  if (animation->frame >= animation->frameCount) {
    animation->frame = 0;
    animation->wrapped = 1;
  }
  ShowCell(animation);
  animation->startTime = now;
  return 1;
}

int32_t StripFirstStep(void* data) {
  auto* animation = static_cast<StripAnimation*>(data);
  SpriteInfo info{};
  TevSpriteGetInfo(animation->sprite, &info);
  const bool alongRow = animation->mode & StripAlongRow;
  const int32_t whole = alongRow ? info.imageWidth : info.imageHeight;
  const int32_t cell = alongRow ? info.width : info.height;
  // A sprite without a display size, or one larger than its image, has one cell.
  int32_t count = cell > 0 ? whole / cell : 1;
  if (count < 1) count = 1;
  if (count > 0xFFFF) count = 0xFFFF;
  animation->frameCount = static_cast<uint16_t>(count);
  animation->frame = 0;
  animation->wrapped = 0;
  animation->startTime = TevtimeGetTime();
  TevTaskChangeNext(StripStep);
  return 1;
}

}  // namespace
}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI TaskRecord* TevAnimationEx(SpriteRecord* sprite, const AnimationFrame* table) {
  if (!sprite || !table) {
    SpriteInvalidHandle();
    return nullptr;
  }
  void* data = nullptr;
  TaskRecord* task = TevTaskCreate(TableFirstStep, nullptr, sizeof(TableAnimation), &data, TaskLinkFirstChild,
                                   nullptr, TableTaskName);
  if (!task) return nullptr;
  auto* animation = static_cast<TableAnimation*>(data);
  animation->sprite = sprite;
  animation->table = table;
  animation->index = 0;
  animation->running = 1;
  ShowRect(sprite, table[0].rect);
  return task;
}

TEVAPI TaskRecord* TevAnimation(SpriteRecord* sprite, int32_t mode, uint32_t frameTime) {
  if (!sprite) {
    SpriteInvalidHandle();
    return nullptr;
  }
  void* data = nullptr;
  TaskRecord* task = TevTaskCreate(StripFirstStep, nullptr, sizeof(StripAnimation), &data, TaskLinkFirstChild,
                                   nullptr, StripTaskName);
  if (!task) return nullptr;
  auto* animation = static_cast<StripAnimation*>(data);
  animation->sprite = sprite;
  animation->frameTime = frameTime;
  // A mode with neither direction runs along the row.
  animation->mode = (mode & (StripAlongRow | StripDownColumn)) ? static_cast<uint8_t>(mode) : StripAlongRow;
  animation->running = 1;
  return task;
}

TEVAPI int32_t TevAnimationStartEx(TaskRecord* task) {
  auto* animation = AnimationData<TableAnimation>(task, TableTaskName);
  if (!animation) return 0;
  animation->running = 1;
  return 1;
}

TEVAPI int32_t TevAnimationStart(TaskRecord* task) {
  auto* animation = AnimationData<StripAnimation>(task, StripTaskName);
  if (!animation) return 0;
  animation->running = 1;
  return 1;
}

TEVAPI int32_t TevAnimationStopEx(TaskRecord* task) {
  auto* animation = AnimationData<TableAnimation>(task, TableTaskName);
  if (!animation) return 0;
  animation->running = 0;
  return 1;
}

TEVAPI int32_t TevAnimationStop(TaskRecord* task) {
  auto* animation = AnimationData<StripAnimation>(task, StripTaskName);
  if (!animation) return 0;
  animation->running = 0;
  return 1;
}

TEVAPI int32_t TevAnimationResetEx(TaskRecord* task, const AnimationFrame* table) {
  auto* animation = AnimationData<TableAnimation>(task, TableTaskName);
  if (!animation || !table) return 0;
  animation->table = table;
  animation->index = 0;
  animation->running = 1;
  ShowRect(animation->sprite, table[0].rect);
  animation->duration = table[0].duration;
  animation->startTime = TevtimeGetTime();
  return 1;
}

TEVAPI int32_t TevAnimationGetAnimationPoint(TaskRecord* task) {
  auto* animation = AnimationData<TableAnimation>(task, TableTaskName);
  return animation ? animation->index : -1;
}

TEVAPI int32_t TevAnimationReset(TaskRecord* task) {
  auto* animation = AnimationData<StripAnimation>(task, StripTaskName);
  if (!animation) return 0;
  TevSpriteRectSetPos(animation->sprite, 0, 0);
  animation->startTime = TevtimeGetTime();
  animation->frame = 0;
  animation->wrapped = 0;
  return 1;
}

TEVAPI int32_t TevAnimationGetTime(TaskRecord* task) {
  auto* animation = AnimationData<StripAnimation>(task, StripTaskName);
  return animation ? static_cast<int32_t>(animation->frameTime) : -1;
}

TEVAPI int32_t TevAnimationSetTime(TaskRecord* task, uint32_t frameTime) {
  auto* animation = AnimationData<StripAnimation>(task, StripTaskName);
  if (!animation) return 0;
  animation->frameTime = frameTime;
  animation->startTime = TevtimeGetTime();
  return 1;
}

TEVAPI int32_t TevAnimationLoopIs(TaskRecord* task) {
  auto* animation = AnimationData<StripAnimation>(task, StripTaskName);
  if (!animation || !animation->wrapped) return 0;
  animation->wrapped = 0;
  return 1;
}

TEVAPI int32_t TevAnimationRelease(TaskRecord* task) {
  if (!AnimationData<TableAnimation>(task, TableTaskName) && !AnimationData<StripAnimation>(task, StripTaskName))
    return 0;
  // Ends it as the scheduler ends any task: its step becomes its release
  // step (none), and the next pass frees it with its child-list head.
  return TevTaskFree(task);
}

}  // extern "C"
