// Texts from the data, the command line or the file system made safe to write to a terminal.
#pragma once

#include <string>
#include <string_view>

namespace ks {

/// Control characters (U+0000-U+001F, U+007F, U+0080-U+009F) become \n, \t, \r or \xHH, and so
/// does every byte that is not part of well-formed UTF-8 (a lone 0x9b is the 8-bit CSI to a
/// terminal), so that a client name received from the network, a path or an option value cannot
/// drive the operator's terminal. Everything else, UTF-8 included, is kept. The result holds no
/// control character and is well-formed UTF-8, so escaping it again changes nothing.
std::string escape_text(std::string_view text);

}  // namespace ks
