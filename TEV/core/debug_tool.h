// The debug inspector (debug mode): the sprite inspector, which picks the
// sprite under the mouse and moves, rotates and scales it live, and the
// camera tool, which moves the GPU renderer's camera by keys. Each is a
// blocking task linked right after the root, so the game stands still while
// it runs and the tool has the input to itself.
//
// The task steps run on the game thread. Their dialogs are drawn by the UI
// thread from DebugToolView, a copy the steps publish every frame under the
// debug windows' lock: a dialog never reads a task's data, which the
// scheduler frees when the tool ends. The camera dialog's reset buttons reach
// the task the same way, as requests taken by its next step.
#pragma once

#include <cstdint>
#include <string>

struct SpriteRecord;

namespace tev {

inline constexpr int32_t DebugToolSprite = 1;
inline constexpr int32_t DebugToolCamera = 2;

// The sprite inspector's task data (zero-filled by the scheduler).
struct SpriteInspectorData {
  SpriteRecord* picked;  // none while nothing is picked
  uint32_t blinkPhase;
  uint32_t savedColor;  // the picked sprite's colour when picked
  int32_t baseX, baseY, baseZ;
  int32_t moveX, moveY, moveZ;
  int32_t baseRotateX, baseRotateY, baseRotateZ;  // never set: 0
  int32_t rotateX, rotateY, rotateZ;              // counters, 1/512 turns, kept within +-511
  float scale;
  int32_t layer;
  char name[260];
};

// The camera tool's task data.
struct CameraToolData {
  float savedEye[3], savedAt[3], savedUp[3];  // the camera when the tool started
  float eye[3], at[3], up[3];                 // the camera being edited
  float centre[3];                            // the orbit centre
  float move[3];                              // (0, 0, step)
  int32_t angle;                              // 0-511
};

// Reset requests of the camera dialog's buttons.
inline constexpr int32_t CameraResetEye = 1;
inline constexpr int32_t CameraResetAt = 2;
inline constexpr int32_t CameraResetUp = 4;

// What the tool dialogs show; in DebugWindowState, guarded by its lock.
struct DebugToolView {
  int32_t dialog = 0;  // the tool whose dialog is open (UI thread sets it); 0 none
  int32_t mouseX = 0, mouseY = 0;
  bool picked = false;
  int32_t pos[3] = {}, move[3] = {}, rotate[3] = {}, rotateMove[3] = {};
  int32_t scale = 0;  // hundredths
  int32_t layer = 0;
  std::string name;
  float eye[3] = {}, at[3] = {}, up[3] = {};
  int32_t resetRequests = 0;  // CameraReset* bits: the UI thread sets, the camera step takes
  uint32_t changes = 0;
};

// Task steps (game thread; data is the task's data block).
int32_t SpriteCtrlTaskStart(void* data);
int32_t SpriteCtrlTaskStep(void* data);
int32_t SpriteCtrlTaskEnd(void* data);
int32_t CameraCtrlTaskStart(void* data);
int32_t CameraCtrlTaskStep(void* data);
int32_t CameraCtrlTaskEnd(void* data);

// The scale field's number: hundredths, rounded away from zero by 0.001.
int32_t SpriteInspectorScaleField(float scale);

// UI thread: the dialog of a tool opens (tool) or closes (0).
void DebugToolDialogSet(int32_t tool);
// UI thread: a camera dialog button asks for these vectors to become (0, 0, 0).
void DebugToolCameraReset(int32_t requests);
// A copy of what the dialogs show.
DebugToolView DebugToolViewGet();

}  // namespace tev
