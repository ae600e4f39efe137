// Numbers written for scripts: counts as integers, reals in the shortest form that reads back.
#pragma once

#include <cstdint>
#include <string>

namespace ks::usage {

/// Appends `v` in decimal digits.
void append_count(std::string& out, int64_t v);

/// Appends the shortest text that reads back to the same double: plain notation from 1e-6 up to
/// 1e21, exponent notation outside (the form JavaScript gives, which every JSON and CSV reader
/// takes); a whole value has no fraction ("3", not "3.0"). `v` must be finite: each format
/// decides what stands for a value that is not a number.
void append_real(std::string& out, double v);

}  // namespace ks::usage
