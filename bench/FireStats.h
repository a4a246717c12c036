/*
 * Collects per-fire latencies in milliseconds plus a failure count, and formats them as one
 * Markdown table row: label, count, median, p95, p99 and failures.
 */
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// Median, p95 and p99 of a series of measurements (nearest rank).
struct FireStats {
  std::vector<double> values;
  int failures = 0;

  double percentile(double p) const {
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank is p% of the count rounded up. For example, p=95 over 20 values gives
    // 19.999999, truncated to rank 19, which is sorted[18]. The clamp turns p=0 into rank 1.
    std::size_t rank = std::size_t(p / 100.0 * double(sorted.size()) + 0.999999);
    rank = std::clamp<std::size_t>(rank, 1, sorted.size());
    return sorted[rank - 1];
  }
  double median() const { return percentile(50); }
  std::string row(const std::string& label) const {
    char line[256];
    std::snprintf(line, sizeof line, "| %s | %zu | %.2f | %.2f | %.2f | %d |", label.c_str(),
        values.size(), median(), percentile(95), percentile(99), failures);
    return line;
  }
};
