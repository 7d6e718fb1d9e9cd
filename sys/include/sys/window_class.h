// The class of the game's windows: what a desktop knows them by. Its name
// (X11's WM_CLASS, instance and class alike) is how task bars and window
// managers group, label and remember the windows; its icon is the picture
// they show in title bars, task bars and window switchers. Every top-level
// window the system layer makes (the game window, the message boxes and
// dialogs, the debug windows, the edit box) is made with the class
// registered at that time; windows made before keep theirs.
//
// The icon is a PNG file (any colour type; transparency kept) of at most
// MaxIconSide pixels a side, read whole (at most MaxIconFileSize bytes). A
// missing, unreadable, damaged or larger picture is logged once (per file
// named) to the debugger output, and the windows get no icon.
//
// Under SDL's X11 driver both reach the X server; under another driver the
// name stays the driver's own and the icon is what SDL makes of it.
// Registration and the windows' making: any thread (a mutex guards the
// class).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sys {

inline constexpr uint32_t MaxIconSide = 512;
inline constexpr size_t MaxIconFileSize = size_t{16} << 20;

// Registers the class of the windows made from now on: name, the system's
// text (converted to UTF-8 for the desktop; empty: the display system's own
// default), and the icon read from iconFile, a game path (empty: no icon).
// The same iconFile registered again is not read again. True when the icon
// was taken or none was named.
bool windowClassRegister(std::string_view name, std::string_view iconFile);

}  // namespace sys
