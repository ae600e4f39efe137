// The failure of data that is not UTF-8, placed in the whole data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/utf8_check.hpp"

namespace ks::detail {

/// Throws the DataFileError that a check of the `size` bytes at `offset` in the data, after
/// `lines` line feeds, calls for: a bad byte, or, when the stretch ends the data (`at_end`), a
/// sequence cut short. Returns when the stretch is good.
void require_utf8(std::string_view source_name, const Utf8Check& check, uint64_t offset,
                  size_t size, uint64_t lines, bool at_end);

}  // namespace ks::detail
