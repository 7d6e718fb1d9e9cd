// The keyboard and the mouse as the game thread's per-frame poll reads them:
// which keys (by virtual-key code) and mouse buttons are down now, where the
// mouse is, and how far the wheel has turned since the last look.
//
// Back ends, chosen by name (as the audio device's are): "sdl" is filled by
// the UI thread from SDL's events while it pumps them (sys/window.h); "fake"
// is filled by tests through the inputFake* calls and never sees SDL's
// events, so nothing a window system does reaches a test. Both tables always
// exist; the chosen one is read. An empty name takes the environment
// variable TEV_INPUT_BACKEND, else "sdl".
//
// Threads: the UI thread writes the "sdl" table, a test the "fake" one; any
// thread reads. Keys, buttons and the wheel are atomic; the mouse position is
// guarded by a lock of its own, so its window and coordinates always belong
// together.
#pragma once

#include <cstdint>
#include <string_view>

#include "sys/window.h"

namespace sys {

enum class MouseButton { Left, Right, Middle };

// Where the mouse is: client coordinates of the window it is over (a null
// window while it is over none of ours), and its place on the screen when
// that is known: always over one of our windows; over none only where the
// window system tells (X11), elsewhere not.
struct MousePosition {
  Window* window = nullptr;
  int32_t x = 0;
  int32_t y = 0;
  bool screenKnown = false;
  int32_t screenX = 0;
  int32_t screenY = 0;
};

// Chooses the back end that readers see; false (the choice unchanged) for a
// name that is not "sdl" or "fake".
bool inputSourceSelect(std::string_view backend = {});
std::string_view inputSourceName();

// True while the key is down. VkShift, VkControl and VkMenu are down while
// either key of their pair is (SDL tells left and right apart). Codes above
// 255 are never down.
bool inputKeyDown(uint32_t virtualKey);
// The asynchronous key state of a virtual-key code: the mouse buttons for
// codes 1 (left), 2 (right) and 4 (middle), else inputKeyDown.
bool inputAsyncKeyDown(uint32_t virtualKey);
// True while the physical button is down.
bool inputButtonDown(MouseButton button);
// True when the player swapped the primary and secondary buttons (SDL hands
// the primary button over as the left one, so its back end reads false).
bool inputButtonsSwapped();
MousePosition inputMousePosition();
// The wheel's notches since the last call (positive away from the player),
// which this call takes.
int32_t inputTakeWheel();

// Moves the mouse to client coordinates of the window: the "sdl" back end
// warps SDL's mouse there (on the window's thread), the "fake" one puts its
// mouse there. False for a window that is gone (sdl).
bool inputWarpMouse(Window* window, int32_t x, int32_t y);

// The joystick: the first one attached, its X and Y axes scaled to -1000 to
// 1000 and its first ten buttons.
struct JoystickState {
  int32_t x;
  int32_t y;
  uint32_t buttons;  // bit n: button n is down
};
inline constexpr int JoystickButtonCount = 10;
// Opens the first joystick (again, after it was lost); false when there is none.
bool joystickOpen();
void joystickClose();
// Reads the open joystick; false when there is none or it cannot be read
// (unplugged), the state then unchanged.
bool joystickRead(JoystickState* state);

// The fake back end's table, for tests.
void inputFakeSetKey(uint32_t virtualKey, bool down);
void inputFakeSetButton(MouseButton button, bool down);
void inputFakeSetButtonsSwapped(bool swapped);
// The mouse over the window at client (x, y), on the screen at the window's
// client position moved by (x, y) (known for a live window); with a null
// window over none of ours at a place the system does not know.
void inputFakeSetMouse(Window* window, int32_t x, int32_t y);
// The mouse over none of our windows, at (x, y) on the screen.
void inputFakeSetScreenMouse(int32_t x, int32_t y);
void inputFakeTurnWheel(int32_t notches);
// A joystick attached (with its state) or not.
void inputFakeSetJoystick(bool attached, const JoystickState& state = {});
// Every key and button up, no window under the mouse (and no known place on
// the screen), no wheel, not swapped, no joystick.
void inputFakeReset();

}  // namespace sys
