// The failure of data that is not UTF-8, placed where an editor would show it.
#pragma once

#include <cstdint>
#include <string_view>

#include "io/utf8_check.hpp"

namespace ks::detail {

/// Throws the DataFileError that a check of `bytes` calls for, naming the line and the column
/// of the first byte at fault, its value, and the usual cause; a sequence cut short counts only
/// when `bytes` end the data (`at_end`). Returns when the check found nothing. `bytes` must start
/// a line; they stand at `offset` in the data, after `lines` line feeds. The column counts
/// characters (code points) from 1, as an editor does: a byte-order mark that starts the data is
/// not counted, a tab is one.
void require_utf8(std::string_view source_name, const Utf8Check& check, std::string_view bytes,
                  uint64_t offset, uint64_t lines, bool at_end);

}  // namespace ks::detail
