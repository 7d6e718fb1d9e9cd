// Windows through SDL. Video and every window belong to the UI thread: the
// thread that calls videoInit (the process's main thread). Each window has one
// window procedure; SDL's events are translated into window messages on the UI
// thread's queue (sys/thread_queue.h) whenever that thread peeks or waits, and
// dispatchMessage hands them to the procedure, so the window is driven by one
// message loop like any other thread.
//
// Translated events (wParam / lParam as given):
//   window close button        MsgClose
//   window moved               MsgMove, lParam = client x | client y << 16 (16-bit each)
//   size changed or restored   MsgSize SizeRestored, lParam = width | height << 16
//   minimised / maximised      MsgSize SizeMinimized / SizeMaximized
//   focus gained / lost        MsgActivateApp 1 / 0 and MsgActivate WaActive / WaInactive
//   shown / hidden             MsgShowWindow 1 / 0
//   mouse moved                MsgMouseMove, lParam = x | y << 16
//   mouse buttons              Msg[LRM]ButtonDown / Up; the second click of a double
//                              click gives Msg[LRM]ButtonDblClk in place of Down;
//                              wParam = the message's extra info: MouseExtraTouch when
//                              SDL made the event from a touch, else 0
//   mouse wheel                MsgMouseWheel, wParam high word = 120 per notch, positive away
//                              from the user
//   keys                       MsgKeyDown / MsgKeyUp with the key's virtual-key code; with
//                              Alt held MsgSysKeyDown / MsgSysKeyUp and lParam bit 29
//   typed text                 MsgChar per character while textInputStart is on,
//                              wParam = its Unicode code point
//   timers (windowSetTimer)    MsgTimer, wParam = the timer's id
//   touches (touchRegister)    MsgTouch, wParam = the number of inputs, lParam = a
//                              handle for touchInputTake / touchInputClose
//   a user's resize            MsgSizing (sent, see below), then MsgExitSizeMove
//
// A user's resize: the window manager hands over sizes, not a drag, so the
// first size the player drags (a mouse button down) opens a sizing drag and
// each one is sent to the procedure at once as MsgSizing (wParam the edge that moved, lParam a
// Rect* of the outer rectangle, which the procedure may change). The drag
// ends when the player has let go (no mouse button down) and the window
// manager has taken the release (it carried out a request of the game's
// made after it); the window then takes the rectangle the procedure makes
// of the drag's last size and MsgExitSizeMove is posted. Sizes the program
// sets itself open no drag; nor does one that comes with no button down (a
// keyboard resize, another program's), which is reported as any outside
// change is.
// A maximise is reported as it is (MsgSize SizeMaximized); the procedure
// decides what becomes of it. The maximised window's place and size are not
// the player's window: no MsgMove or MsgSize reports them, and its restore
// (MsgSize SizeRestored) has the size the window had before the maximise.
//
// Places and sizes the program gives (windowPlace*, windowSetClientSize,
// windowMove) are followed until the window manager has carried them out (a
// window manager carries out a client's requests in order: a request made
// after them is carried out after them): what it reports meanwhile (its
// answers, late ones after a hang) is its own, opens no drag and reaches
// the procedure only as the window's place once it is there. A window
// manager that leaves the window elsewhere is asked again (up to three
// times); one that keeps it elsewhere then has its way, reported as any
// outside change is. A maximise is reported once for each time the window
// manager maximises the window. A placement of the program's takes back the
// last report of the window's place and size (MsgMove, MsgSize) while it
// still waits in the queue: it tells of a window the program has replaced.
//
// When the monitors change (size, place, number) the main window gets
// MsgDisplayChange.
//
// Keys, mouse buttons, movement and the wheel also fill the input source's
// "sdl" table (sys/input_source.h) as they are pumped.
//
// Window sizes are client sizes: the frame belongs to the window manager, so
// windowAdjustRect leaves a rectangle as it is. A window's place is its
// frame's top-left corner (a window made at (x, y), moved or placed there
// has its frame's corner there); windowGetFrameRect gives the frame,
// windowGetRect the client area.
//
// The display's loss, and a window of the game's destroyed by another
// program, end the game at once (sys/process.h, endAtOnce). A window the
// window manager does not show within a few seconds is taken as shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sys/display.h"
#include "sys/thread.h"

