// The game program's side of the engine interface. Every export listed in
// tev/exports.inc becomes a function of the same name here that looks up the
// engine's function by name on its first call (kept in one table of function
// pointers) and forwards to it. The engine library is opened once, by full
// path, before any export is called.
//
// An export with a variable argument list (TEV_EXPORT_VARIADIC) gets its slot
// in the table and its name, but no forwarder from the generic macro: C has no
// way to pass a "..." on. Each such export needs a forwarder written by hand
// beside the generated ones; the list has none today, so none is defined.
#include "shell/tev_binding.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TEV.h"
#include "sys/library.h"

namespace adv {
namespace {

enum ExportIndex : int {
#define TEV_EXPORT(result, name, parameters, arguments) Export_##name,
#define TEV_EXPORT_VARIADIC(result, name, parameters) Export_##name,
#include "tev/exports.inc"
#undef TEV_EXPORT
#undef TEV_EXPORT_VARIADIC
  ExportCount
};

const char* const ExportNames[] = {
#define TEV_EXPORT(result, name, parameters, arguments) #name,
#define TEV_EXPORT_VARIADIC(result, name, parameters) #name,
#include "tev/exports.inc"
#undef TEV_EXPORT
#undef TEV_EXPORT_VARIADIC
};

void* g_library = nullptr;                             // set once on the UI thread at start-up
std::atomic<void*> g_exportTable[ExportCount + 1] = {};  // filled on first use, from any thread

// The engine function for an export, looked up on first use. An export the
// library does not have is a broken installation: report it and end.
void* BindExport(int index) {
  void* function = g_exportTable[index].load(std::memory_order_acquire);
  if (function) return function;
  function = g_library ? dlsym(g_library, ExportNames[index]) : nullptr;
  if (!function) {
    std::fprintf(stderr, "lumaro: the engine library has no function %s\n", ExportNames[index]);
    std::_Exit(1);
  }
  g_exportTable[index].store(function, std::memory_order_release);
  return function;
}

// The whole text of a printf-style format and its arguments; empty when the
// format cannot be used.
std::string FormatWhole(const char* format, va_list arguments) {
  va_list measure;
  va_copy(measure, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace

bool TevBindingOpen(const std::string& programFolder) {
  if (g_library) return true;
  // By path, whatever the folder is named (sys/library.h).
  g_library = sys::openLibraryFile(programFolder + "/dll/libTEV.so", RTLD_LAZY | RTLD_LOCAL);
  return g_library != nullptr;
}

bool TevBindingIsOpen() { return g_library != nullptr; }

}  // namespace adv

extern "C" {

#define TEV_EXPORT(result, name, parameters, arguments)                                   \
  result name parameters {                                                                \
    using Function = result(*) parameters;                                                \
    return reinterpret_cast<Function>(adv::BindExport(adv::Export_##name)) arguments;     \
  }
#define TEV_EXPORT_VARIADIC(result, name, parameters)  // forwarded by hand (see the top of this file)
#include "tev/exports.inc"
#undef TEV_EXPORT
#undef TEV_EXPORT_VARIADIC

int32_t TevDebugPrintf(int32_t key, const char* label, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = adv::FormatWhole(format, arguments);
  va_end(arguments);
  using Function = int32_t (*)(int32_t, const char*, const char*, ...);
  return reinterpret_cast<Function>(adv::BindExport(adv::Export_TevDebugPrintf))(key, label, "%s", text.c_str());
}

int32_t TevErrorLogPrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = adv::FormatWhole(format, arguments);
  va_end(arguments);
  using Function = int32_t (*)(const char*, ...);
  return reinterpret_cast<Function>(adv::BindExport(adv::Export_TevErrorLogPrintf))("%s", text.c_str());
}

int32_t TevErrorLogPrintfBasic(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = adv::FormatWhole(format, arguments);
  va_end(arguments);
  using Function = int32_t (*)(const char*, ...);
  return reinterpret_cast<Function>(adv::BindExport(adv::Export_TevErrorLogPrintfBasic))("%s", text.c_str());
}

}  // extern "C"
