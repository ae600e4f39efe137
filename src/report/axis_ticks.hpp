// Axis ticks that a reader takes in at a glance: steps of 1, 2 or 5 times a power of ten.
#pragma once

#include <cstddef>
#include <vector>

namespace ks::report {

/// The smallest step of the form 1, 2 or 5 × 10^k that is at least `rough` (> 0); 1 for a
/// `rough` that is 0, negative or not finite.
double round_step(double rough);

struct Axis {
    double step = 1;
    /// The last tick, at or above the largest value: the length the axis is drawn to.
    double top = 1;
    /// 0, step, 2 × step ... top.
    std::vector<double> ticks;
};

/// An axis from 0 that holds `largest` with at most `most_ticks` steps (2 or more); an axis to
/// 1 when `largest` is 0 or less.
Axis round_axis(double largest, size_t most_ticks = 5);

}  // namespace ks::report
