// The debugger-output sink: the engine's low-level diagnostics ("MemoryAllocFail...",
// list dumps) are written here. By default the text goes to standard error;
// tests install a sink to capture it.
#pragma once
#include <functional>
#include <string_view>

namespace sys {

using DebugOutputSink = std::function<void(std::string_view text)>;

// Writes text (the system's bytes; no newline is added). Standard error gets
// it converted to UTF-8, an installed sink gets the bytes as given. Safe from
// any thread.
void debugOutput(std::string_view text);
// Replaces the sink; an empty function restores standard error.
void setDebugOutputSink(DebugOutputSink sink);

}  // namespace sys
