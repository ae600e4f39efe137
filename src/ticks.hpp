// How a duration counts in ticks, the unit the server bills by.
#pragma once

#include <cstdint>

namespace ks {

/// The tick count of one duration in seconds: its whole seconds divided by the tick, rounded up;
/// 0 for a duration that is not finite. The whole seconds are divided as integers, so that the
/// rounding up is exact however large the duration; counts beyond 64 bits saturate.
int64_t ticks_of(double seconds, int64_t tick);

/// Adds tick counts, saturating at the ends of the 64-bit range.
inline void add_ticks(int64_t& total, int64_t n) {
    if (__builtin_add_overflow(total, n, &total)) total = n > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace ks
