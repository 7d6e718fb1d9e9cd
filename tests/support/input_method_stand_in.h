// A stand-in input method for the tests, on a D-Bus of the test's own (a
// dbus-daemon it starts, on an abstract socket of its own): it answers as
// ibus-daemon does (org.freedesktop.IBus: input contexts made, focused and
// given keys, the global engine read and set, the engine list, the focused
// context, a context's property activated) and as fcitx5's controller does
// (its state, activate, deactivate), and records the calls that change the
// input method. A client such as SDL that makes an input context here gets
// one, is told that no key was handled, and its context is the focused one
// while it says so. Every other call gets an empty answer.
//
// The service runs on a thread of its own; the records are read from any
// thread.
#pragma once

#include <dbus/dbus.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace stand_in {

struct IbusEngine {
  std::string name;
  std::string language;
  uint32_t rank = 0;
};

struct InputMethodSetup {
  bool ibus = false;
  std::vector<IbusEngine> engines;
  std::string globalEngine;  // empty: none yet
  // A focused input context from the start, as a client's that has the
  // keyboard (empty: only clients' FocusIn make one).
  std::string focusedContext;
  bool fcitx = false;
  int32_t fcitxState = 1;  // 1 inactive, 2 active
};

class InputMethodBus {
 public:
  InputMethodBus(const std::filesystem::path& logFolder, InputMethodSetup setup) : setup_(std::move(setup)) {
    static std::atomic<int> serial{0};
    address_ = "unix:abstract=tev-test-im-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    testing_support::ProgramRun run;
    run.program = "/usr/bin/dbus-daemon";
    run.arguments = {"--session", "--nofork", "--address=" + address_};
    daemon_ = testing_support::StartProgram(run, logFolder / "dbus-daemon.log");
    if (daemon_ <= 0) return;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !connection_ && std::chrono::steady_clock::now() < until;) {
      DBusError error;
      dbus_error_init(&error);
      connection_ = dbus_connection_open_private(address_.c_str(), &error);
      if (connection_ && !dbus_bus_register(connection_, &error)) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        connection_ = nullptr;
      }
      dbus_error_free(&error);
      if (!connection_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!connection_) return;
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    if ((setup_.ibus && !Own("org.freedesktop.IBus")) || (setup_.fcitx && !Own("org.fcitx.Fcitx5"))) return;
    serving_ = std::thread([this] { Serve(); });
    ready_ = true;
  }
  ~InputMethodBus() {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
    if (connection_) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      testing_support::WaitProgram(daemon_, std::chrono::seconds(10));
    }
  }

  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }

  // The calls that changed the input method, in order: "SetGlobalEngine
  // <name>", "PropertyActivate <context> <property> <state>", "Activate",
  // "Deactivate".
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Waits until count calls are recorded; the calls then.
  std::vector<std::string> WaitForCalls(size_t count, std::chrono::seconds patience) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, patience, [&] { return calls_.size() >= count; });
    return calls_;
  }
  // The input contexts clients made, in order.
  std::vector<std::string> Contexts() {
    std::lock_guard lock(mutex_);
    return contexts_;
  }
  std::string FocusedContext() {
    std::lock_guard lock(mutex_);
    return setup_.focusedContext;
  }
  std::string GlobalEngine() {
    std::lock_guard lock(mutex_);
    return setup_.globalEngine;
  }
  int32_t FcitxState() {
    std::lock_guard lock(mutex_);
    return setup_.fcitxState;
  }

 private:
  bool Own(const char* name) {
    DBusError error;
    dbus_error_init(&error);
    const int result = dbus_bus_request_name(connection_, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    dbus_error_free(&error);
    return result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
  }

  void Serve() {
    while (!stop_) {
      dbus_connection_read_write(connection_, 20);
      while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
        if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) Answer(message);
        dbus_message_unref(message);
      }
    }
  }

  void Record(std::string call) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    }
    changed_.notify_all();
  }

  static void AppendEngine(DBusMessageIter* into, const IbusEngine& engine) {
    DBusMessageIter variant, record, attachments;
    dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, "(sa{sv}ssssssssus)", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_STRUCT, nullptr, &record);
    const char* type = "IBusEngineDesc";
    dbus_message_iter_append_basic(&record, DBUS_TYPE_STRING, &type);
    dbus_message_iter_open_container(&record, DBUS_TYPE_ARRAY, "{sv}", &attachments);
    dbus_message_iter_close_container(&record, &attachments);
    // name, long name, description, language, licence, author, icon, layout
    const std::string fields[] = {engine.name, engine.name, "", engine.language, "", "", "", "default"};
    for (const std::string& field : fields) {
      const char* text = field.c_str();
      dbus_message_iter_append_basic(&record, DBUS_TYPE_STRING, &text);
    }
    dbus_message_iter_append_basic(&record, DBUS_TYPE_UINT32, &engine.rank);
    const char* hotkeys = "";  // and more fields ibus adds, unread
    dbus_message_iter_append_basic(&record, DBUS_TYPE_STRING, &hotkeys);
    dbus_message_iter_close_container(&variant, &record);
    dbus_message_iter_close_container(into, &variant);
  }

  // The answer to one call (the service thread).
  void Answer(DBusMessage* call) {
    const std::string member = dbus_message_get_member(call) ? dbus_message_get_member(call) : "";
    const std::string path = dbus_message_get_path(call) ? dbus_message_get_path(call) : "";
    DBusMessage* reply = dbus_message_new_method_return(call);
    DBusMessageIter out;
    dbus_message_iter_init_append(reply, &out);
    const char* text = nullptr;
    uint32_t number = 0;
    std::unique_lock lock(mutex_);
    if (member == "CreateInputContext") {
      const std::string context = "/org/freedesktop/IBus/InputContext_" + std::to_string(contexts_.size() + 1);
      contexts_.push_back(context);
      const char* made = context.c_str();
      dbus_message_iter_append_basic(&out, DBUS_TYPE_OBJECT_PATH, &made);
    } else if (member == "FocusIn") {
      setup_.focusedContext = path;
    } else if (member == "FocusOut") {
      if (setup_.focusedContext == path) setup_.focusedContext.clear();
    } else if (member == "ProcessKeyEvent") {
      dbus_bool_t handled = FALSE;
      dbus_message_iter_append_basic(&out, DBUS_TYPE_BOOLEAN, &handled);
    } else if (member == "CurrentInputContext") {
      if (setup_.focusedContext.empty()) {
        dbus_message_unref(reply);
        reply = dbus_message_new_error(call, DBUS_ERROR_FAILED, "No focused input context");
      } else {
        const char* focused = setup_.focusedContext.c_str();
        dbus_message_iter_append_basic(&out, DBUS_TYPE_OBJECT_PATH, &focused);
      }
    } else if (member == "GetGlobalEngine") {
      const auto found = std::find_if(setup_.engines.begin(), setup_.engines.end(),
                                      [&](const IbusEngine& engine) { return engine.name == setup_.globalEngine; });
      if (found == setup_.engines.end()) {
        dbus_message_unref(reply);
        reply = dbus_message_new_error(call, DBUS_ERROR_FAILED, "No global engine");
      } else {
        AppendEngine(&out, *found);
      }
    } else if (member == "ListEngines") {
      DBusMessageIter list;
      dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "v", &list);
      for (const IbusEngine& engine : setup_.engines) AppendEngine(&list, engine);
      dbus_message_iter_close_container(&out, &list);
    } else if (member == "SetGlobalEngine" &&
               dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
      setup_.globalEngine = text;
      lock.unlock();
      Record("SetGlobalEngine " + std::string(text));
    } else if (member == "PropertyActivate" &&
               dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_UINT32, &number,
                                     DBUS_TYPE_INVALID)) {
      lock.unlock();
      Record("PropertyActivate " + path + " " + text + " " + std::to_string(number));
    } else if (member == "State") {
      const dbus_int32_t state = setup_.fcitxState;
      dbus_message_iter_append_basic(&out, DBUS_TYPE_INT32, &state);
    } else if (member == "Activate" || member == "Deactivate") {
      setup_.fcitxState = member == "Activate" ? 2 : 1;
      lock.unlock();
      Record(member);
    }
    if (lock.owns_lock()) lock.unlock();
    if (!dbus_message_get_no_reply(call)) dbus_connection_send(connection_, reply, nullptr);
    dbus_message_unref(reply);
  }

  InputMethodSetup setup_;  // guarded by mutex_ once the service runs
  std::string address_;
  pid_t daemon_ = -1;
  DBusConnection* connection_ = nullptr;  // the service thread's once it runs
  std::thread serving_;
  std::atomic<bool> stop_{false};
  bool ready_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;     // guarded by mutex_
  std::vector<std::string> contexts_;  // guarded by mutex_
};

}  // namespace stand_in
