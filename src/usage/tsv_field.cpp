// TSV escaping of data texts.
#include "usage/tsv_field.hpp"

namespace ks::usage {

// Copies the text byte by byte, replacing four characters with two-character escapes. As the
// backslash is escaped too, a backslash followed by `n` in the data stays distinct from an escaped
// line feed.
void append_tsv_field(std::string& out, const std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\\':
                out.append("\\\\");
                break;
            default:
                out.push_back(c);
        }
    }
}

}  // namespace ks::usage
