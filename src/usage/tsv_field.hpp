// Data texts as TSV fields: the four characters that would break a field written as escapes.
#pragma once

#include <string>
#include <string_view>

namespace ks::usage {

/// Appends `text` with tab, line feed, carriage return and backslash written as `\t`, `\n`, `\r`
/// and `\\`, the escapes that TSV readers undo; every other byte is kept.
void append_tsv_field(std::string& out, std::string_view text);

}  // namespace ks::usage
