// Checking that a stretch of the data file is UTF-8, and counting its line feeds on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ks::detail {

/// What a check of one stretch found. The stretch must start outside a multi-byte sequence;
/// the data file is cut into stretches after line feeds, so that always holds.
struct Utf8Check {
    uint64_t line_feeds = 0;  // line feeds in the stretch
    bool bad = false;         // a byte at `bad_at` cannot stand where it stands
    size_t bad_at = 0;
    unsigned char bad_byte = 0;
    bool cut = false;  // the stretch ends inside a sequence
};

/// Checks `size` bytes at `data`. Line feeds are counted up to the first bad byte only.
Utf8Check check_utf8(const char* data, size_t size);

/// Throws the DataFileError that a check of the `size` bytes at `offset` in the data, after
/// `lines` line feeds, calls for: a bad byte, or, when the stretch ends the data (`at_end`), a
/// sequence cut short. Returns when the stretch is good.
void require_utf8(std::string_view source_name, const Utf8Check& check, uint64_t offset,
                  size_t size, uint64_t lines, bool at_end);

}  // namespace ks::detail
