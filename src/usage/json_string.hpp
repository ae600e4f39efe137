// Texts as JSON strings, valid for any bytes.
#pragma once

#include <string>
#include <string_view>

namespace ks::usage {

/// Appends `text` as a JSON string, quotes included. The double quote, the backslash and the
/// control characters U+0000-U+001F are escaped (`\n`, `\t`, `\r`, `\b`, `\f`, else `\u00XX`);
/// every other UTF-8 character is kept as it is. JSON has no way to carry a byte that is not
/// UTF-8, so each such byte (possible only in a command-line word) becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);

}  // namespace ks::usage
