#pragma once
// Median, p99 and maximum of a series of timings, for the benchmarks' tables.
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
