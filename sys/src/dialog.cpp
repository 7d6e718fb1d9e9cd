// Modal dialogs (see dialog.h): the session that carries a dialog's fields,
// status and buttons, answered by a responder, shown on screen by the dialog
// window, cancelled headless.
#include "sys/dialog.h"

#include <atomic>
#include <mutex>

#include "dialog_window.h"
#include "sys/audio_device.h"
#include "sys/debug_output.h"
#include "sys/message_box.h"

namespace sys {
namespace {

// Guards only g_responder; dialogRun copies it and calls the copy after unlocking, so a responder
// may replace itself.
std::mutex g_lock;
DialogResponder g_responder;
// Counted even with no audio device open, so beeps are visible headless.
std::atomic<int> g_beeps{0};
std::atomic<bool> g_showWhenHeadless{false};

// The beep: a short tone, soft at both ends.
constexpr int32_t BeepFrequency = 880;
constexpr uint32_t BeepMs = 120;
constexpr int32_t BeepVolume = -1200;

class Session final : public DialogSession {
 public:
  // The spec is held by reference and must outlive the session; Changed runs here so status and OK
  // state hold before anything reads them.
  explicit Session(const DialogSpec& spec) : spec_(spec) {
    for (const DialogField& field : spec.fields) fields_.push_back(field.text.substr(0, field.limit));
    Changed();
  }
  const DialogSpec& spec() const override { return spec_; }
  std::string fieldText(size_t field) const override { return field < fields_.size() ? fields_[field] : ""; }
  void setFieldText(size_t field, const std::string& text) override {
    if (field >= fields_.size()) return;
    fields_[field] = text.substr(0, spec_.fields[field].limit);
    Changed();
  }
  std::string status() const override { return status_; }
  bool okEnabled() const override { return okEnabled_; }
  bool pressOk() override {
    if (closed_ || !okEnabled_) return false;
    // When onOk refuses, the session stays open and the dialog can be answered again.
    if (spec_.onOk && !spec_.onOk(fields_)) return false;
    closed_ = true;
    ok_ = true;
    return true;
  }
  void pressCancel() override { closed_ = true; }
  void pressButton(size_t button) override {
    if (closed_ || button >= spec_.buttons.size()) return;
    closed_ = true;
    button_ = static_cast<int>(button);
  }
  // An unanswered or cancelled session yields ok false and button -1.
  DialogOutcome Outcome() const { return {ok_, fields_, button_}; }

 private:
  // Each change first clears the status and enables OK, so onChange must set both anew every time.
  void Changed() {
    status_.clear();
    okEnabled_ = true;
    if (spec_.onChange) spec_.onChange(fields_, &status_, &okEnabled_);
  }

  const DialogSpec& spec_;
  std::vector<std::string> fields_;
  std::string status_;
  bool okEnabled_ = true;
  bool closed_ = false;
  bool ok_ = false;
  int button_ = -1;
};

}  // namespace

namespace detail {

bool dialogShowOnScreen(void* owner, const DialogSpec& spec, DialogOutcome* outcome) {
  Session session(spec);
  const bool shown = dialogRunOnScreen(owner, session);
  *outcome = session.Outcome();
  return shown;
}

bool dialogsShownWhenHeadless() { return g_showWhenHeadless.load(); }

}  // namespace detail

DialogOutcome dialogRun(void* owner, const DialogSpec& spec) {
  DialogResponder responder;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    responder = g_responder;
  }
  if (responder) {
    Session session(spec);
    responder(session);
    return session.Outcome();
  }
  // Order: a responder answers first, then the screen unless headless and not forced, else the
  // dialog is cancelled.
  if (!isHeadless() || g_showWhenHeadless.load()) {
    DialogOutcome outcome;
    detail::dialogShowOnScreen(owner, spec, &outcome);
    return outcome;
  }
  // Nobody can answer: the dialog is cancelled.
  debugOutput("dialog cancelled: no one can answer it\n");
  // A fresh session's outcome is a cancel carrying the initial field texts, cut to their limits.
  return Session(spec).Outcome();
}

void setDialogResponder(DialogResponder responder) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_responder = std::move(responder);
}

void dialogShowWhenHeadless(bool show) { g_showWhenHeadless.store(show); }

void beep() {
  g_beeps.fetch_add(1, std::memory_order_relaxed);
  if (audioDeviceIsOpen()) audioPlayTone(BeepFrequency, BeepMs, BeepVolume);
}
int beepCount() { return g_beeps.load(std::memory_order_relaxed); }

}  // namespace sys
