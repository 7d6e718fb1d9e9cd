// Message boxes: the test responder, the headless policy, and on a display
// the system layer's own dialog window (dialog_window.h), drawn with the
// engine's fonts. SDL's box comes only when that window cannot be made: on
// X11 SDL draws with the X server's core fonts, which on most desktops have
// no Japanese, and it still reports success while showing each character's
// code as Latin letters. When neither can be shown the box is written to
// standard error and answered with its default button, as headless. The own
// window is made even where no font can be had: it shows its buttons and
// answers keys, and its text goes to standard error.
//
// Threads: the own window lives on the UI thread (dialog_window.cpp sends it
// there and waits). The responder and SDL's box, where it comes, answer on
// the UI thread too while that thread has windows, and the UI thread keeps
// serving the calls sent to it while it waits for them.
#include "sys/message_box.h"

#include <SDL.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "dialog_window.h"
#include "sys/debug_output.h"
#include "sys/process.h"
#include "sys/text_codec.h"
#include "sys/thread_queue.h"
#include "sys/window.h"

namespace sys {
namespace {

std::mutex g_responderMutex;
MessageBoxResponder g_responder;  // guarded by g_responderMutex
std::atomic<bool> g_ownWindowsRefused{false};  // a test's

// SDL's box labels its buttons in English as it always has; the own window,
// whose fonts draw Japanese, labels them as the game's players know them.
struct ButtonSpec {
  int result;
  const char* label;        // SDL's box
  const char* windowLabel;  // the own window (UTF-8)
};

constexpr ButtonSpec OkButton{IdOk, "OK", "OK"};
constexpr ButtonSpec CancelButton{IdCancel, "Cancel", "キャンセル"};
constexpr ButtonSpec AbortButton{IdAbort, "Abort", "中止"};
constexpr ButtonSpec RetryButton{IdRetry, "Retry", "再試行"};
constexpr ButtonSpec IgnoreButton{IdIgnore, "Ignore", "無視"};
constexpr ButtonSpec YesButton{IdYes, "Yes", "はい"};
constexpr ButtonSpec NoButton{IdNo, "No", "いいえ"};
constexpr ButtonSpec TryAgainButton{IdTryAgain, "Try Again", "再試行"};
constexpr ButtonSpec ContinueButton{IdContinue, "Continue", "続行"};

std::vector<ButtonSpec> buttonsFor(uint32_t style) {
  switch (style & MbTypeMask) {
    case MbOkCancel: return {OkButton, CancelButton};
    case MbAbortRetryIgnore: return {AbortButton, RetryButton, IgnoreButton};
    case MbYesNoCancel: return {YesButton, NoButton, CancelButton};
    case MbYesNo: return {YesButton, NoButton};
    case MbRetryCancel: return {RetryButton, CancelButton};
    case MbCancelTryContinue: return {CancelButton, TryAgainButton, ContinueButton};
    default: return {OkButton};
  }
}

size_t defaultIndex(uint32_t style, size_t buttonCount) {
  size_t index = (style & MbDefButtonMask) >> 8;
  return index < buttonCount ? index : 0;
}

// What Escape and the close button answer: Cancel where the box has one, OK
// on a lone OK; NoEscape otherwise, where they do nothing, so that a stray
// key never gives an answer (Yes, No, Abort ...) a game acts on.
constexpr int NoEscape = -1;
int escapeResult(const std::vector<ButtonSpec>& buttons) {
  for (const auto& button : buttons)
    if (button.result == IdCancel) return IdCancel;
  return buttons.size() == 1 && buttons[0].result == IdOk ? IdOk : NoEscape;
}

DialogIcon iconOf(uint32_t style) {
  switch (style & MbIconMask) {
    case MbIconError: return DialogIcon::Stop;
    case MbIconQuestion: return DialogIcon::Question;
    case MbIconWarning: return DialogIcon::Warning;
    case MbIconInformation: return DialogIcon::Information;
    default: return DialogIcon::None;
  }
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

// What a way of showing a box gives when it could not show it.
constexpr int NotShown = -1;

// A box nobody can see or answer: its caption and text go to standard
// error, and its default button is the answer.
int answerUnseen(std::string_view caption, std::string_view text, uint32_t style) {
  detail::writeBoxText(caption, text);
  return messageBoxDefaultButton(style);
}

// The box as the system layer's own dialog window: the caption, the icon,
// the text with its line breaks, the style's buttons with its default and
// escape buttons, above the other windows when the style says so. NotShown when
// the window could not be made; a window closed without a button (the
// program is ending under it) gives the default button.
int showOwnWindow(void* owner, std::string_view text, std::string_view caption, uint32_t style) {
  const std::vector<ButtonSpec> buttons = buttonsFor(style);
  DialogSpec spec;
  spec.caption = std::string(caption);
  spec.lines = {std::string(text)};
  const int escape = escapeResult(buttons);
  for (size_t i = 0; i < buttons.size(); ++i) {
    spec.buttons.emplace_back(cp932(buttons[i].windowLabel));
    if (buttons[i].result == escape) spec.escapeButton = static_cast<int>(i);
  }
  spec.defaultButton = defaultIndex(style, buttons.size());
  spec.icon = iconOf(style);
  spec.topmost = (style & MbTopmost) != 0;
  DialogOutcome outcome;
  if (g_ownWindowsRefused.load() || !detail::dialogShowOnScreen(owner, spec, &outcome)) return NotShown;
  if (outcome.button < 0) {
    debugOutput("message box: closed without an answer; its default button is taken\n");
    return messageBoxDefaultButton(style);
  }
  return buttons[size_t(outcome.button)].result;
}

// Ends the child processes of a thread of this process (SIGTERM).
void endChildrenOf(pid_t thread) {
  std::ifstream children("/proc/self/task/" + std::to_string(thread) + "/children");
  long child = 0;
  while (children >> child)
    if (child > 0) ::kill(static_cast<pid_t>(child), SIGTERM);
}

// SDL's own box; NotShown when SDL cannot show it. Its close button cannot
// be refused: on a box without an escape answer the box comes again.
//
// On X11 SDL shows it from a child process that it forks and then waits for
// without a limit. A termination request ends that child (a child forked so
// dies by the signal, sys/process.h), SDL has no answer, and the box counts
// as not shown: the program is ending.
int showSdlBox(std::string_view text, std::string_view caption, uint32_t style) {
  const std::string textUtf8 = toUtf8(text);
  const std::string captionUtf8 = toUtf8(caption);
  std::vector<ButtonSpec> buttons = buttonsFor(style);
  size_t defaultButton = defaultIndex(style, buttons.size());
  std::vector<SDL_MessageBoxButtonData> sdlButtons;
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
  const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
  std::atomic<bool> answered{false};
  std::thread watchdog;
  try {
    watchdog = std::thread([&answered, self] {
      for (; !answered.load(); std::this_thread::sleep_for(std::chrono::milliseconds(5)))
        if (terminationRequested()) endChildrenOf(self);
    });
  } catch (const std::system_error&) {
    // Without the watchdog the box waits for its answer.
  }
  int result = NotShown;
  while (!terminationRequested()) {
    int chosen = -1;
    if (SDL_ShowMessageBox(&data, &chosen) != 0) {
      if (!terminationRequested())
        debugOutput("message box: SDL cannot show it either (" + std::string(SDL_GetError()) + ")\n");
      break;
    }
    if (chosen >= 0 || escape != NoEscape) {
      result = chosen >= 0 ? chosen : escape;
      break;
    }
  }
  answered.store(true);
  if (watchdog.joinable()) watchdog.join();
  return result;
}

// On the UI thread: show runs on a helper thread while this thread keeps
// running the calls sent to it, so a thread that waits for the UI thread (a
// window change, another box) is not stuck behind a box that blocks.
int runServingSentCalls(const std::function<int()>& show) {
  std::atomic<bool> done{false};
  int result = 0;
  std::thread helper;
  try {
    helper = std::thread([&] {
      result = show();
      done.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    return show();
  }
  while (!done.load(std::memory_order_acquire)) {
    serviceSentCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  helper.join();
  return result;
}

// Runs show where a box belongs: on the UI thread while it has windows (and
// so a message loop); asked for there, it runs while that thread goes on
// serving the calls sent to it. Without windows, here.
int runOnUiThread(const std::function<int()>& show) {
  const ThreadId ui = uiThreadId();
  if (ui != 0 && uiThreadHasWindows()) {
    if (ui == currentThreadId()) return runServingSentCalls(show);
    intptr_t sent = 0;
    if (sendCall(ui, [&] { return static_cast<intptr_t>(show()); }, &sent)) return static_cast<int>(sent);
  }
  return show();
}

// The box answered without a window: by the test responder, or headless
// (unless tests show boxes headless) written out with its default button.
// NotShown when a display is there to show it.
int answerWithoutWindow(std::string_view text, std::string_view caption, uint32_t style) {
  MessageBoxResponder responder;
  {
    std::lock_guard lock(g_responderMutex);
    responder = g_responder;
  }
  if (responder) return responder(toUtf8(caption), toUtf8(text), style);
  if (isHeadless() && !detail::dialogsShownWhenHeadless()) return answerUnseen(caption, text, style);
  return NotShown;
}

}  // namespace

namespace detail {
void refuseOwnBoxWindows(bool refuse) { g_ownWindowsRefused.store(refuse); }
}  // namespace detail

int messageBox(void* owner, std::string_view text, std::string_view caption, uint32_t style) {
  int result = runOnUiThread([&] { return answerWithoutWindow(text, caption, style); });
  if (result != NotShown) return result;
  result = showOwnWindow(owner, text, caption, style);
  if (result != NotShown) return result;
  // SDL's box asks the display too (for the pointer, the cursor, the focus).
  if (!isHeadless()) {
    debugOutput("message box: its own window cannot be made; SDL's box shows it\n");
    result = runOnUiThread([&] { return showSdlBox(text, caption, style); });
    if (result != NotShown) return result;
  }
  // Neither box could be shown: as headless.
  return answerUnseen(caption, text, style);
}

}  // namespace sys
