// Round axis ticks.
#include "report/axis_ticks.hpp"

#include <cmath>

namespace ks::report {

double round_step(double rough) {
    if (!(rough > 0) || !std::isfinite(rough)) return 1;
    double power = std::pow(10.0, std::floor(std::log10(rough)));
    // log10 rounds: the power may come out a tenth too large or too small at an exact power.
    if (power > rough) power /= 10;
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough * (1 - 1e-12)) return factor * power;
    return 10 * power;
}

Axis round_axis(double largest, size_t most_ticks) {
    Axis axis;
    if (most_ticks < 2) most_ticks = 2;
    if (!(largest > 0) || !std::isfinite(largest)) largest = 1;
    axis.step = round_step(largest / static_cast<double>(most_ticks));
    const double steps = std::ceil(largest / axis.step * (1 - 1e-12));
    axis.top = steps * axis.step;
    for (double i = 0; i <= steps; ++i)
        axis.ticks.push_back(i * axis.step);
    return axis;
}

}  // namespace ks::report
