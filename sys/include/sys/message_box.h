// Message boxes. Texts and captions are the system's bytes (code page 932) and
// are converted to UTF-8 only here, where they leave for the screen.
//
// Policy: on a display a box is the system layer's own dialog window
// (sys/dialog.h), drawn with the engine's fonts so that its Japanese is
// legible on every desktop: the caption, the style's icon and its text with
// its line breaks (scrolling inside the box when it is taller than the
// screen), the style's buttons with its default button, on top when the
// style says so, centred on its owner and modal to it, within the screen. It
// answers as the familiar system box does: Return presses the focused
// button, Tab and the arrows move the focus, Escape and the close button
// answer Cancel where the box has one and OK on a lone OK, and do nothing
// otherwise. It takes the keyboard focus when it appears and gives it back
// to its owner when it closes. The owner is the window given, else the main
// window (windowMain in sys/window.h) while there is one. Where no font can
// be had the box still shows its buttons and answers keys, its text going
// to standard error. SDL's box comes only when that window cannot be made. Headless
// (SDL_VIDEODRIVER offscreen or dummy, or no display at all), or when
// neither can be shown, the caption and text go to standard error and the
// box returns its default button. Tests install a responder that answers in
// place of the player. Once a termination signal has arrived or the display
// was lost (sys/process.h), a box open on screen closes and a new one is not
// shown: each gives its default button, as a box nobody can answer does; the
// script that asked runs no further command (it cannot act on an answer
// nobody gave).
//
// Threads: any. The window belongs to the UI thread: a box asked for on
// another thread is shown by the UI thread (the caller waits), and the UI
// thread keeps serving the calls sent to it while one of its boxes is open.
// Before video is up (no game window yet) the caller shows it itself.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

namespace sys {

// Button sets, icons and flags of a box style (the values callers rely on).
inline constexpr uint32_t MbOk = 0x0;
inline constexpr uint32_t MbOkCancel = 0x1;
inline constexpr uint32_t MbAbortRetryIgnore = 0x2;
inline constexpr uint32_t MbYesNoCancel = 0x3;
inline constexpr uint32_t MbYesNo = 0x4;
inline constexpr uint32_t MbRetryCancel = 0x5;
inline constexpr uint32_t MbCancelTryContinue = 0x6;
inline constexpr uint32_t MbTypeMask = 0xF;
inline constexpr uint32_t MbIconError = 0x10;
inline constexpr uint32_t MbIconQuestion = 0x20;
inline constexpr uint32_t MbIconWarning = 0x30;
inline constexpr uint32_t MbIconInformation = 0x40;
inline constexpr uint32_t MbIconMask = 0xF0;
inline constexpr uint32_t MbDefButton2 = 0x100;
inline constexpr uint32_t MbDefButton3 = 0x200;
inline constexpr uint32_t MbDefButton4 = 0x300;  // beyond every style's buttons: the first is the default
inline constexpr uint32_t MbDefButtonMask = 0xF00;
inline constexpr uint32_t MbTopmost = 0x40000;

// Results: the button chosen.
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdAbort = 3;
inline constexpr int IdRetry = 4;
inline constexpr int IdIgnore = 5;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;
inline constexpr int IdTryAgain = 10;
inline constexpr int IdContinue = 11;

// Shows a box and returns the button chosen. owner, a window or null, is the
// window the box belongs to (null: the main window, when there is one).
int messageBox(void* owner, std::string_view text, std::string_view caption, uint32_t style);

// The button a box of this style returns when nobody can answer it.
int messageBoxDefaultButton(uint32_t style);

// Test responder: called with the UTF-8 caption and text in place of showing
// the box; its result is the box's result. An empty function removes it.
using MessageBoxResponder =
    std::function<int(std::string_view captionUtf8, std::string_view textUtf8, uint32_t style)>;
void setMessageBoxResponder(MessageBoxResponder responder);

// True when no display can show a window or a box.
bool isHeadless();

}  // namespace sys
