// Checking that bytes read from a file are UTF-8, and counting their line feeds on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ks {

/// What a check of one stretch of bytes found. The stretch must start outside a multi-byte
/// sequence (a cut after a line feed always is).
struct Utf8Check {
    uint64_t line_feeds = 0;  // line feeds in the stretch
    bool bad = false;         // a byte at `bad_at` cannot stand where it stands
    size_t bad_at = 0;
    unsigned char bad_byte = 0;
    bool cut = false;  // the stretch ends inside a sequence
};

/// Checks `size` bytes at `data`. Line feeds are counted up to the first bad byte only.
Utf8Check check_utf8(const char* data, size_t size);

/// True when the whole of `text` is UTF-8: no overlong forms, no surrogates, nothing above
/// U+10FFFF, no sequence cut short.
inline bool is_utf8(std::string_view text) {
    const Utf8Check check = check_utf8(text.data(), text.size());
    return !check.bad && !check.cut;
}

}  // namespace ks
