// Message boxes through SDL, with the headless policy and the test responder.
// While the UI thread has windows (and so a message loop), a box asked for on
// another thread is shown by the UI thread through a synchronous call that the
// UI thread serves inside its waits; and while the UI thread waits for one of
// its own boxes, it keeps serving such calls.
#include "sys/message_box.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "sys/text_codec.h"
#include "sys/thread_queue.h"
#include "sys/window.h"

namespace sys {
namespace {

std::mutex g_responderMutex;
MessageBoxResponder g_responder;  // guarded by g_responderMutex

struct ButtonSpec {
  int result;
  const char* label;
};

std::vector<ButtonSpec> buttonsFor(uint32_t style) {
  switch (style & MbTypeMask) {
    case MbOkCancel: return {{IdOk, "OK"}, {IdCancel, "Cancel"}};
    case MbAbortRetryIgnore: return {{IdAbort, "Abort"}, {IdRetry, "Retry"}, {IdIgnore, "Ignore"}};
    case MbYesNoCancel: return {{IdYes, "Yes"}, {IdNo, "No"}, {IdCancel, "Cancel"}};
    case MbYesNo: return {{IdYes, "Yes"}, {IdNo, "No"}};
    case MbRetryCancel: return {{IdRetry, "Retry"}, {IdCancel, "Cancel"}};
    default: return {{IdOk, "OK"}};
  }
}

size_t defaultIndex(uint32_t style, size_t buttonCount) {
  size_t index = (style & MbDefButtonMask) >> 8;
  return index < buttonCount ? index : 0;
}

// The button Escape chooses: Cancel when present, else No, else the only button.
int escapeResult(const std::vector<ButtonSpec>& buttons) {
  for (const auto& button : buttons)
    if (button.result == IdCancel) return IdCancel;
  for (const auto& button : buttons)
    if (button.result == IdNo) return IdNo;
  return buttons.size() == 1 ? buttons[0].result : -1;
}

}  // namespace

bool isHeadless() {
  if (const char* driver = std::getenv("SDL_VIDEODRIVER")) {
    if (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) return true;
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0');
}

int messageBoxDefaultButton(uint32_t style) {
  std::vector<ButtonSpec> buttons = buttonsFor(style);
  return buttons[defaultIndex(style, buttons.size())].result;
}

void setMessageBoxResponder(MessageBoxResponder responder) {
  std::lock_guard lock(g_responderMutex);
  g_responder = std::move(responder);
}

namespace {

int showMessageBox(std::string_view text, std::string_view caption, uint32_t style) {
  std::string textUtf8 = toUtf8(text);
  std::string captionUtf8 = toUtf8(caption);
  {
    MessageBoxResponder responder;
    {
      std::lock_guard lock(g_responderMutex);
      responder = g_responder;
    }
    if (responder) return responder(captionUtf8, textUtf8, style);
  }

  std::vector<ButtonSpec> buttons = buttonsFor(style);
  int fallback = buttons[defaultIndex(style, buttons.size())].result;
  if (!isHeadless()) {
    std::vector<SDL_MessageBoxButtonData> sdlButtons;
    size_t defaultButton = defaultIndex(style, buttons.size());
    int escape = escapeResult(buttons);
    for (size_t i = 0; i < buttons.size(); ++i) {
      Uint32 flags = 0;
      if (i == defaultButton) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (buttons[i].result == escape) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      sdlButtons.push_back({flags, buttons[i].result, buttons[i].label});
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    uint32_t icon = style & MbIconMask;
    if (icon == MbIconError) flags = SDL_MESSAGEBOX_ERROR;
    if (icon == MbIconWarning) flags = SDL_MESSAGEBOX_WARNING;
    SDL_MessageBoxData data{};
    data.flags = flags;
    data.window = nullptr;
    data.title = captionUtf8.c_str();
    data.message = textUtf8.c_str();
    data.numbuttons = static_cast<int>(sdlButtons.size());
    data.buttons = sdlButtons.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&data, &chosen) == 0) return chosen >= 0 ? chosen : fallback;
  }
  std::fprintf(stderr, "[%s] %s\n", captionUtf8.c_str(), textUtf8.c_str());
  std::fflush(stderr);
  return fallback;
}

// On the UI thread: the box is shown from a helper thread while this thread
// keeps running the calls sent to it, so a thread that waits for the UI
// thread (a window change, another box) is not stuck behind the box.
int showServingSentCalls(std::string_view text, std::string_view caption, uint32_t style) {
  std::atomic<bool> done{false};
  int result = 0;
  std::thread helper;
  try {
    helper = std::thread([&] {
      result = showMessageBox(text, caption, style);
      done.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    return showMessageBox(text, caption, style);
  }
  while (!done.load(std::memory_order_acquire)) {
    serviceSentCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  helper.join();
  return result;
}

}  // namespace

int messageBox(void* /*owner*/, std::string_view text, std::string_view caption, uint32_t style) {
  ThreadId ui = uiThreadId();
  if (ui != 0 && uiThreadHasWindows()) {
    if (ui == currentThreadId()) return showServingSentCalls(text, caption, style);
    intptr_t result = 0;
    if (sendCall(ui, [&] { return static_cast<intptr_t>(showMessageBox(text, caption, style)); }, &result))
      return static_cast<int>(result);
  }
  return showMessageBox(text, caption, style);
}

}  // namespace sys
