// Modal dialogs: a caption, lines of text, text fields, an optional drop-down
// list of choices for the first field, and OK and cancel buttons; or, in the
// form every message box on a display takes, lines of text and a row of
// buttons. The caller waits until the dialog closes. Texts are the
// system's bytes (code page 932).
//
// Policy, as for message boxes: a responder installed by a test answers every
// dialog; headless (no display can show a window) a dialog is cancelled at
// once, so no run ever waits for a player who is not there; otherwise the
// dialog is a window of its own (see dialog_window.h in the sources), owned
// by the window given or else by the main window (sys/window.h).
//
// Any thread; the dialog itself belongs to the UI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sys {

struct DialogField {
  std::string label;
  std::string text;        // the initial text
  bool multiline = false;  // a line break can be typed
  size_t limit = 1023;     // bytes the field holds
};

// The small picture a message-box form shows left of its text.
enum class DialogIcon { None, Stop, Question, Warning, Information };

struct DialogSpec {
  std::string caption;
  std::vector<std::string> lines;    // static texts above the fields
  std::vector<DialogField> fields;
  std::vector<std::string> choices;  // a drop-down list for field 0 (empty: none)
  std::string okLabel = "OK";
  std::string cancelLabel = "Cancel";
  // After every change of a field: the status line and whether OK may be
  // pressed. Without it the status is empty and OK always enabled.
  std::function<void(const std::vector<std::string>& fields, std::string* status, bool* okEnabled)> onChange;
  // When OK is pressed: true closes the dialog, false keeps it open (the
  // callback shows its own message).
  std::function<bool(const std::vector<std::string>& fields)> onOk;
  // The message-box form: these buttons in place of OK and cancel (the
  // fields are then left out). Each closes the dialog with its index in
  // DialogOutcome::button. The focus starts on defaultButton; Escape and the
  // close button press escapeButton, and do nothing when it is -1.
  std::vector<std::string> buttons;
  size_t defaultButton = 0;
  int escapeButton = -1;
  DialogIcon icon = DialogIcon::None;
  bool topmost = true;  // kept above the other windows
};

struct DialogOutcome {
  bool ok = false;                  // closed with OK
  std::vector<std::string> fields;  // the fields' texts when it closed
  int button = -1;                  // the message-box button that closed it; -1: none
};

// The dialog as a responder sees it: what a player would see and do.
class DialogSession {
 public:
  virtual ~DialogSession() = default;
  virtual const DialogSpec& spec() const = 0;
  virtual std::string fieldText(size_t field) const = 0;
  // Replaces a field's text as typing would (cut at its limit) and runs onChange.
  virtual void setFieldText(size_t field, const std::string& text) = 0;
  virtual std::string status() const = 0;
  virtual bool okEnabled() const = 0;
  // Presses OK: false when it is disabled or onOk keeps the dialog open.
  virtual bool pressOk() = 0;
  virtual void pressCancel() = 0;
  // Presses a button of the message-box form, which closes the dialog.
  virtual void pressButton(size_t button) = 0;
};

// Shows a dialog and waits until it closes. owner may be null.
DialogOutcome dialogRun(void* owner, const DialogSpec& spec);

// Test responder: called in place of showing the dialog; a dialog it leaves
// open without pressing a button is cancelled. An empty function removes it.
using DialogResponder = std::function<void(DialogSession& session)>;
void setDialogResponder(DialogResponder responder);

// Tests: shows dialogs on screen even headless (the offscreen driver draws
// them nowhere), so that synthetic SDL events can drive them; message boxes
// too, in the system layer's own window as on a display.
void dialogShowWhenHeadless(bool show);

// A short tone in place of the system's default beep, mixed by the audio
// device while one is open (nothing otherwise). Tests count them.
void beep();
int beepCount();

}  // namespace sys
