// Debugger-output sink: standard error unless a test captured it.
#include "sys/debug_output.h"

#include <cstdio>
#include <mutex>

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
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void setDebugOutputSink(DebugOutputSink sink) {
  std::lock_guard lock(g_sinkMutex);
  g_sink = std::move(sink);
}

}  // namespace sys
