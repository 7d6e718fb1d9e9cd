/*
 * Points the engine's debug-output sink and message-box responder at heap state owned by a capture
 * object, so a test can read or wait on the captured text and inspect every box that was answered.
 * Each hook lambda holds a raw pointer to that state, so the destructors unhook before deleting
 * it. InitSdlVideo and Occurrences are free helpers.
 */
#include "support/capture.h"

#include <SDL.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "sys/debug_output.h"
#include "sys/message_box.h"

namespace testing_support {

struct DebugOutputCapture::State {
  mutable std::mutex mutex;
  std::condition_variable grew;
  std::string text;
};

DebugOutputCapture::DebugOutputCapture() : state_(new State) {
  State* state = state_;
  sys::setDebugOutputSink([state](std::string_view text) {
    {
      std::lock_guard lock(state->mutex);
      state->text.append(text);
    }
    state->grew.notify_all();
  });
}

DebugOutputCapture::~DebugOutputCapture() {
  // Unhooking comes first, because a sink call arriving after the delete would write into freed
  // state.
  sys::setDebugOutputSink({});
  delete state_;
}

std::string DebugOutputCapture::text() const {
  std::lock_guard lock(state_->mutex);
  return state_->text;
}

void DebugOutputCapture::clear() {
  std::lock_guard lock(state_->mutex);
  state_->text.clear();
}

bool DebugOutputCapture::waitFor(const std::string& needle, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // The predicate is checked before the first wait, so text captured earlier returns true at once,
  // and spurious wakeups only recheck it.
  return state_->grew.wait_for(lock, limit, [&] { return state_->text.find(needle) != std::string::npos; });
}

struct MessageBoxAnswerer::State {
  mutable std::mutex mutex;
  std::vector<Box> boxes;
};

MessageBoxAnswerer::MessageBoxAnswerer(int result) : state_(new State) {
  State* state = state_;
  sys::setMessageBoxResponder([state, result](std::string_view caption, std::string_view text, uint32_t style) {
    std::lock_guard lock(state->mutex);
    state->boxes.push_back({std::string(caption), std::string(text), style});
    return result;
  });
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
  sys::setMessageBoxResponder({});
  delete state_;
}

std::vector<MessageBoxAnswerer::Box> MessageBoxAnswerer::boxes() const {
  std::lock_guard lock(state_->mutex);
  return state_->boxes;
}

bool InitSdlVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // The offscreen driver is set only when none is set, so a driver chosen in the environment wins.
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  // Each search resumes past the whole match, so matches never overlap: "aa" in "aaaa" counts 2,
  // not 3.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

}  // namespace testing_support
