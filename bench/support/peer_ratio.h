// A main for benchmark programs that compare a subject with its peer in the
// same run: after the usual report it prints, for each (subject, peer) pair,
// how many times the peer's rate the subject reaches.
//
// A run's rate is its bytes, items or pixels per second where it counts them
// (Google Benchmark divides those by CPU time), else the inverse of its CPU
// time per iteration: every ratio is one of CPU times. With repetitions the
// ratio is that of the two medians, and the spread beside it is the lowest
// and highest ratio of one repetition of the subject to the same repetition of
// the peer (with --benchmark_enable_random_interleaving those ran close
// together). Aggregate-only output (--benchmark_report_aggregates_only or
// --benchmark_display_aggregates_only) shows the aggregates as usual; the
// ratios still come from every repetition.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// A subject's rate over its peer's.
struct Ratio {
  double median = 0;  // ratio of the median rates
  double low = 0;     // lowest ratio of one repetition's pair
  double high = 0;    // highest ratio of one repetition's pair
  int repetitions = 0;
};

class PeerRatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit PeerRatioReporter(bool aggregatesOnly = false) : aggregatesOnly_(aggregatesOnly) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      const bool repeated = run.run_type == Run::RT_Iteration && run.repetitions > 1;
      if (!aggregatesOnly_ || !repeated) shown.push_back(run);
      if (run.error_occurred || run.iterations == 0) continue;
      if (run.run_type == Run::RT_Iteration) {
        samples_[run.run_name.str()].emplace_back(run.repetition_index, RateOf(run));
        for (const auto& [counter, value] : run.counters)
          counters_[run.run_name.str() + "\n" + counter].emplace_back(run.repetition_index, value.value);
      } else if (run.aggregate_name == "median") {
        // Only the aggregates reach this reporter when the library itself
        // was told to show aggregates only (e.g. through the environment).
        medians_[run.run_name.str()] = RateOf(run);
      }
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  // The subject's rate over the peer's; nothing when either did not run.
  std::optional<Ratio> RatioOf(const std::string& subject, const std::string& peer) const {
    auto s = samples_.find(subject), p = samples_.find(peer);
    if (s != samples_.end() && p != samples_.end()) {
      const double peerMedian = Median(p->second);
      if (peerMedian <= 0) return std::nullopt;
      Ratio ratio;
      ratio.median = Median(s->second) / peerMedian;
      ratio.low = ratio.high = ratio.median;
      bool first = true;
      for (const auto& [index, rate] : s->second) {
        const double peerRate = SameRepetition(p->second, index);
        if (peerRate <= 0) continue;
        const double one = rate / peerRate;
        ratio.low = first ? one : std::min(ratio.low, one);
        ratio.high = first ? one : std::max(ratio.high, one);
        first = false;
        ++ratio.repetitions;
      }
      return ratio;
    }
    auto sm = medians_.find(subject), pm = medians_.find(peer);
    if (sm == medians_.end() || pm == medians_.end() || pm->second <= 0) return std::nullopt;
    const double median = sm->second / pm->second;
    return Ratio{median, median, median, 0};
  }

  // The median rate of one benchmark (per second of CPU time, or its rate
  // counter); 0 when it did not run.
  double MedianRate(const std::string& name) const {
    auto s = samples_.find(name);
    if (s != samples_.end()) return Median(s->second);
    auto m = medians_.find(name);
    return m == medians_.end() ? 0 : m->second;
  }

  // The values a benchmark's counter took, one per repetition, with the
  // repetition's index (to pair them with another benchmark's).
  std::vector<std::pair<int64_t, double>> CounterOf(const std::string& name, const std::string& counter) const {
    auto found = counters_.find(name + "\n" + counter);
    return found == counters_.end() ? std::vector<std::pair<int64_t, double>>{} : found->second;
  }

  void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    if (pairs.empty()) return;  // the program prints its own
    std::printf("\nratios (subject / peer, CPU time, higher is faster; median [lowest-highest of one repetition]):\n");
    for (const auto& [subject, peer] : pairs) {
      const std::optional<Ratio> ratio = RatioOf(subject, peer);
      if (!ratio) continue;
      std::printf("  %-44s %-36s %7.3f", subject.c_str(), peer.c_str(), ratio->median);
      if (ratio->repetitions > 1)
        std::printf("  [%.3f-%.3f] %d repetitions\n", ratio->low, ratio->high, ratio->repetitions);
      else
        std::printf("\n");
    }
    std::fflush(stdout);
  }

 private:
  using Samples = std::vector<std::pair<int64_t, double>>;  // (repetition, rate)

  static double RateOf(const Run& run) {
    for (const char* name : {"bytes_per_second", "items_per_second", "Mpixel/s"}) {
      auto counter = run.counters.find(name);
      if (counter != run.counters.end()) return counter->second.value;
    }
    const double seconds = run.cpu_accumulated_time / double(run.iterations);
    return seconds > 0 ? 1 / seconds : 0;
  }
  static double Median(const Samples& samples) {
    std::vector<double> rates;
    for (const auto& sample : samples) rates.push_back(sample.second);
    std::sort(rates.begin(), rates.end());
    const size_t n = rates.size();
    return n == 0 ? 0 : n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2;
  }
  static double SameRepetition(const Samples& samples, int64_t index) {
    for (const auto& sample : samples)
      if (sample.first == index) return sample.second;
    return 0;
  }

  bool aggregatesOnly_;
  std::map<std::string, Samples> samples_;
  std::map<std::string, double> medians_;
  std::map<std::string, Samples> counters_;  // by benchmark name, a line feed, and the counter's name
};

// Takes the aggregate-only switches out of the arguments (so every
// repetition reaches the reporter) and says whether one was on.
inline bool TakeAggregatesOnly(int& argc, char** argv) {
  bool on = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    bool matched = false;
    for (const char* flag : {"--benchmark_report_aggregates_only", "--benchmark_display_aggregates_only"}) {
      const size_t length = std::strlen(flag);
      if (std::strncmp(argument, flag, length) != 0) continue;
      const char* value = argument + length;
      if (*value == '\0') {
        on = true;
      } else if (*value == '=') {
        ++value;
        on = !(std::strcmp(value, "false") == 0 || std::strcmp(value, "0") == 0 || std::strcmp(value, "no") == 0 ||
               std::strcmp(value, "off") == 0);
      } else {
        continue;
      }
      matched = true;
    }
    if (!matched) argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  return on;
}

// Runs the registered benchmarks and prints the pairs' ratios. When report
// is given it is called with the reporter after the ratios (for a program's
// own summary lines).
template <typename Report>
int RunWithPeerRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs,
                      Report report) {
  const bool aggregatesOnly = TakeAggregatesOnly(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PeerRatioReporter reporter(aggregatesOnly);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(pairs);
  report(reporter);
  benchmark::Shutdown();
  return 0;
}

inline int RunWithPeerRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
  return RunWithPeerRatios(argc, argv, pairs, [](const PeerRatioReporter&) {});
}

}  // namespace bench
