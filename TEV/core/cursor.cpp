// The mouse cursor: the custom cursor (a system cursor or one made from a
// cursor file), the window class cursor the window applies, showing and
// hiding through the display count, the auto-hide timer and placing the
// cursor.
//
// TevSetCursor and its kin run on the game thread (and on the UI thread at
// start-up and shut-down); applying, showing and the timer belong to the UI
// thread, which learns of a new cursor through EngineMsgSetCursor. The two
// cursor words are guarded by the cursor block's mutex.
#include <cstring>
#include <vector>

#include "TEV.h"
#include "core/engine_messages.h"
#include "core/engine_state.h"
#include "core/error_report.h"
#include "core/input.h"
#include "core/memory.h"
#include "sys/byte_stream.h"
#include "sys/cursor.h"
#include "sys/file.h"
#include "sys/input_source.h"
#include "sys/window.h"

namespace tev {
namespace {

// Replaces the custom cursor, under the block's mutex. The class cursor
// follows the new one; when the new one is null and the class cursor was the
// old one, the class cursor is emptied too, so a destroyed cursor is never
// in use. True when the window must apply the class cursor again.
bool ReplaceCustom(CursorState& cursor, sys::Cursor* replacement) {
  sys::Cursor* old = cursor.custom;
  cursor.custom = replacement;
  const bool classWasOld = cursor.classCursor == old;
  if (replacement || classWasOld) cursor.classCursor = replacement;
  sys::cursorDestroy(old);
  return replacement || (classWasOld && old);
}

void PostApply() {
  if (g_system) sys::postMessage(g_system->mainWindow, EngineMsgSetCursor, 0, 0);
}

// The cursor made from a cursor file; null when the file is missing, cannot
// be read whole or is refused.
sys::Cursor* CreateCursorFromImage(const char* name, int32_t hotX, int32_t hotY) {
  if (!name) return nullptr;
  TevFileInfo info{};
  sys::File file(TevFileCreateEx(name, sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0, &info));
  if (!file) return nullptr;
  LoadBufferGuard guard;
  uint8_t* buffer = LoadBufferData();
  if (!buffer || !LoadBufferFits(info.size, name)) return nullptr;
  if (!sys::fileReadExact(file.handle(), buffer, info.size)) {
    LogError("TevSetCursor: %s could not be read whole (%u bytes)", name, info.size);
    return nullptr;
  }
  CursorImage image{};
  if (!ParseCursorFile(buffer, info.size, &image)) {
    LogError("TevSetCursor: %s is not a cursor image (%u bytes)", name, info.size);
    return nullptr;
  }
  std::vector<uint32_t> pixels(size_t(image.width) * size_t(image.height));
  CursorImageToArgb(image, pixels.data());
  return sys::cursorCreateColor(pixels.data(), image.width, image.height, hotX, hotY);
}

}  // namespace

bool ParseCursorFile(const uint8_t* data, uint64_t size, CursorImage* out) {
  if (!data || size < CursorFileHeaderSize) return false;
  const sys::ByteReader header(data, CursorFileHeaderSize);
  const uint32_t width = header.u16(12);
  const uint32_t height = header.u16(14);
  if (width == 0 || height == 0) return false;
  const uint64_t pixelBytes = uint64_t{4} * width * height;
  if (CursorFileHeaderSize + pixelBytes > size || CursorFileHeaderSize + pixelBytes > LoadBufferSize) return false;
  *out = {static_cast<int32_t>(width), static_cast<int32_t>(height), data + CursorFileHeaderSize};
  return true;
}

void CursorImageToArgb(const CursorImage& image, uint32_t* out) {
  const size_t row = size_t(image.width) * 4;
  for (int32_t y = 0; y < image.height; ++y) {
    // Stored bottom-up: the file's last row is the top one.
    const uint8_t* source = image.pixels + size_t(image.height - 1 - y) * row;
    uint32_t* target = out + size_t(y) * size_t(image.width);
    for (int32_t x = 0; x < image.width; ++x, source += 4)
      target[x] = uint32_t{source[0]} | uint32_t{source[1]} << 8 | uint32_t{source[2]} << 16 |
                  uint32_t{source[3]} << 24;
  }
}

void CursorSetSystem(int32_t cursorId) { TevSetCursor(reinterpret_cast<const char*>(intptr_t{cursorId}), 1, 0, 0); }

void CursorRelease() { TevReleaseCursor(); }

void SetCursorVisible(bool show) {
  if (show) {
    int32_t count = sys::cursorDisplayCount();
    while (count < 0) count = sys::cursorShowCount(true);
    while (count > 1) count = sys::cursorShowCount(false);
    return;
  }
  if (g_system && g_system->closing) return;
  while (sys::cursorDisplayCount() >= 0) sys::cursorShowCount(false);
}

void RearmCursorAutoHide() {
  if (!g_system || !g_system->cursor.autoHide.load()) return;
  sys::windowSetTimer(g_system->mainWindow, CursorAutoHideTimer, g_system->cursor.autoHideTime.load());
}

void CursorApply() {
  if (!g_system) return;
  std::lock_guard lock(g_system->cursor.mutex);
  sys::cursorApply(g_system->cursor.custom);
}

}  // namespace tev

