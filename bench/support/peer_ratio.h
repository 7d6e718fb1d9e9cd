// A main for benchmark programs that compare a subject with its peer in the
// same run: after the usual report it prints, for each (subject, peer) pair,
// how many times the peer's rate the subject reaches. The rate is the
// benchmark's bytes or items per second, else the inverse of its time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class PeerRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      double rate = 0;
      for (const char* name : {"bytes_per_second", "items_per_second", "Mpixel/s"}) {
        auto counter = run.counters.find(name);
        if (counter != run.counters.end()) rate = counter->second.value;
      }
      if (rate == 0 && run.GetAdjustedRealTime() > 0) rate = 1.0 / run.GetAdjustedRealTime();
      rates_[run.benchmark_name()] = rate;
    }
  }
  // The rate measured for a benchmark, 0 when it did not run.
  double RateOf(const std::string& name) const {
    auto found = rates_.find(name);
    return found == rates_.end() ? 0 : found->second;
  }
  void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    std::printf("\nratios (subject / peer, higher is faster):\n");
    for (const auto& [subject, peer] : pairs) {
      auto s = rates_.find(subject), p = rates_.find(peer);
      if (s == rates_.end() || p == rates_.end() || p->second == 0) continue;
      std::printf("  %-44s %-36s %6.2f\n", subject.c_str(), peer.c_str(), s->second / p->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

inline int RunWithPeerRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(pairs);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
