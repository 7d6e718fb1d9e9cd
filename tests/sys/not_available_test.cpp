// The mark of a call into something not built yet: one line per call site,
// however often and from however many threads the site runs.
#include "sys/not_available.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/capture.h"

namespace {

size_t Count(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

void FirstSite() { NOT_AVAILABLE_YET("FirstSite"); }
// A second site with the same name logs on its own.
void SecondSite() { NOT_AVAILABLE_YET("FirstSite"); }

TEST(NotAvailableTest, EachCallSiteLogsOnceAcrossThreads) {
  testing_support::DebugOutputCapture capture;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] {
      for (int n = 0; n < 1000; ++n) FirstSite();
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(capture.text(), "FirstSite: not available yet\n");
  SecondSite();
  SecondSite();
  EXPECT_EQ(Count(capture.text(), "FirstSite: not available yet\n"), 2u);
}

}  // namespace
