// Data texts as CSV fields (RFC 4180): exact, quoted only where a reader needs the quotes.
#pragma once

#include <string>
#include <string_view>

namespace ks::usage {

/// Appends `text` as one CSV field. A text holding a comma, a double quote, a line feed or a
/// carriage return is enclosed in double quotes, each double quote in it doubled; so is the empty
/// text, which keeps it apart from a value that is not there (an empty, unquoted field) and keeps
/// a row of one empty field from reading as a blank line. Nothing else is changed.
void append_csv_field(std::string& out, std::string_view text);

}  // namespace ks::usage
