// Tick counts of durations, shared by the commands that count them.
#include "ticks.hpp"

#include <cmath>

namespace ks {

int64_t ticks_of(double seconds, int64_t tick) {
    if (!std::isfinite(seconds) || seconds == 0) return 0;
    const double whole = std::trunc(seconds);
    if (std::fabs(whole) < 9.0e18) {
        const auto n = static_cast<int64_t>(whole);
        return n / tick + (n % tick != 0 ? 1 : 0);
    }
    const double q = whole / static_cast<double>(tick);
    const double t = q == std::trunc(q) ? q : std::trunc(q) + 1;
    // Durations beyond any real recording saturate instead of overflowing.
    if (t >= 9.2e18) return INT64_MAX;
    if (t <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(t);
}

}  // namespace ks
