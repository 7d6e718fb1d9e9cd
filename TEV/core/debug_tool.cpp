// The debug inspector's task steps (game thread) and the copy of their
// numbers that the tool dialogs show (see debug_tool.h).
#include "core/debug_tool.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "TEV.h"
#include "core/debug_window_view.h"
#include "core/engine_state.h"
#include "core/input.h"
#include "core/main_window.h"
#include "core/render_list.h"
#include "media/pixels/sine_table.h"
#include "media/render/gl/gpu_renderer.h"
#include "media/sprite/sprite.h"
#include "sys/cursor.h"
#include "sys/input_source.h"

namespace tev {
namespace {

// Key-mask bits the tools read.
constexpr uint32_t KeyEscape = 1u << 0;
constexpr uint32_t KeyUp = 1u << 7;
constexpr uint32_t KeyDown = 1u << 8;
constexpr uint32_t KeyLeft = 1u << 9;
constexpr uint32_t KeyRight = 1u << 10;
constexpr uint32_t KeyMousePrimary = 1u << 23;
constexpr uint32_t KeyMouseSecondary = 1u << 24;

// The camera tool's step: 1/600 of a unit a frame.
constexpr float CameraStep = 1.0f / 600.0f;

// The tool sees the input alone: the game finds every mask empty.
void SwallowInput() {
  // Called last in each step, after the tool has read keyPush and keyOn, so the tool's own reads
  // see the real input; clearing push, on, pull and repeat for both keys and joystick leaves
  // nothing for anything that reads the masks later.
  InputState& input = g_system->input;
  input.keyPush = input.keyOn = input.keyPull = input.keyRepeat = 0;
  input.joyPush = input.joyOn = input.joyPull = input.joyRepeat = 0;
}

// ESC pushed this frame ends the running tool.
void EndOnEscape(uint32_t pushed) {
  if (pushed & KeyEscape) DebugToolToggle(0);
}

// A rotation counter moved by a step and kept as the remainder of 512 (the
// sign follows the value).
int32_t Turn(int32_t counter, int32_t step) { return (counter + step) % 512; }

// +1 while only plusKey is down, -1 while only minusKey is, 0 when both or neither are; holding A
// alone moves rotateZ up by one of 512 steps each frame.
int32_t KeyStep(uint32_t plusKey, uint32_t minusKey) {
  return (sys::inputKeyDown(plusKey) ? 1 : 0) - (sys::inputKeyDown(minusKey) ? 1 : 0);
}

// Null when there is no engine state or no GPU renderer; each caller then skips the camera call
// and carries on, so the tool still edits and publishes its numbers.
Direct3DRenderer* CameraRenderer() {
  return g_system ? static_cast<Direct3DRenderer*>(g_system->direct3dRenderer) : nullptr;
}

void Copy3(float (&to)[3], const float (&from)[3]) { std::memcpy(to, from, sizeof(to)); }

// Runs on the game thread each step; the lock keeps the UI thread from copying a half-written
// view. Position, moves, angles, scale, name and layer are refreshed only while a sprite is
// picked, so after a drop they keep their last values while picked turns false. changes goes up on
// every call, which lets a reader tell a new copy from one it has already drawn.
void PublishSprite(const SpriteInspectorData& tool) {
  const InputState& input = g_system->input;
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  DebugToolView& view = g_system->debugWindows.tool;
  view.mouseX = input.mouseX;
  view.mouseY = input.mouseY;
  view.picked = tool.picked != nullptr;
  if (tool.picked) {
    view.pos[0] = tool.baseX, view.pos[1] = tool.baseY, view.pos[2] = tool.baseZ;
    view.move[0] = tool.moveX, view.move[1] = tool.moveY, view.move[2] = tool.moveZ;
    view.rotate[0] = tool.baseRotateX, view.rotate[1] = tool.baseRotateY, view.rotate[2] = tool.baseRotateZ;
    view.rotateMove[0] = tool.rotateX, view.rotateMove[1] = tool.rotateY, view.rotateMove[2] = tool.rotateZ;
    view.scale = SpriteInspectorScaleField(tool.scale);
    SpriteInfo info{};
    // The last byte is forced to a terminator so the string copy always stops inside the buffer;
    // when the lookup fails, name and layer keep their previous values.
    if (TevSpriteGetInfo(tool.picked, &info)) {
      info.name[sizeof(info.name) - 1] = '\0';
      view.name = info.name;
      view.layer = info.layer;
    }
  }
  ++view.changes;
  DebugViewRequestRedraw();
}

void PublishCamera(const CameraToolData& tool) {
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  DebugToolView& view = g_system->debugWindows.tool;
  Copy3(view.eye, tool.eye);
  Copy3(view.at, tool.at);
  Copy3(view.up, tool.up);
  ++view.changes;
  DebugViewRequestRedraw();
}

// Records where the sprite stood. Base coordinates are truncated to whole numbers and moves count
// from them, so moveX 5 on baseX 100 places the sprite at 105. savedColor is kept so the blinking
// alpha can be undone on a drop or when the tool ends.
void Pick(SpriteInspectorData& tool, SpriteRecord* sprite) {
  SpriteInfo info{};
  TevSpriteGetInfo(sprite, &info);
  tool.picked = sprite;
  // %.259s copies at most 259 bytes plus the terminator, which fits the 260-byte name buffer.
  std::snprintf(tool.name, sizeof(tool.name), "%.259s", info.name);
  tool.layer = info.layer;
  tool.blinkPhase = 0;
  tool.baseX = static_cast<int32_t>(sprite->x);
  tool.baseY = static_cast<int32_t>(sprite->y);
  tool.baseZ = static_cast<int32_t>(sprite->z);
  tool.scale = sprite->scaleX;
  tool.savedColor = sprite->color;
}

void StepPicked(SpriteInspectorData& tool) {
  const InputState& input = g_system->input;
  SpriteRecord* sprite = tool.picked;
  // The alpha runs through half a sine wave, 0 up to 255 and back, every 128 frames.
  const float sine = EngineSineFloat(tool.blinkPhase & 0xFF);
  // The alpha goes into the top byte and the saved RGB stays in the low 24 bits; a sine of 0.5
  // gives 127 << 24 combined with the sprite's own colour.
  sprite->color = (static_cast<uint32_t>(static_cast<int32_t>(sine * 255.0f)) << 24) | (tool.savedColor & 0xFFFFFF);
  // blinkPhase is unsigned, so running past its top is defined, and the 0xFF mask keeps the table
  // index within 0-255.
  tool.blinkPhase += 2;
  // Dragging with the primary button held adds this frame's mouse movement to the offsets, so the
  // sprite follows the pointer.
  if (input.keyOn & KeyMousePrimary) {
    tool.moveX += input.mouseMoveX;
    tool.moveY += input.mouseMoveY;
  }
  const bool shift = input.keyOn & KeyShift;
  if (shift) {
    // With shift held, A/D turn Z, U/O turn X and J/L turn Y by one unit a frame; the sprite's
    // angles are these counters plus the base angles.
    tool.rotateZ = Turn(tool.rotateZ, KeyStep('A', 'D'));
    tool.rotateX = Turn(tool.rotateX, KeyStep('U', 'O'));
    tool.rotateY = Turn(tool.rotateY, KeyStep('J', 'L'));
    sprite->rotateX = static_cast<float>(tool.rotateX + tool.baseRotateX);
    sprite->rotateY = static_cast<float>(tool.rotateY + tool.baseRotateY);
    sprite->rotateZ = static_cast<float>(tool.rotateZ + tool.baseRotateZ);
  }
  const uint32_t held = input.keyOn;
  // Shift turns up and down into depth moves. Up wins when both are held, and without shift right
  // wins over left.
  if (shift) {
    if (held & KeyUp) {
      tool.moveZ -= 1;
    } else if (held & KeyDown) {
      tool.moveZ += 1;
    }
  } else {
    if (held & KeyUp) {
      tool.moveY -= 1;
    } else if (held & KeyDown) {
      tool.moveY += 1;
    }
    if (held & KeyRight) {
      tool.moveX += 1;
    } else if (held & KeyLeft) {
      tool.moveX -= 1;
    }
  }
  // The wheel's low 16 bits, read as signed, give the direction: wheel down grows the sprite by
  // 0.01 a frame and wheel up shrinks it by the same.
  const int16_t wheel = static_cast<int16_t>(input.wheel & 0xFFFF);
  if (wheel < 0) {
    tool.scale += 0.01f;
  } else if (wheel > 0) {
    tool.scale -= 0.01f;
  }
  sprite->x = static_cast<float>(tool.baseX + tool.moveX);
  sprite->y = static_cast<float>(tool.baseY + tool.moveY);
  sprite->z = static_cast<float>(tool.baseZ + tool.moveZ);
  // The render list is reordered by the new depth plus the sprite's priority, so the draw order
  // follows depth changes made by the tool.
  if (sprite->node) RenderListResort(sprite->node, static_cast<int32_t>(sprite->z) + sprite->priority);
  sprite->scaleX = tool.scale;
  sprite->scaleY = tool.scale;
  // Offsets and turns are cleared only in the tool; the sprite keeps its new place, angles and
  // scale, and the next pick starts from them.
  if (input.keyPush & KeyMouseSecondary) {
    // Dropped where it was moved, with its own colour.
    sprite->color = tool.savedColor;
    tool.moveX = tool.moveY = tool.moveZ = 0;
    tool.rotateX = tool.rotateY = tool.rotateZ = 0;
    tool.picked = nullptr;
  }
}

}  // namespace

// The 0.001 nudge stops a float stored just below a hundredth from showing one less: 0.29f is held
// as 0.28999…, which truncates to 28 without the nudge and gives 29 with it. Negative scales go
// the other way (-0.5 gives -50.1, shown as -50), and 0 takes the negative branch and shows 0.
int32_t SpriteInspectorScaleField(float scale) {
  return static_cast<int32_t>(scale > 0 ? (scale + 0.001f) * 100.0f : (scale - 0.001f) * 100.0f);
}

// Swaps itself for the step function, so later frames call the step directly, and runs the first
// step at once so the tool acts in its very first frame.
int32_t SpriteCtrlTaskStart(void* data) {
  TevTaskChangeNext(SpriteCtrlTaskStep);
  return SpriteCtrlTaskStep(data);
}

int32_t SpriteCtrlTaskStep(void* data) {
  auto& tool = *static_cast<SpriteInspectorData*>(data);
  const InputState& input = g_system->input;
  const uint32_t pushed = input.keyPush;
  // With nothing picked, a primary push picks the sprite TevSpriteGetForeground returns at the
  // pointer; the hand cursor is set on the push even when no sprite is there.
  if (!tool.picked) {
    SpriteRecord* under = TevSpriteGetForeground(input.mouseX, input.mouseY, 1);
    if (pushed & KeyMousePrimary) {
      if (under) Pick(tool, under);
      CursorSetSystem(sys::CursorIdHand);
    }
  } else {
    StepPicked(tool);
  }
  // Published every frame, picked or not, and before ESC is handled, so the dialog shows the last
  // state the tool had.
  PublishSprite(tool);
  EndOnEscape(pushed);
  SwallowInput();
  return 1;
}

// If a sprite is still picked, its colour is put back so ending mid-edit leaves no blinking alpha
// behind; its position, angles and scale stay as edited. The arrow cursor replaces the hand.
int32_t SpriteCtrlTaskEnd(void* data) {
  auto& tool = *static_cast<SpriteInspectorData*>(data);
  if (tool.picked) tool.picked->color = tool.savedColor;
  tool.picked = nullptr;
  CursorSetSystem(CursorArrow);
  return 1;
}

// Without a GPU renderer the saved vectors keep whatever the data block held. The edited vectors
// start from the saved ones, the orbit centre starts at the look-at point, and the dialog gets its
// first copy before the first step runs.
int32_t CameraCtrlTaskStart(void* data) {
  auto& tool = *static_cast<CameraToolData*>(data);
  if (Direct3DRenderer* renderer = CameraRenderer()) {
    Copy3(tool.savedEye, renderer->cameraEye);
    Copy3(tool.savedAt, renderer->cameraAt);
    Copy3(tool.savedUp, renderer->cameraUp);
  }
  Copy3(tool.eye, tool.savedEye);
  Copy3(tool.at, tool.savedAt);
  Copy3(tool.up, tool.savedUp);
  Copy3(tool.centre, tool.savedAt);
  PublishCamera(tool);
  TevTaskChangeNext(CameraCtrlTaskStep);
  return CameraCtrlTaskStep(data);
}

int32_t CameraCtrlTaskStep(void* data) {
  auto& tool = *static_cast<CameraToolData*>(data);
  {
    std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
    int32_t& requests = g_system->debugWindows.tool.resetRequests;
    // Requests are taken and cleared under the lock, so a button pressed during a step is applied
    // on the next step and never lost. Only eye, at and up are zeroed; centre and angle stay.
    if (requests & CameraResetEye) std::memset(tool.eye, 0, sizeof(tool.eye));
    if (requests & CameraResetAt) std::memset(tool.at, 0, sizeof(tool.at));
    if (requests & CameraResetUp) std::memset(tool.up, 0, sizeof(tool.up));
    requests = 0;
  }
  // move is rebuilt every frame as (0, 0, step), so plain up and down move the eye and the centre
  // together along z only.
  tool.move[0] = 0;
  tool.move[1] = 0;
  tool.move[2] = CameraStep;
  const InputState& input = g_system->input;
  const uint32_t held = input.keyOn;
  const float s = CameraStep;
  // Shift moves the eye alone in x and y, and control moves it alone in z. With neither held, up
  // and down move the eye and the centre together, and left and right orbit. Shift wins over
  // control.
  if (held & KeyShift) {
    if (held & KeyUp) {
      tool.eye[1] += s;
    } else if (held & KeyDown) {
      tool.eye[1] -= s;
    }
    if (held & KeyLeft) {
      tool.eye[0] -= s;
    } else if (held & KeyRight) {
      tool.eye[0] += s;
    }
  } else if (held & KeyControl) {
    if (held & KeyUp) {
      tool.eye[2] -= s;
    } else if (held & KeyDown) {
      tool.eye[2] += s;
    }
  } else {
    // Up subtracts move from both, so z falls by 1/600 a frame for the centre and the eye alike
    // and the offset between them stays the same.
    for (int axis = 0; axis < 3; ++axis) {
      if (held & KeyUp) {
        tool.centre[axis] -= tool.move[axis];
        tool.eye[axis] -= tool.move[axis];
      } else if (held & KeyDown) {
        tool.centre[axis] += tool.move[axis];
        tool.eye[axis] += tool.move[axis];
      }
    }
    if (held & (KeyLeft | KeyRight)) {
      // LEFT and RIGHT turn the look-at point around the orbit centre.
      tool.angle += (held & KeyRight) ? 1 : -1;
      // angle wraps within 0-511: right from 511 goes to 0, and left from 0 goes to 511.
      if (tool.angle > 511) tool.angle = 0;
      if (tool.angle < 0) tool.angle = 511;
      const int32_t k = tool.angle;
      // k + 128 is a quarter of the 512-step circle ahead of k, so x and z take two sine values a
      // quarter turn apart around the centre's x and z; at[1] is left as it was.
      tool.at[0] = EngineSineFloat(static_cast<int32_t>(k + 128.0) & 511) + tool.centre[0];
      tool.at[2] = tool.centre[2] - EngineSineFloat(k & 511);
    }
  }
  // The camera is set only when a GPU renderer exists, but the edit is published either way so the
  // dialog follows the keys.
  if (Direct3DRenderer* renderer = CameraRenderer()) renderer->D3DSetCamera(tool.eye, tool.at, tool.up);
  PublishCamera(tool);
  EndOnEscape(input.keyPush);
  SwallowInput();
  return 1;
}

// Puts back the camera saved at start, so the tool's moves do not outlive it.
int32_t CameraCtrlTaskEnd(void* data) {
  auto& tool = *static_cast<CameraToolData*>(data);
  if (Direct3DRenderer* renderer = CameraRenderer()) renderer->D3DSetCamera(tool.savedEye, tool.savedAt, tool.savedUp);
  return 1;
}

// Opening the dialog already open keeps the copy. Opening another dialog, or closing with 0,
// resets the copy to defaults, while changes is still advanced so a reader sees it as new.
void DebugToolDialogSet(int32_t tool) {
  if (!g_system) return;
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  DebugToolView& view = g_system->debugWindows.tool;
  if (tool == 0 || view.dialog != tool) {
    const uint32_t changes = view.changes + 1;
    view = DebugToolView{};
    view.changes = changes;
  }
  view.dialog = tool;
}

// Bits pile up with OR until the next camera step takes and clears them.
void DebugToolCameraReset(int32_t requests) {
  if (!g_system) return;
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  g_system->debugWindows.tool.resetRequests |= requests;
}

// A whole copy taken under the lock, so the UI thread draws from values that no step can change
// underneath it.
DebugToolView DebugToolViewGet() {
  if (!g_system) return {};
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  return g_system->debugWindows.tool;
}

}  // namespace tev

extern "C" {

// Does nothing and always returns 0.
TEVAPI int32_t TevSpriteDebugList(void) { return 0; }

}  // extern "C"
