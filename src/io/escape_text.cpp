// Escaping of control characters and of bytes that are not UTF-8.
#include "io/escape_text.hpp"

#include <algorithm>

#include "io/utf8_check.hpp"

namespace ks {

namespace {

void append_escape(std::string& out, unsigned code) {
    static constexpr char hex[] = "0123456789abcdef";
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
            out.push_back(hex[(code >> 4) & 0xf]);
            out.push_back(hex[code & 0xf]);
    }
}

}  // namespace

std::string escape_text(std::string_view text) {
    // Nearly every text is printable ASCII: those are copied whole, and the rest from the first
    // byte that is a control character or starts a longer sequence.
    const auto may_need_escape = [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c >= 0x7f;
    };
    const auto plain =
        static_cast<size_t>(std::find_if(text.begin(), text.end(), may_need_escape) - text.begin());
    std::string out(text.substr(0, plain));
    if (plain == text.size()) return out;
    out.reserve(text.size() + 8);
    for (size_t i = plain; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f)
                append_escape(out, c);
            else
                out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const Utf8Sequence s = first_utf8_sequence(text.substr(i));
        if (s.fault != Utf8Fault::none) {
            // Each byte of a broken sequence on its own: the next one may start a good one.
            append_escape(out, c);
            ++i;
            continue;
        }
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (c == 0xc2 && next <= 0x9f)
            append_escape(out, next);  // U+0080..U+009F, the C1 controls
        else
            out.append(text.substr(i, s.length));
        i += s.length;
    }
    return out;
}

}  // namespace ks
