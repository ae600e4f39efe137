// Checking that bytes read from a file are UTF-8, and counting their line feeds on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ks {

/// Why a sequence of bytes is not UTF-8; each has its own usual cause to tell the operator.
enum class Utf8Fault : unsigned char {
    none,
    stray,      // no UTF-8 sequence starts or goes on with this byte, as Latin-1 text gives
    overlong,   // a code point in more bytes than it needs
    surrogate,  // U+D800..U+DFFF, which exist only inside UTF-16
    too_large,  // above U+10FFFF
    cut,        // the stretch ends inside a sequence
};

/// What a check of one stretch of bytes found. The stretch must start outside a multi-byte
/// sequence (a cut after a line feed always is).
struct Utf8Check {
    uint64_t line_feeds = 0;  // line feeds in the stretch, before the fault when there is one
    Utf8Fault fault = Utf8Fault::none;
    size_t fault_at = 0;  // the first byte of the sequence at fault
    unsigned char fault_byte = 0;
};

/// Checks `size` bytes at `data`.
Utf8Check check_utf8(const char* data, size_t size);

/// True when the whole of `text` is UTF-8: no overlong forms, no surrogates, nothing above
/// U+10FFFF, no sequence cut short.
inline bool is_utf8(std::string_view text) {
    return check_utf8(text.data(), text.size()).fault == Utf8Fault::none;
}

/// The sequence that starts a text: its fault when it is not well-formed UTF-8, and otherwise its
/// length in bytes (1 for ASCII).
struct Utf8Sequence {
    size_t length = 0;
    Utf8Fault fault = Utf8Fault::none;
};

/// Reads the sequence at the start of `text`, which must not be empty.
Utf8Sequence first_utf8_sequence(std::string_view text);

}  // namespace ks
