// Watches the program's log lines during one test: every line with its key,
// from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "script/script_log.h"

class LogLines {
 public:
  LogLines() {
    Clear();
    adv::AdvLogObserverSet(&Observe);
  }
  ~LogLines() { adv::AdvLogObserverSet(nullptr); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // Whether a line with that key and exact text was logged.
  bool Has(int32_t key, const std::string& text) const {
    std::lock_guard<std::mutex> guard(Lock());
    for (const Line& line : Lines())
      if (line.key == key && line.text == text) return true;
    return false;
  }
  // How many lines with that key begin with prefix.
  size_t CountStartingWith(int32_t key, const std::string& prefix) const {
    std::lock_guard<std::mutex> guard(Lock());
    size_t count = 0;
    for (const Line& line : Lines()) count += line.key == key && line.text.compare(0, prefix.size(), prefix) == 0;
    return count;
  }
  // Every line, one per row, as "key: text".
  std::string All() const {
    std::lock_guard<std::mutex> guard(Lock());
    std::string all;
    for (const Line& line : Lines()) all += std::to_string(line.key) + ": " + line.text + "\n";
    return all;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(Lock());
    Lines().clear();
  }

 private:
  struct Line {
    int32_t key;
    std::string text;
  };
  static std::vector<Line>& Lines() {
    static std::vector<Line> lines;
    return lines;
  }
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static void Observe(int32_t key, const char* line) {
    std::lock_guard<std::mutex> guard(Lock());
    Lines().push_back({key, line});
  }
};