namespace sys {

class Window;

// Window messages (the values callers rely on).
inline constexpr uint32_t MsgCreate = 0x0001;
inline constexpr uint32_t MsgDestroy = 0x0002;
inline constexpr uint32_t MsgMove = 0x0003;
inline constexpr uint32_t MsgSize = 0x0005;
inline constexpr uint32_t MsgActivate = 0x0006;
inline constexpr uint32_t MsgClose = 0x0010;
inline constexpr uint32_t MsgShowWindow = 0x0018;
inline constexpr uint32_t MsgActivateApp = 0x001C;
inline constexpr uint32_t MsgDisplayChange = 0x007E;
inline constexpr uint32_t MsgKeyDown = 0x0100;
inline constexpr uint32_t MsgKeyUp = 0x0101;
inline constexpr uint32_t MsgChar = 0x0102;
inline constexpr uint32_t MsgSysKeyDown = 0x0104;
inline constexpr uint32_t MsgSysKeyUp = 0x0105;
inline constexpr uint32_t MsgMouseMove = 0x0200;
inline constexpr uint32_t MsgLButtonDown = 0x0201;
inline constexpr uint32_t MsgLButtonUp = 0x0202;
inline constexpr uint32_t MsgLButtonDblClk = 0x0203;
inline constexpr uint32_t MsgRButtonDown = 0x0204;
inline constexpr uint32_t MsgRButtonUp = 0x0205;
inline constexpr uint32_t MsgRButtonDblClk = 0x0206;
inline constexpr uint32_t MsgMButtonDown = 0x0207;
inline constexpr uint32_t MsgMButtonUp = 0x0208;
inline constexpr uint32_t MsgMButtonDblClk = 0x0209;
inline constexpr uint32_t MsgMouseWheel = 0x020A;
inline constexpr uint32_t MsgEraseBackground = 0x0014;
inline constexpr uint32_t MsgGetMinMaxInfo = 0x0024;
inline constexpr uint32_t MsgNcMouseMove = 0x00A0;
inline constexpr uint32_t MsgNcLButtonDblClk = 0x00A3;
inline constexpr uint32_t MsgSysCommand = 0x0112;
inline constexpr uint32_t MsgTimer = 0x0113;
inline constexpr uint32_t MsgSizing = 0x0214;
inline constexpr uint32_t MsgEnterSizeMove = 0x0231;
inline constexpr uint32_t MsgExitSizeMove = 0x0232;
inline constexpr uint32_t MsgTouch = 0x0240;
inline constexpr uint32_t MsgSystemMenuRequest = 0x0313;  // the taskbar asks for the system menu

// MsgSysCommand items.
inline constexpr uintptr_t ScMaximize = 0xF030;
inline constexpr uintptr_t ScKeyMenu = 0xF100;
inline constexpr uintptr_t ScRestore = 0xF120;
inline constexpr uintptr_t ScScreenSave = 0xF140;
inline constexpr uintptr_t ScMonitorPower = 0xF170;

// MsgSizing edges.
inline constexpr uintptr_t SizingLeft = 1;
inline constexpr uintptr_t SizingRight = 2;
inline constexpr uintptr_t SizingTop = 3;
inline constexpr uintptr_t SizingTopLeft = 4;
inline constexpr uintptr_t SizingTopRight = 5;
inline constexpr uintptr_t SizingBottom = 6;
inline constexpr uintptr_t SizingBottomLeft = 7;
inline constexpr uintptr_t SizingBottomRight = 8;
// How long a window manager that answers the game window's requests but
// never carries out a placement's mark (see window.cpp) is given before the
// placement, or the end of a drag, is taken as carried out.
inline constexpr uint32_t MarkBoundMs = 3000;
// How often the monitors are looked at for a change.
inline constexpr uint32_t MonitorPollMs = 500;

// The extra info of a mouse message SDL made from a touch: the pen-or-touch
// signature 0xFF515700 with bit 7 (touch, not pen). SDL2 cannot tell a pen.
inline constexpr uintptr_t MouseExtraSignatureMask = 0xFFFFFF00;
inline constexpr uintptr_t MouseExtraSignature = 0xFF515700;
inline constexpr uintptr_t MouseExtraTouch = 0xFF515780;

// MsgSize kinds and MsgActivate states.
inline constexpr uintptr_t SizeRestored = 0;
inline constexpr uintptr_t SizeMinimized = 1;
inline constexpr uintptr_t SizeMaximized = 2;
inline constexpr uintptr_t WaInactive = 0;
inline constexpr uintptr_t WaActive = 1;

// Alt held, in the lParam of MsgSysKeyDown / MsgSysKeyUp.
inline constexpr intptr_t KeyAltDown = intptr_t{1} << 29;

// Virtual-key codes of the translated keys.
inline constexpr uintptr_t VkBack = 0x08;
inline constexpr uintptr_t VkTab = 0x09;
inline constexpr uintptr_t VkReturn = 0x0D;
inline constexpr uintptr_t VkShift = 0x10;
inline constexpr uintptr_t VkControl = 0x11;
inline constexpr uintptr_t VkMenu = 0x12;  // Alt
inline constexpr uintptr_t VkEscape = 0x1B;
inline constexpr uintptr_t VkSpace = 0x20;
inline constexpr uintptr_t VkLeft = 0x25;
inline constexpr uintptr_t VkUp = 0x26;
inline constexpr uintptr_t VkRight = 0x27;
inline constexpr uintptr_t VkDown = 0x28;
inline constexpr uintptr_t VkF1 = 0x70;  // F1 to F12 follow in order
inline constexpr uintptr_t VkF4 = 0x73;
// The left and right keys of each pair (the input source's table keeps them
// apart; window messages carry the pair's code).
inline constexpr uintptr_t VkLShift = 0xA0;
inline constexpr uintptr_t VkRShift = 0xA1;
inline constexpr uintptr_t VkLControl = 0xA2;
inline constexpr uintptr_t VkRControl = 0xA3;
inline constexpr uintptr_t VkLMenu = 0xA4;
inline constexpr uintptr_t VkRMenu = 0xA5;

using WindowProcedure = intptr_t (*)(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct WindowDesc {
  std::string_view title;  // system bytes (code page 932)
  int32_t x = 0;
  int32_t y = 0;
  int32_t clientWidth = 0;
  int32_t clientHeight = 0;
  bool visible = false;
  bool resizable = false;
  // Full screen from the start: a borderless window on top at (x, y) of the
  // client size, as windowPlaceBorderless leaves it (never resizable).
  bool borderless = false;
  bool openGl = false;  // made for OpenGL contexts (sys/gl_context.h)
  WindowProcedure procedure = nullptr;
  void* userData = nullptr;  // also the lParam of MsgCreate
};

// Brings up SDL video; the calling thread becomes the UI thread. True when
// video is up (again calls change nothing).
bool videoInit();
// Destroys the windows left and shuts video down; UI thread.
void videoQuit();
bool videoIsUp();
// The UI thread, 0 while video is down.
ThreadId uiThreadId();
// True while the UI thread has at least one window (and so runs a message loop).
bool uiThreadHasWindows();
// The program's main window (the game window): message boxes and dialogs
// asked for without an owner belong to it. Null while there is none; a main
// window that is destroyed is forgotten. Any thread.
void windowSetMain(Window* window);
Window* windowMain();

// Creates a window on the UI thread and sends it MsgCreate; null on failure.
Window* windowCreate(const WindowDesc& desc);
// Sends MsgDestroy, then destroys the window; its posted messages are dropped.
// The pointer may still be compared afterwards but no longer used.
void windowDestroy(Window* window);
bool windowIsAlive(Window* window);
void* windowUserData(Window* window);
ThreadId windowThread(Window* window);
void windowShow(Window* window, bool show);
// True while the window is minimised (iconic).
bool windowIsMinimized(Window* window);
// The client area in screen coordinates; false for a window that is gone.
bool windowGetRect(Window* window, Rect* rect);
// The window with its frame as last reported to the window procedure
// (MsgMove; the client area where there is no frame); false for a window
// that is gone. Carried out on the window's thread.
bool windowGetFrameRect(Window* window, Rect* rect);
// Moves the window's frame corner to (x, y) (size unchanged); false for a
// window that is gone.
bool windowMove(Window* window, int32_t x, int32_t y);
// The SDL window (SDL_Window*) for the renderers; null for a window that is gone.
void* windowNativeHandle(Window* window);
// The display the window is on; -1 for a window that is gone.
int windowDisplayIndex(Window* window);
// The calls below may come from any thread; they are carried out on the
// window's thread (a sent call), and give false for a window that is gone.
// Switches the window's display into mode with the window filling it.
bool windowEnterDisplayMode(Window* window, const DisplayMode& mode);
// Gives the display its desktop mode back and the window its place.
bool windowLeaveDisplayMode(Window* window);
bool windowMinimize(Window* window);
// Restores a minimised window.
bool windowRestore(Window* window);
// Names the window (title in system bytes, shown as UTF-8).
bool windowSetTitle(Window* window, std::string_view title);
// The window's title as shown (UTF-8); empty for a window that is gone.
std::string windowTitle(Window* window);
// True while the window has the keyboard focus (it is the foreground window).
bool windowHasFocus(Window* window);
// The outer rectangle of a window whose client area is rect (unchanged, see above).
void windowAdjustRect(Rect* rect, uint32_t style);

// The calls below run on the window's thread (sent from another), false for
// a window that is gone.
// Full screen: a borderless window on top over rect (screen coordinates),
// in the window manager's full-screen state.
bool windowPlaceBorderless(Window* window, const Rect& rect);
// Window mode: a framed window, not on top, its frame's corner at rect's
// top-left and its client area rect's size.
bool windowPlaceFramed(Window* window, const Rect& rect, bool resizable);
// Sets the client size (position unchanged).
bool windowSetClientSize(Window* window, int32_t width, int32_t height);
// The smallest and largest client sizes a user's resize may give.
bool windowSetTrackingSizes(Window* window, int32_t minWidth, int32_t minHeight, int32_t maxWidth,
                            int32_t maxHeight);
// Restores a maximised window.
bool windowUnmaximize(Window* window);
bool windowIsMaximized(Window* window);

// Timers: MsgTimer with the id every periodMs (fake clock included), until
// killed or the window goes; setting an id again re-arms it. Window's thread.
bool windowSetTimer(Window* window, uintptr_t id, uint32_t periodMs);
bool windowKillTimer(Window* window, uintptr_t id);
bool windowHasTimer(Window* window, uintptr_t id);

// UI thread: SDL's text input off (the game reads keys, not text).
void textInputStop();
// UI thread: SDL's text input on, for an edit field: typed text comes as MsgChar.
void textInputStart();
// UI thread: puts the window on top of the others and gives it the keyboard.
void windowRaise(Window* window);
// UI thread: lets the screen saver run (true) or keeps it off (false).
void screenSaverAllow(bool allow);

// Touch. A registered window gets MsgTouch for SDL's finger events, and SDL
// makes no mouse events from touches; an unregistered one gets none, and
// SDL turns touches into mouse input (marked MouseExtraTouch).
struct TouchInput {
  int32_t x;  // screen position in hundredths of a pixel
  int32_t y;
  uint32_t id;
  uint32_t flags;  // TouchMove, TouchDown, TouchUp
};
inline constexpr uint32_t TouchMove = 0x1;
inline constexpr uint32_t TouchDown = 0x2;
inline constexpr uint32_t TouchUp = 0x4;
inline constexpr int TouchInputLimit = 32;
// True when SDL knows a touch device.
bool touchAvailable();
bool touchRegister(Window* window, bool registered);
bool touchIsRegistered(Window* window);
// Copies at most count inputs of a MsgTouch into out; false for a handle
// that is gone.
bool touchInputTake(intptr_t handle, TouchInput* out, int count);
void touchInputClose(intptr_t handle);

// Posts a message to the window's thread; false when the window is gone.
bool postMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls the window procedure on the window's thread and waits for the result
// (at once on that thread); 0 when the window is gone.
intptr_t sendMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace sys
