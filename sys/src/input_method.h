// The desktop's input method switched on for an edit field in its Japanese
// input mode (hiragana, typed in romaji), and back to what it was when the
// field closes, over the input-method framework's D-Bus interface: the one
// whose input context SDL made for the game's windows (SDL's own rule:
// fcitx when SDL_IM_MODULE says "fcitx" or XMODIFIERS names "@im=fcitx",
// else ibus).
// - ibus (its own bus, found as ibus and SDL find it): the global engine
//   becomes a Japanese one (the current one when it is Japanese, else the
//   installed Japanese engine of the highest rank; keyboard layouts are no
//   input methods), and its "InputMode.Hiragana" property is activated on the
//   focused input context, SDL's own while the game has the keyboard. Back:
//   the engine that was there, or, when the Japanese engine was already
//   there (whose mode the bus does not tell), its "InputMode.Direct".
// - fcitx5 (the session bus): its controller activates the input method of
//   the focused context when it is inactive, and deactivates it again.
// Where no framework answers, or ibus has no Japanese engine, the field
// takes what the keyboard gives, as before, and the log says so once in the
// process. No input method is ever started: the calls ask the bus not to.
//
// One thread at a time (the UI thread's edit field); each call waits for its
// answer for a few seconds at most.
#pragma once

#include <memory>
#include <string>

namespace sys::detail {

class InputMethodBus;

class InputMethodSwitch {
 public:
  InputMethodSwitch();
  // Puts back what was switched (restore).
  ~InputMethodSwitch();
  InputMethodSwitch(const InputMethodSwitch&) = delete;
  InputMethodSwitch& operator=(const InputMethodSwitch&) = delete;

  // Switches Japanese input on for the focused input context, keeping what
  // was there; false (with the log's line, once) when it could not be done.
  // A second call while on does nothing.
  bool switchOn();
  // Puts back what switchOn changed, once.
  void restore();
  bool isOn() const { return on_; }

 private:
  bool on_ = false;
  bool fcitx_ = false;
  std::unique_ptr<InputMethodBus> bus_;
  // ibus: the global engine found, and whether switchOn replaced it.
  std::string previousEngine_;
  bool engineChanged_ = false;
  // fcitx5: whether switchOn activated the input method.
  bool activated_ = false;
};

// Tests: the next failure is logged again, as the first in the process is.
void inputMethodLogAgain();

}  // namespace sys::detail
