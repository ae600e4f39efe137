// Error messages for data that is not UTF-8.
#include "load/require_utf8.hpp"

#include <string>

#include "error.hpp"

namespace ks::detail {

void require_utf8(std::string_view source_name, const Utf8Check& check, uint64_t offset,
                  size_t size, uint64_t lines, bool at_end) {
    // A bad byte ends the count of line feeds, so the count gives its line.
    if (check.bad) {
        static constexpr char hex[] = "0123456789abcdef";
        std::string shown = "0x";
        shown += hex[check.bad_byte >> 4];
        shown += hex[check.bad_byte & 0xf];
        throw DataFileError(std::string(source_name) + ": line " +
                            std::to_string(lines + check.line_feeds + 1) + ", byte " +
                            std::to_string(offset + check.bad_at + 1) + ": " + shown +
                            " is not valid UTF-8; the data file must be UTF-8 text");
    }
    if (check.cut && at_end)
        throw DataFileError(
            std::string(source_name) + ": the data ends inside a UTF-8 sequence (line " +
            std::to_string(lines + check.line_feeds + 1) + ", byte " +
            std::to_string(offset + size) + "); the file is not UTF-8 text or was cut short");
}

}  // namespace ks::detail
