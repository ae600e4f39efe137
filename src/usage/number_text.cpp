// Counts and reals written for scripts.
#include "usage/number_text.hpp"

#include <charconv>
#include <cmath>

namespace ks::usage {

void append_count(std::string& out, const int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_real(std::string& out, const double v) {
    // The fixed form is shortest-round-trip too; outside this range it would run to hundreds of
    // zeros, so the exponent form takes over where JavaScript switches.
    const double magnitude = std::fabs(v);
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v,
                                 plain ? std::chars_format::fixed : std::chars_format::scientific);
    out.append(buf, r.ptr);
}

}  // namespace ks::usage
