/*
 * Reduces timing series to medians and prints their ratio against a goal.
 */
#include "Measure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace support {

double median(std::vector<double> v)
{
    // Without this, n / 2 - 1 below would wrap around for n = 0.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // An even count averages the middle pair: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives (2 + 3) / 2
    // = 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void reportRatio(
    const char *what, const std::vector<double> &ours, const std::vector<double> &base, double goal)
{
    const double a = median(ours);
    const double b = median(base);
    std::printf("%-44s zamvero %9.1f ms   baseline %9.1f ms   ratio %.2f (goal <= %.1f) %s\n", what,
        a, b, a / b, goal, a / b <= goal ? "met" : "NOT MET");
}

} // namespace support
