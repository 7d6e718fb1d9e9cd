// Modal dialogs (see dialog.h): the session that carries a dialog's fields,
// status and buttons, answered by a responder, cancelled headless.
#include "sys/dialog.h"

#include <atomic>
#include <mutex>

#include "sys/debug_output.h"
#include "sys/message_box.h"
#include "sys/not_available.h"

namespace sys {
namespace {

std::mutex g_lock;
DialogResponder g_responder;
std::atomic<int> g_beeps{0};

class Session final : public DialogSession {
 public:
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
    if (spec_.onOk && !spec_.onOk(fields_)) return false;
    closed_ = true;
    ok_ = true;
    return true;
  }
  void pressCancel() override { closed_ = true; }
  DialogOutcome Outcome() const { return {ok_, fields_}; }

 private:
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
};

}  // namespace

DialogOutcome dialogRun(void*, const DialogSpec& spec) {
  Session session(spec);
  DialogResponder responder;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    responder = g_responder;
  }
  if (responder) {
    responder(session);
    return session.Outcome();
  }
  if (!isHeadless()) NOT_AVAILABLE_YET("dialogRun on a display");
  // Nobody can answer: the dialog is cancelled.
  debugOutput("dialog cancelled: no one can answer it\n");
  return session.Outcome();
}

void setDialogResponder(DialogResponder responder) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_responder = std::move(responder);
}

void beep() {
  g_beeps.fetch_add(1, std::memory_order_relaxed);
  if (!isHeadless()) NOT_AVAILABLE_YET("beep tone");
}
int beepCount() { return g_beeps.load(std::memory_order_relaxed); }

}  // namespace sys
