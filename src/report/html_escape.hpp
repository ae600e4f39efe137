// Texts from the data made safe to place in an HTML page, as text or as a quoted attribute.
#pragma once

#include <string>
#include <string_view>

namespace ks::report {

/// Appends `text` so that it reads as those characters in HTML text and in an attribute value
/// quoted with " or ': & < > " ' become entities. Control characters and bytes that are not
/// well-formed UTF-8 are first made visible as on the terminal (\n, \t, \r, \xHH), so that the
/// page is valid UTF-8 and a hidden character cannot disguise a client's name.
void append_html(std::string& out, std::string_view text);

/// Appends `text` with only & < > " ' made entities, for a text that must read back exactly
/// and is known to be valid UTF-8 without control characters (a JSON document).
void append_html_exact(std::string& out, std::string_view text);

/// The same as append_html, as a new string.
std::string escape_html(std::string_view text);

}  // namespace ks::report
