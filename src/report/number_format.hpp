// Numbers as a person reads them on the page: digits grouped by thousands, a fixed number of
// decimals. Locale-independent.
#pragma once

#include <cstdint>
#include <string>

namespace ks::report {

/// 12,345,678.
std::string grouped(int64_t value);
/// `value` rounded to `decimals` places (0 to 6), the whole part grouped: 1,234.57; "-" for a
/// value that is not finite.
std::string fixed(double value, int decimals);

}  // namespace ks::report
