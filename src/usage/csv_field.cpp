// CSV quoting of data texts.
#include "usage/csv_field.hpp"

namespace ks::usage {

void append_csv_field(std::string& out, const std::string_view text) {
    // Outer spaces don't call for quotes, so ` a ` goes out bare, while `a"b` becomes `"a""b"` and
    // an empty text `""`.
    if (!text.empty() && text.find_first_of(",\"\n\r") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (const char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace ks::usage
