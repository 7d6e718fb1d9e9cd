// The input method switched on for an edit field (see input_method.h),
// through libdbus on a private connection of its own, closed again when the
// field lets the input method go.
#include "input_method.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string_view>

#include "sys/debug_output.h"

namespace sys::detail {
namespace {

// How long a call waits for its answer: an engine that ibus starts for the
// switch (its first use in the session) answers within this.
constexpr int CallTimeoutMs = 3000;

constexpr const char* IbusService = "org.freedesktop.IBus";
constexpr const char* IbusPath = "/org/freedesktop/IBus";
constexpr const char* IbusInterface = "org.freedesktop.IBus";
constexpr const char* IbusContextInterface = "org.freedesktop.IBus.InputContext";
// The Japanese engines' input modes (ibus-mozc, ibus-anthy and others name
// them alike), and the property state that selects one.
constexpr const char* IbusHiragana = "InputMode.Hiragana";
constexpr const char* IbusDirect = "InputMode.Direct";
constexpr uint32_t IbusPropertyChecked = 1;

constexpr const char* FcitxService = "org.fcitx.Fcitx5";
constexpr const char* FcitxPath = "/controller";
constexpr const char* FcitxInterface = "org.fcitx.Fcitx.Controller1";
// The controller's state: 1 inactive, 2 active (0: no input context).
constexpr int32_t FcitxInactive = 1;
constexpr int32_t FcitxActive = 2;

std::atomic<bool> g_logged{false};

void logOnce(const std::string& why) {
  if (g_logged.exchange(true)) return;
  debugOutput("input method: " + why + "; text goes in as the input method stands\n");
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The framework SDL made its input context with (its own rule).
bool sdlUsesFcitx() {
  const std::string module = environment("SDL_IM_MODULE");
  if (!module.empty()) return module == "fcitx";
  return environment("XMODIFIERS").find("@im=fcitx") != std::string::npos;
}

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

struct Error {
  Error() { dbus_error_init(&error); }
  ~Error() { dbus_error_free(&error); }
  std::string text() const { return error.message ? error.message : "no answer"; }
  DBusError error;
};

// ibus-daemon's address: IBUS_ADDRESS, else the line "IBUS_ADDRESS=..." of
// the file the daemon writes for the display (under the user's config
// folder, named by the machine id, the display's host and number). Empty
// with why set when there is none.
std::string ibusAddress(std::string* why) {
  std::string address = environment("IBUS_ADDRESS");
  if (!address.empty()) return address;
  std::string host = environment("DISPLAY"), number = "0";
  if (const size_t colon = host.find(':'); colon != std::string::npos) {
    number = host.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    host.resize(colon);
  }
  if (host.empty()) host = "unix";
  Error error;
  char* machine = dbus_try_get_local_machine_id(&error.error);
  if (!machine) {
    *why = "no machine id for ibus's address (" + error.text() + ")";
    return "";
  }
  std::string config = environment("XDG_CONFIG_HOME");
  if (config.empty()) config = environment("HOME") + "/.config";
  const std::string file = config + "/ibus/bus/" + machine + "-" + host + "-" + number;
  dbus_free(machine);
  std::ifstream in(file);
  constexpr std::string_view Key = "IBUS_ADDRESS=";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, Key.size(), Key) == 0) return line.substr(Key.size());
  *why = "ibus does not run (no address in " + file + ")";
  return "";
}

// The session bus's address, without starting one (libdbus would launch a
// bus for a display that has none).
std::string sessionAddress() {
  std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
  if (!address.empty()) return address;
  const std::string runtime = environment("XDG_RUNTIME_DIR");
  struct stat info {};
  if (!runtime.empty() && stat((runtime + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
    return "unix:path=" + runtime + "/bus";
  return "";
}

// What ibus tells of an engine.
struct Engine {
  std::string name;
  std::string language;
  uint32_t rank = 0;
  bool japanese() const { return language.compare(0, 2, "ja") == 0 && name.compare(0, 4, "xkb:") != 0; }
};

// An engine's description, a variant holding ibus's serialised record: its
// type name, attachments, then name, long name, description, language,
// licence, author, icon, layout and rank among others.
bool readEngine(DBusMessageIter* variant, Engine* engine) {
  if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_VARIANT) return false;
  DBusMessageIter record, field;
  dbus_message_iter_recurse(variant, &record);
  if (dbus_message_iter_get_arg_type(&record) != DBUS_TYPE_STRUCT) return false;
  dbus_message_iter_recurse(&record, &field);
  constexpr int NameField = 2, LanguageField = 5, RankField = 10;
  int index = 0;
  do {
    const int type = dbus_message_iter_get_arg_type(&field);
    if ((index == NameField || index == LanguageField) && type == DBUS_TYPE_STRING) {
      const char* text = nullptr;
      dbus_message_iter_get_basic(&field, &text);
      (index == NameField ? engine->name : engine->language) = text ? text : "";
    } else if (index == RankField && type == DBUS_TYPE_UINT32) {
      dbus_message_iter_get_basic(&field, &engine->rank);
    }
    ++index;
  } while (dbus_message_iter_next(&field));
  return !engine->name.empty();
}

}  // namespace

// A private connection to one bus, and calls on it.
class InputMethodBus {
 public:
  // Null with why set when the bus cannot be reached.
  static std::unique_ptr<InputMethodBus> open(const std::string& address, std::string* why) {
    Error error;
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error.error);
    if (connection && !dbus_bus_register(connection, &error.error)) {
      dbus_connection_close(connection);
      dbus_connection_unref(connection);
      connection = nullptr;
    }
    if (!connection) {
      *why = "no bus at " + address + " (" + error.text() + ")";
      return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return std::unique_ptr<InputMethodBus>(new InputMethodBus(connection));
  }
  ~InputMethodBus() {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
  }

  // The reply to the method, or null with why set; arguments appends the
  // call's arguments.
  Message call(const char* service, const char* path, const char* interface, const char* method, std::string* why,
               const std::function<void(DBusMessage*)>& arguments = {}) {
    Message message(dbus_message_new_method_call(service, path, interface, method));
    if (!message) {
      *why = "no memory for a call";
      return nullptr;
    }
    dbus_message_set_auto_start(message.get(), FALSE);  // never start an input method
    if (arguments) arguments(message.get());
    Error error;
    Message reply(dbus_connection_send_with_reply_and_block(connection_, message.get(), CallTimeoutMs, &error.error));
    if (!reply) *why = std::string(service) + " " + method + ": " + error.text();
    return reply;
  }

 private:
  explicit InputMethodBus(DBusConnection* connection) : connection_(connection) {}
  DBusConnection* connection_;
};

namespace {

// ibus's global engine; false when there is none (or no answer).
bool ibusGlobalEngine(InputMethodBus& bus, Engine* engine) {
  std::string ignored;
  Message reply = bus.call(IbusService, IbusPath, IbusInterface, "GetGlobalEngine", &ignored);
  DBusMessageIter iter;
  return reply && dbus_message_iter_init(reply.get(), &iter) && readEngine(&iter, engine);
}

// The installed Japanese engine of the highest rank; empty when there is
// none (why set).
std::string ibusJapaneseEngine(InputMethodBus& bus, std::string* why) {
  Message reply = bus.call(IbusService, IbusPath, IbusInterface, "ListEngines", why);
  DBusMessageIter iter, item;
  if (!reply || !dbus_message_iter_init(reply.get(), &iter) ||
      dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
    if (reply) *why = "ibus's engine list cannot be read";
    return "";
  }
  dbus_message_iter_recurse(&iter, &item);
  Engine best;
  bool found = false;
  for (; dbus_message_iter_get_arg_type(&item) != DBUS_TYPE_INVALID; dbus_message_iter_next(&item)) {
    Engine engine;
    if (readEngine(&item, &engine) && engine.japanese() && (!found || engine.rank > best.rank)) {
      best = engine;
      found = true;
    }
  }
  if (!found) *why = "ibus has no Japanese input method";
  return best.name;
}

bool ibusSetEngine(InputMethodBus& bus, const std::string& name, std::string* why) {
  const char* text = name.c_str();
  return bus.call(IbusService, IbusPath, IbusInterface, "SetGlobalEngine", why, [&](DBusMessage* message) {
    dbus_message_append_args(message, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  }) != nullptr;
}

// Activates an input-mode property on the focused input context.
bool ibusActivate(InputMethodBus& bus, const char* property, std::string* why) {
  Message reply = bus.call(IbusService, IbusPath, IbusInterface, "CurrentInputContext", why);
  const char* context = nullptr;
  Error error;
  if (!reply) return false;
  if (!dbus_message_get_args(reply.get(), &error.error, DBUS_TYPE_OBJECT_PATH, &context, DBUS_TYPE_INVALID)) {
    *why = "ibus's focused input context: " + error.text();
    return false;
  }
  const uint32_t state = IbusPropertyChecked;
  return bus.call(IbusService, context, IbusContextInterface, "PropertyActivate", why, [&](DBusMessage* message) {
    dbus_message_append_args(message, DBUS_TYPE_STRING, &property, DBUS_TYPE_UINT32, &state, DBUS_TYPE_INVALID);
  }) != nullptr;
}

int32_t fcitxState(InputMethodBus& bus, std::string* why) {
  Message reply = bus.call(FcitxService, FcitxPath, FcitxInterface, "State", why);
  dbus_int32_t state = 0;
  Error error;
  if (reply && !dbus_message_get_args(reply.get(), &error.error, DBUS_TYPE_INT32, &state, DBUS_TYPE_INVALID)) {
    *why = "fcitx5's state: " + error.text();
    return 0;
  }
  return state;
}

}  // namespace

void inputMethodLogAgain() { g_logged.store(false); }

InputMethodSwitch::InputMethodSwitch() : fcitx_(sdlUsesFcitx()) {}

InputMethodSwitch::~InputMethodSwitch() { restore(); }

bool InputMethodSwitch::switchOn() {
  if (on_) return true;
  std::string why;
  const std::string address = fcitx_ ? sessionAddress() : ibusAddress(&why);
  if (address.empty()) {
    logOnce(fcitx_ ? "fcitx5 cannot be reached (no session bus)" : why);
    return false;
  }
  bus_ = InputMethodBus::open(address, &why);
  if (!bus_) {
    logOnce(why);
    return false;
  }
  bool done = false;
  if (fcitx_) {
    const int32_t state = fcitxState(*bus_, &why);
    if (state == FcitxInactive) {
      activated_ = bus_->call(FcitxService, FcitxPath, FcitxInterface, "Activate", &why) != nullptr;
      done = activated_;
    } else if (state == FcitxActive) {
      done = true;
    } else if (why.empty()) {
      why = "fcitx5 has no focused input context";
    }
    on_ = done;
  } else {
    Engine current;
    const bool hasCurrent = ibusGlobalEngine(*bus_, &current);
    const std::string target = hasCurrent && current.japanese() ? current.name : ibusJapaneseEngine(*bus_, &why);
    if (!target.empty() && target != current.name) {
      engineChanged_ = ibusSetEngine(*bus_, target, &why);
      previousEngine_ = current.name;
    }
    on_ = engineChanged_ || target == current.name;
    done = on_ && ibusActivate(*bus_, IbusHiragana, &why);
  }
  if (!done) logOnce(why);
  if (!on_) bus_.reset();
  return done;
}

void InputMethodSwitch::restore() {
  if (!on_) return;
  on_ = false;
  std::string why;
  bool done = true;
  if (fcitx_) {
    if (activated_) done = bus_->call(FcitxService, FcitxPath, FcitxInterface, "Deactivate", &why) != nullptr;
  } else if (engineChanged_) {
    if (!previousEngine_.empty()) done = ibusSetEngine(*bus_, previousEngine_, &why);
  } else {
    done = ibusActivate(*bus_, IbusDirect, &why);
  }
  if (!done) logOnce(why);
  activated_ = engineChanged_ = false;
  previousEngine_.clear();
  bus_.reset();
}

}  // namespace sys::detail
