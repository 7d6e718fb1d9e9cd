// Test helpers: capture the debugger output, answer message boxes, and bring
// up SDL video on the offscreen driver.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// How many times needle stands in text, without overlaps (a log line that
// is to be said once).
size_t Occurrences(const std::string& text, const std::string& needle);

// Captures everything written to the debugger output while alive.
class DebugOutputCapture {
 public:
  DebugOutputCapture();
  ~DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
  std::string text() const;
  void clear();
  // Waits until the captured text contains needle; false when limit passes
  // first. Any thread may wait while others write.
  bool waitFor(const std::string& needle, std::chrono::milliseconds limit) const;

 private:
  struct State;
  State* state_;
};

// Answers every message box with the given result while alive and records
// each box (UTF-8 caption and text, style).
class MessageBoxAnswerer {
 public:
  struct Box {
    std::string caption;
    std::string text;
    uint32_t style;
  };
  explicit MessageBoxAnswerer(int result);
  ~MessageBoxAnswerer();
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;
  std::vector<Box> boxes() const;

 private:
  struct State;
  State* state_;
};

// Initialises SDL video (offscreen driver unless one is set); false on failure.
bool InitSdlVideo();

}  // namespace testing_support
