// Texts from the data or the command line made safe to write to a terminal.
#pragma once

#include <string>
#include <string_view>

namespace ks {

/// Control characters (U+0000-U+001F, U+007F, U+0080-U+009F) become \n, \t, \r or \xHH so that a
/// client name received from the network cannot drive the operator's terminal. Everything else,
/// UTF-8 included, is kept.
std::string escape_text(std::string_view text);

}  // namespace ks
