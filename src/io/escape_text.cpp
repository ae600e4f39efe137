// Escaping of control characters.
#include "io/escape_text.hpp"

#include <algorithm>

namespace ks {

std::string escape_text(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    // Nearly every text has no control character: those are copied whole, and the rest from
    // the first byte that may start one.
    const auto may_start_control = [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7f || c == 0xc2;
    };
    const auto plain = static_cast<size_t>(
        std::find_if(text.begin(), text.end(), may_start_control) - text.begin());
    std::string out(text.substr(0, plain));
    if (plain == text.size()) return out;
    out.reserve(text.size() + 8);
    for (size_t i = plain; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        unsigned code = 0x100;  // not a control character
        size_t extra = 0;
        if (c < 0x20 || c == 0x7f) {
            code = c;
        } else if (c == 0xc2 && i + 1 < text.size()) {
            // U+0080..U+009F, the C1 controls, are encoded as C2 80..C2 9F.
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                code = next;
                extra = 1;
            }
        }
        if (code == 0x100) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        i += extra;
        switch (code) {
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\x";
                out.push_back(hex[code >> 4]);
                out.push_back(hex[code & 0xf]);
        }
    }
    return out;
}

}  // namespace ks
