// Error messages for data that is not UTF-8.
#include "load/require_utf8.hpp"

#include <algorithm>
#include <string>

#include "error.hpp"

namespace ks::detail {

namespace {

std::string byte_text(unsigned char b) {
    static constexpr char hex[] = "0123456789abcdef";
    return std::string("byte 0x") + hex[b >> 4] + hex[b & 0xf];
}

/// What most often makes such bytes, and what to do about it.
std::string_view usual_cause(Utf8Fault fault) {
    switch (fault) {
        case Utf8Fault::overlong:
            return "it starts an overlong encoding, which UTF-8 forbids";
        case Utf8Fault::surrogate:
            return "it starts an encoded UTF-16 surrogate, which UTF-8 forbids; was the file "
                   "written as CESU-8?";
        case Utf8Fault::too_large:
            return "it starts a code point above U+10FFFF, which Unicode does not have";
        case Utf8Fault::cut:
            return "was the file cut short? if it is Latin-1, convert it with iconv -f latin1 -t "
                   "utf-8";
        default:
            return "is the file Latin-1? convert it with iconv -f latin1 -t utf-8";
    }
}

/// The column of bytes[at], counted in characters from the start of its line.
uint64_t column_of(std::string_view bytes, size_t at, uint64_t offset) {
    const std::string_view before = bytes.substr(0, at);
    size_t start = before.rfind('\n');
    start = start == std::string_view::npos ? 0 : start + 1;
    if (start == 0 && offset == 0 && before.starts_with("\xEF\xBB\xBF")) start = 3;
    // The bytes before `at` are UTF-8: every byte but a continuation byte starts a character.
    const auto starts = std::count_if(before.begin() + static_cast<std::ptrdiff_t>(start),
                                      before.end(), [](char c) {
                                          const auto b = static_cast<unsigned char>(c);
                                          return b < 0x80 || b > 0xbf;
                                      });
    return static_cast<uint64_t>(starts) + 1;
}

}  // namespace

void require_utf8(std::string_view source_name, const Utf8Check& check, std::string_view bytes,
                  uint64_t offset, uint64_t lines, bool at_end) {
    if (check.fault == Utf8Fault::none || (check.fault == Utf8Fault::cut && !at_end)) return;
    // The count of line feeds stops at the fault, so it gives its line.
    const std::string place = std::string(source_name) + ": line " +
                              std::to_string(lines + check.line_feeds + 1) + ", column " +
                              std::to_string(column_of(bytes, check.fault_at, offset)) + ": ";
    const std::string cause = " (" + std::string(usual_cause(check.fault)) + ")";
    if (check.fault == Utf8Fault::cut)
        throw DataFileError(place + "the data ends inside the UTF-8 sequence that " +
                            byte_text(check.fault_byte) + " starts" + cause);
    throw DataFileError(place + byte_text(check.fault_byte) + " is not UTF-8" + cause);
}

}  // namespace ks::detail
