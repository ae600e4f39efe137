// Tests of the escaping of data texts placed in the page.
#include "report/html_escape.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace ks::report {
namespace {

using namespace std::string_view_literals;

struct EscapeCase {
    std::string_view text;
    std::string_view html;
};

TEST(ReportHtmlEscape, DataTextsReadAsThemselvesInTextAndAttributes) {
    const EscapeCase cases[] = {
        {"plain name", "plain name"},
        {"", ""},
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"a\"b'c", "a&quot;b&#39;c"},
        {"R&D &amp;", "R&amp;D &amp;amp;"},
        // UTF-8 is kept; controls, C1 controls and broken bytes are made visible as on a terminal.
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"esc\x1b[31m", "esc\\x1b[31m"},
        {"two\nlines\ttab\r", "two\\nlines\\ttab\\r"},
        {"nul\0x"sv, "nul\\x00x"},
        {"csi\xc2\x9b", "csi\\x9b"},
        {"bad\xff\xfe", "bad\\xff\\xfe"},
        {"cut\xe2\x82", "cut\\xe2\\x82"},
        // An escape made visible cannot form an entity or a tag afterwards.
        {"\x1b<", "\\x1b&lt;"},
    };
    for (const EscapeCase& c : cases)
        EXPECT_EQ(escape_html(c.text), c.html) << c.text;
}

TEST(ReportHtmlEscape, ExactFormKeepsEverythingButTheFiveSpecialCharacters) {
    std::string out;
    append_html_exact(out, "[\"<a>\", 'b', \"\\u0001 \xc3\xa9 &\"]");
    EXPECT_EQ(out, "[&quot;&lt;a&gt;&quot;, &#39;b&#39;, &quot;\\u0001 \xc3\xa9 &amp;&quot;]");
}

}  // namespace
}  // namespace ks::report