using tev::g_system;

extern "C" {

TEVAPI int32_t TevSetCursor(const char* name, int32_t kind, int32_t hotX, int32_t hotY) {
  if (!g_system) return 0;
  tev::CursorState& cursor = g_system->cursor;
  if ((kind & 0xFFFF) == 1) {
    sys::Cursor* system = sys::cursorCreateSystem(static_cast<int32_t>(reinterpret_cast<intptr_t>(name)));
    if (!system) return 0;
    {
      std::lock_guard lock(cursor.mutex);
      tev::ReplaceCustom(cursor, system);
    }
    tev::PostApply();
    return 1;
  }
  // The previous custom cursor goes first, whatever becomes of the file.
  bool apply = false;
  {
    std::lock_guard lock(cursor.mutex);
    apply = tev::ReplaceCustom(cursor, nullptr);
  }
  sys::Cursor* made = tev::CreateCursorFromImage(name, hotX, hotY);
  if (made) {
    std::lock_guard lock(cursor.mutex);
    apply = tev::ReplaceCustom(cursor, made);
  }
  if (apply) tev::PostApply();
  return made ? 1 : 0;
}

TEVAPI void TevReleaseCursor(void) {
  if (!g_system) return;
  bool apply = false;
  {
    std::lock_guard lock(g_system->cursor.mutex);
    apply = tev::ReplaceCustom(g_system->cursor, nullptr);
  }
  if (apply) tev::PostApply();
}

TEVAPI void* TevDeleteCursor(void) {
  if (!g_system) return nullptr;
  std::lock_guard lock(g_system->cursor.mutex);
  sys::Cursor* previous = g_system->cursor.classCursor;
  g_system->cursor.classCursor = nullptr;
  return previous;
}

TEVAPI void TevCursorSetAutoHideTime(int32_t milliseconds) {
  if (!g_system) return;
  tev::CursorState& cursor = g_system->cursor;
  cursor.autoHideTime.store(static_cast<uint32_t>(milliseconds));
  cursor.autoHide.store(milliseconds != 0 ? 1 : 0);
  // The timer belongs to the window's thread.
  sys::Window* window = g_system->mainWindow;
  if (milliseconds == 0) {
    sys::postMessage(window, tev::EngineMsgCall,
                     reinterpret_cast<uintptr_t>(+[](intptr_t) {
                       if (g_system) sys::windowKillTimer(g_system->mainWindow, tev::CursorAutoHideTimer);
                     }),
                     0);
  }
}

TEVAPI void TevCursorSetPos(int32_t x, int32_t y) {
  if (!g_system) return;
  const TevSystemParameters& params = g_system->params;
  if (params.virtualWidth <= 0 || params.virtualHeight <= 0) return;
  int32_t clientX = 0;
  int32_t clientY = 0;
  if (params.fullScreen) {
    const TevRect& output = g_system->geometry.outputRect;
    clientX = static_cast<int32_t>(static_cast<float>(x) / static_cast<float>(params.virtualWidth) *
                                   static_cast<float>(output.right - output.left)) + output.left;
    clientY = static_cast<int32_t>(static_cast<float>(y) / static_cast<float>(params.virtualHeight) *
                                   static_cast<float>(output.bottom - output.top)) + output.top;
  } else {
    clientX = static_cast<int32_t>(static_cast<float>(x) / static_cast<float>(params.virtualWidth) *
                                   static_cast<float>(params.clientWidth));
    clientY = static_cast<int32_t>(static_cast<float>(y) / static_cast<float>(params.virtualHeight) *
                                   static_cast<float>(params.clientHeight));
  }
  sys::inputWarpMouse(g_system->mainWindow, clientX, clientY);
  g_system->input.mouseX = x;
  g_system->input.mouseY = y;
}

}  // extern "C"
