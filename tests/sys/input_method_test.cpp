// The input method's switch for the edit box against a stand-in ibus and
// fcitx5 on a bus of the test's own (tests/support/input_method_stand_in.h):
// the calls that switch Japanese input on, and the ones that put back what
// was there, for each state the desktop may be in; and the one line in the
// log when nothing can be switched. (A real ibus with mozc runs only as a
// user other than root, and the tests run as root.)
#include "input_method.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/input_method_stand_in.h"
#include "support/process.h"
#include "sys/debug_output.h"

namespace {

using stand_in::IbusEngine;
using stand_in::InputMethodSetup;

const std::string Context = "/org/freedesktop/IBus/InputContext_7";

// A desktop's engines: keyboard layouts (the Japanese layout is no input
// method) and two Japanese input methods, mozc ranked above anthy.
const std::vector<IbusEngine> Engines = {
    {"xkb:us::eng", "en", 99}, {"xkb:jp::jpn", "ja", 99}, {"anthy", "ja", 50}, {"mozc-jp", "ja", 80}};

InputMethodSetup Ibus(const std::string& global, std::vector<IbusEngine> engines = Engines) {
  InputMethodSetup setup;
  setup.ibus = true;
  setup.engines = std::move(engines);
  setup.globalEngine = global;
  setup.focusedContext = Context;
  return setup;
}

InputMethodSetup Fcitx(int32_t state) {
  InputMethodSetup setup;
  setup.fcitx = true;
  setup.fcitxState = state;
  return setup;
}

// The environment a game started under this bus has: SDL's choice of
// framework and the framework's address.
struct Desktop {
  Desktop(const stand_in::InputMethodBus& bus, bool fcitx)
      : module_("SDL_IM_MODULE", fcitx ? "fcitx" : nullptr),
        modifiers_("XMODIFIERS", nullptr),
        ibus_("IBUS_ADDRESS", fcitx ? nullptr : bus.address().c_str()),
        session_("DBUS_SESSION_BUS_ADDRESS", fcitx ? bus.address().c_str() : nullptr) {}
  testing_support::ScopedEnvironment module_, modifiers_, ibus_, session_;
};

TEST(InputMethodSwitch, SwitchesJapaneseInputOnAndPutsBackWhatWasThere) {
  const std::string Hiragana = "PropertyActivate " + Context + " InputMode.Hiragana 1";
  const struct {
    const char* name;
    InputMethodSetup setup;
    std::vector<std::string> on;    // the calls of switchOn
    std::vector<std::string> back;  // and those restore adds
  } cases[] = {
      {"ibus on a keyboard layout", Ibus("xkb:us::eng"), {"SetGlobalEngine mozc-jp", Hiragana},
       {"SetGlobalEngine xkb:us::eng"}},
      {"ibus on the Japanese layout", Ibus("xkb:jp::jpn"), {"SetGlobalEngine mozc-jp", Hiragana},
       {"SetGlobalEngine xkb:jp::jpn"}},
      // Its mode is not told: it is left as the box's close leaves it.
      {"ibus on a Japanese engine", Ibus("anthy"), {Hiragana},
       {"PropertyActivate " + Context + " InputMode.Direct 1"}},
      {"ibus with no engine yet", Ibus(""), {"SetGlobalEngine mozc-jp", Hiragana}, {}},
      {"fcitx5 inactive", Fcitx(1), {"Activate"}, {"Deactivate"}},
      {"fcitx5 active", Fcitx(2), {}, {}},
  };
  testing_support::TempFolder folder("input_method");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stand_in::InputMethodBus bus(folder.path(), c.setup);
    ASSERT_TRUE(bus.ready()) << "the stand-in's bus did not start";
    Desktop desktop(bus, c.setup.fcitx);
    sys::detail::InputMethodSwitch inputMethod;
    EXPECT_TRUE(inputMethod.switchOn());
    EXPECT_TRUE(inputMethod.switchOn()) << "a second call changes nothing";
    EXPECT_EQ(bus.Calls(), c.on);
    inputMethod.restore();
    inputMethod.restore();
    std::vector<std::string> all = c.on;
    all.insert(all.end(), c.back.begin(), c.back.end());
    EXPECT_EQ(bus.Calls(), all);
    if (c.setup.ibus && !c.setup.globalEngine.empty()) {
      EXPECT_EQ(bus.GlobalEngine(), c.setup.globalEngine);
    }
    if (c.setup.fcitx) {
      EXPECT_EQ(bus.FcitxState(), c.setup.fcitxState);
    }
  }
}

// Nothing to switch: no ibus where its address says, then an ibus without a
// Japanese input method. Each switch says it failed; the log says so once
// in the process, and nothing was changed.
TEST(InputMethodSwitch, WhereNothingCanBeSwitchedTheLogSaysSoOnce) {
  sys::detail::inputMethodLogAgain();
  std::vector<std::string> lines;
  sys::setDebugOutputSink([&](std::string_view text) { lines.emplace_back(text); });
  testing_support::TempFolder folder("input_method");
  {
    stand_in::InputMethodBus bus(folder.path(), Ibus("xkb:us::eng"));
    Desktop desktop(bus, false);
    testing_support::ScopedEnvironment nobody("IBUS_ADDRESS", "unix:abstract=tev-test-im-nobody-listens");
    sys::detail::InputMethodSwitch inputMethod;
    EXPECT_FALSE(inputMethod.switchOn());
    inputMethod.restore();
  }
  {
    stand_in::InputMethodBus bus(folder.path(), Ibus("xkb:us::eng", {{"xkb:us::eng", "en", 99}}));
    ASSERT_TRUE(bus.ready());
    Desktop desktop(bus, false);
    sys::detail::InputMethodSwitch inputMethod;
    EXPECT_FALSE(inputMethod.switchOn());
    inputMethod.restore();
    EXPECT_EQ(bus.Calls(), std::vector<std::string>{});
  }
  sys::setDebugOutputSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("input method: no bus at unix:abstract=tev-test-im-nobody-listens"), std::string::npos)
      << lines[0];
}

}  // namespace
