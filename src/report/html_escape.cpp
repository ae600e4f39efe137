// HTML escaping of data texts.
#include "report/html_escape.hpp"

#include "io/escape_text.hpp"

namespace ks::report {

// Both ways of escaping end in one loop that copies a text byte by byte and puts an entity in
// place of the five characters HTML can read as markup. The readable form runs escape_text first,
// so whatever that step writes is escaped as well.
void append_html(std::string& out, std::string_view text) {
    append_html_exact(out, escape_text(text));
}

void append_html_exact(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                // The named entity for an apostrophe is missing from HTML 4, so this one is
                // numeric.
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
}

std::string escape_html(std::string_view text) {
    std::string out;
    append_html(out, text);
    return out;
}

}  // namespace ks::report
