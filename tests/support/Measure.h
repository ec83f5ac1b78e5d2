#pragma once

// Figures for benchmarks and for tests that measure: medians, a monotonic
// clock in seconds, and the one line each benchmark prints per comparison.

#include <vector>

namespace support {

// The median of v; 0 for none.
double median(std::vector<double> v);

// Seconds on the monotonic clock, for differences only.
double nowSeconds();

// Prints "what  zamvero X ms  baseline Y ms  ratio R (goal <= G) met|NOT MET"
// for the medians of two series of milliseconds.
void reportRatio(const char *what, const std::vector<double> &ours, const std::vector<double> &base,
    double goal);

} // namespace support
