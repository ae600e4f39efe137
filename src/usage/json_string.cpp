// JSON string escaping.
#include "usage/json_string.hpp"

#include "io/utf8_check.hpp"

namespace ks::usage {

namespace {

// Turns text into a quoted JSON string in one pass that eats the front of the view until it is
// empty. ASCII bytes go one at a time, control characters through the escape helper; a higher byte
// goes to the UTF-8 check, which decides between copying a whole character and putting a
// substitute. `out` is only appended to.
void append_control(std::string& out, const char c) {
    switch (c) {
        case '\n':
            out.append("\\n");
            return;
        case '\t':
            out.append("\\t");
            return;
        case '\r':
            out.append("\\r");
            return;
        case '\b':
            out.append("\\b");
            return;
        case '\f':
            out.append("\\f");
            return;
        default:
            break;
    }
    constexpr char hex[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    out.append("\\u00");
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0xf]);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        if (byte < 0x80) {
            if (byte < 0x20) {
                append_control(out, text.front());
            } else {
                if (byte == '"' || byte == '\\') out.push_back('\\');
                out.push_back(text.front());
            }
            text.remove_prefix(1);
            continue;
        }
        const Utf8Sequence sequence = first_utf8_sequence(text);
        if (sequence.fault == Utf8Fault::none) {
            out.append(text.substr(0, sequence.length));
            text.remove_prefix(sequence.length);
        } else {
            // One byte is dropped, not the whole faulty sequence, so that a good character right
            // behind it survives: C3 41 becomes U+FFFD and then `A`.
            out.append("\xef\xbf\xbd");
            text.remove_prefix(1);
        }
    }
    out.push_back('"');
}

}  // namespace ks::usage
