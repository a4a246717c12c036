#pragma once
// Median, p99 and maximum of a series of timings, for the benchmarks' tables.
#include <QElapsedTimer>
#include <algorithm>
#include <vector>

struct SampleStats {
  double median, p99, max;
};

inline SampleStats statsOf(std::vector<double> samples) {
  if (samples.empty()) return { 0, 0, 0 };
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<size_t>(q * samples.size()))];
  };
  return { at(0.5), at(0.99), samples.back() };
}

// Milliseconds each of `runs` calls of `work` took.
template <class Work> std::vector<double> timedRuns(int runs, Work work) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    work();
    times.push_back(timer.nsecsElapsed() / 1e6);
  }
  return times;
}
