// Debugger-output sink: standard error (converted to UTF-8) unless a test
// captured it (a capture sees the system's bytes as written).
#include "sys/debug_output.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "sys/text_codec.h"

namespace sys {
namespace {
std::mutex g_sinkMutex;
DebugOutputSink g_sink;  // guarded by g_sinkMutex
}  // namespace

void debugOutput(std::string_view text) {
  std::lock_guard lock(g_sinkMutex);
  if (g_sink) {
    g_sink(text);
    return;
  }
  // The text is the system's bytes; the terminal reads UTF-8.
  std::string utf8 = toUtf8(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  std::fflush(stderr);
}

void setDebugOutputSink(DebugOutputSink sink) {
  std::lock_guard lock(g_sinkMutex);
  g_sink = std::move(sink);
}

}  // namespace sys
