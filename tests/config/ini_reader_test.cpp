// Tests of the INI reader: structure, continuation lines, references and malformed texts.
#include "config/ini_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ks {
namespace {

// Checks parse_ini and the IniFile it returns on texts held in memory, so no files are involved.
// Three tables drive most tests: malformed_cases holds texts that parse_ini itself rejects,
// value_cases holds raw values as get_raw returns them, and bad_value_cases holds texts that parse
// but whose value fails in get, where references are resolved. Both kinds of failure arrive as
// ConfigError and are compared by their full message. The single tests between the tables cover
// section and key matching, [DEFAULT], and references that resolve.
struct MalformedCase {
    const char* name;
    std::string text;
    std::string message;
};

const std::vector<MalformedCase> malformed_cases = {
    {"section_twice", "[app]\na = 1\n[app]\n", "line 3: section [app] is given twice"},
    {"default_section_twice", "[DEFAULT]\n[x]\n[DEFAULT]\n",
     "line 3: section [DEFAULT] is given twice"},
    {"key_twice_any_case", "[app]\nKey = 1\n\nkey: 2\n",
     "line 4: key 'key' is given twice in section [app]"},
    {"key_twice_in_default", "[DEFAULT]\nk = 1\nk = 1\n",
     "line 3: key 'k' is given twice in section [DEFAULT]"},
    {"entry_before_first_section", "# settings\nport = 1\n[app]\n",
     "line 2: entry before the first section: 'port = 1'"},
    {"text_before_first_section", "\njunk\n[app]\n",
     "line 2: text before the first section: 'junk'"},
    {"empty_brackets_are_no_header", "[]\n", "line 1: text before the first section: '[]'"},
    {"unclosed_header", "[app]\n[other\n",
     "line 2: neither a section header, an entry nor a comment: '[other'"},
    {"garbage_line", "[app]\na = 1\njunk words\n",
     "line 3: neither a section header, an entry nor a comment: 'junk words'"},
    {"entry_without_key", "[app]\n  = 1\n", "line 2: entry without a key: '= 1'"},
    {"invalid_utf8_crlf", "[app]\r\na = 1\r\nb = \xff\r\n",
     "line 3: bytes that are not valid UTF-8"},
    {"lone_cr_ends_lines", "[app]\ra = 1\rjunk\r",
     "line 3: neither a section header, an entry nor a comment: 'junk'"},
    {"long_line_quoted_short", "[app]\n" + std::string(200, 'x') + "\n",
     "line 2: neither a section header, an entry nor a comment: '" + std::string(80, 'x') + "...'"},
};

class MalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTest, ThrowsNamingTheLine) {
    try {
        parse_ini(GetParam().text);
        // Reached when nothing was thrown. An exception of another type is not caught below and
        // fails the test as well.
        FAIL() << "no ConfigError";
    } catch (const ConfigError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedTest, ::testing::ValuesIn(malformed_cases),
                         [](const ::testing::TestParamInfo<MalformedCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

struct ValueCase {
    const char* name;
    std::string text;
    std::string expected;  // the raw value of key "k" in section "s"
};

// A line indented deeper than its entry continues the value. In indent_measured_from_entry_line, k
// stands behind 2 blanks and b behind 4, so b is joined with a line feed, while m, again behind 2,
// starts a new entry. Blank lines between the parts of a value stay as empty lines, those at its
// end are dropped, and comment lines leave no trace. An empty first line still counts, hence
// "\na".
const std::vector<ValueCase> value_cases = {
    {"blanks_trimmed", "[s]\n  k \t=   a  b \t\n", "a  b"},
    {"first_separator_splits", "[s]\nk = b=c:d\n", "b=c:d"},
    {"colon_before_equals", "[s]\nk: x = y\n", "x = y"},
    {"continuations_joined", "[s]\nk = a\n  b\n\tc\n", "a\nb\nc"},
    {"continuation_looking_like_entry", "[s]\nk = a\n  j = b\n", "a\nj = b"},
    {"blank_line_inside_value_kept", "[s]\nk = a\n\n  \n  b\n", "a\n\n\nb"},
    {"trailing_blank_lines_dropped", "[s]\nk = a\n  b\n\n\n[t]\n", "a\nb"},
    {"comment_inside_continuation_skipped", "[s]\nk = a\n  # note\n  ; note\n  b\n", "a\nb"},
    {"continuation_of_empty_value", "[s]\nk =\n  a\n", "\na"},
    {"indent_measured_from_entry_line", "[s]\n  j = 1\n  k = a\n    b\n  m = c\n", "a\nb"},
    {"same_indent_starts_new_entry", "[s]\n  k = a\n  j = b\n", "a"},
    {"indented_first_entry_after_header", "  [s]\n    k = a\n", "a"},
    {"text_behind_header_ignored", "[s] trailing\nk = a\n", "a"},
    {"percent_kept_raw", "[s]\nk = 100% %(x)s\n", "100% %(x)s"},
};

class RawValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(RawValueTest, ReadsValue) {
    const IniFile ini = parse_ini(GetParam().text);
    // get_raw leaves percent signs and references as written, so percent_kept_raw can hold text
    // that get would refuse.
    const auto value = ini.get_raw("s", "k");
    // Has to be fatal, since the next line dereferences the optional.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, RawValueTest, ::testing::ValuesIn(value_cases),
                         [](const ::testing::TestParamInfo<ValueCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

// [App] and [app] are two sections with their own entries, while within a section the key is found
// in any letter case. A key may hold blanks, as "my Key" does.
TEST(IniFileTest, SectionsMatchExactlyKeysInAnyCase) {
    const IniFile ini = parse_ini("[App]\nKey = upper\n[app]\nkey = lower\nmy Key = spaced\n");
    EXPECT_EQ(ini.get("App", "KEY"), "upper");
    EXPECT_EQ(ini.get("app", "kEy"), "lower");
    EXPECT_EQ(ini.get("app", "MY KEY"), "spaced");
    EXPECT_EQ(ini.get("APP", "key"), std::nullopt);
    EXPECT_EQ(ini.get("app", "absent"), std::nullopt);
}

TEST(IniFileTest, DefaultEntriesSeenByEverySectionButMakeNoSection) {
    const IniFile ini = parse_ini("[a]\nx = own\n[DEFAULT]\nx = shared\ny = only\n[b]\n");
    EXPECT_EQ(ini.get("a", "x"), "own");
    EXPECT_EQ(ini.get("a", "y"), "only");
    EXPECT_EQ(ini.get("b", "x"), "shared");
    // [DEFAULT] can be asked by its own name, although its entries do not bring other sections
    // into being: the section "missing" gives nothing even for x, which [DEFAULT] holds.
    EXPECT_EQ(ini.get("DEFAULT", "X"), "shared");
    EXPECT_EQ(ini.get("missing", "x"), std::nullopt);
}

TEST(IniFileTest, EmptyAndCommentOnlyTextsHoldNothing) {
    // A comment holding a separator is still a comment, not an entry before the first section.
    for (const std::string text : {"", "\n  \n# c\n; c\n", "# k = 1\n  ; k: 1\n"}) {
        const IniFile ini = parse_ini(text);
        EXPECT_EQ(ini.get_raw("app", "k"), std::nullopt) << text;
        EXPECT_EQ(ini.get_raw("DEFAULT", "k"), std::nullopt) << text;
    }
}

TEST(IniFileTest, ResolvesReferences) {
    const IniFile ini = parse_ini(
        "[DEFAULT]\nroot = /d\nlog = %(root)s/log\n"
        "[s]\nroot = /s\nname = x\nk = %(LOG)s/%(name)s-100%%%%\n");
    // LOG is found in [DEFAULT], but its %(root)s is looked up in [s], giving /s/log. Then name
    // gives x, and the four percent signs shrink to two. Asked in [DEFAULT] below, the same log
    // uses root = /d.
    EXPECT_EQ(ini.get("s", "k"), "/s/log/x-100%%");
    EXPECT_EQ(ini.get("DEFAULT", "log"), "/d/log");
}

// The text has to parse; the message is the one that get gives for key "k" in section "s".
struct BadValueCase {
    const char* name;
    std::string text;
    std::string message;
};

// Builds keys l0 to l<levels>, where l0 holds base and each later key refers width times to the
// one before, plus a key k referring to the last. The value of k is base repeated width to the
// power of levels times: base "ab" with 2 levels and width 3 gives 2 * 9 = 18 bytes from a very
// short text.
std::string fan_out(const std::string& base, int levels, int width) {
    std::string text = "[s]\nl0 = " + base + "\n";
    for (int level = 1; level <= levels; ++level) {
        const std::string prev = "%(l" + std::to_string(level - 1) + ")s";
        text += "l" + std::to_string(level) + " = ";
        for (int i = 0; i < width; ++i)
            text += prev;
        text += "\n";
    }
    return text + "k = %(l" + std::to_string(levels) + ")s\n";
}

// The message names the key asked for, even when the bad percent sign stands in a value it refers
// to. The two fan_out rows stay within 10 levels and so reach other limits. The first would grow
// to 4096 * 16^4 = 268435456 bytes, past 16777216. The second has an empty base and never gains a
// byte, however many of its 16^6 innermost references are resolved, so it is the number of
// references that stops it.
const std::vector<BadValueCase> bad_value_cases = {
    {"lone_percent_at_end", "[s]\nk = 100%\n",
     "key 'k' in section [s]: lone percent sign at '%' (write %% for a percent sign)"},
    {"percent_before_letter", "[s]\nk = a%d\n",
     "key 'k' in section [s]: lone percent sign at '%d' (write %% for a percent sign)"},
    {"reference_without_s", "[s]\nx = 1\nk = %(x)d\n",
     "key 'k' in section [s]: bad reference at '%(x)d' (write %(name)s, or %% for a percent "
     "sign)"},
    {"empty_reference", "[s]\nk = %()s\n",
     "key 'k' in section [s]: bad reference at '%()s' (write %(name)s, or %% for a percent "
     "sign)"},
    {"unclosed_reference", "[s]\nk = %(x\n",
     "key 'k' in section [s]: bad reference at '%(x' (write %(name)s, or %% for a percent "
     "sign)"},
    {"missing_reference", "[s]\nk = %(x)s\n",
     "key 'k' in section [s]: reference to missing key 'x'"},
    {"bad_percent_in_referenced_value", "[s]\nx = 5%\nk = %(x)s\n",
     "key 'k' in section [s]: lone percent sign at '%' (write %% for a percent sign)"},
    {"self_loop", "[s]\nk = %(k)s\n",
     "key 'k' in section [s]: references nested deeper than 10 levels (a reference loop?)"},
    {"two_key_loop", "[s]\na = x%(b)s\nb = %(a)s\nk = %(a)s\n",
     "key 'k' in section [s]: references nested deeper than 10 levels (a reference loop?)"},
    {"loop_through_default", "[DEFAULT]\nd = %(k)s\n[s]\nk = %(d)s\n",
     "key 'k' in section [s]: references nested deeper than 10 levels (a reference loop?)"},
    {"exponential_growth", fan_out(std::string(4096, 'x'), 4, 16),
     "key 'k' in section [s]: value grows beyond 16777216 bytes once its references are "
     "resolved"},
    {"exponential_empty_references", fan_out("", 6, 16),
     "key 'k' in section [s]: more than 65536 references to resolve"},
};

class BadValueTest : public ::testing::TestWithParam<BadValueCase> {};

TEST_P(BadValueTest, GetThrowsNamingTheKey) {
    // Parsing stands outside the try block, so a ConfigError thrown here fails the test instead of
    // being compared with the message expected from get.
    const IniFile ini = parse_ini(GetParam().text);
    try {
        ini.get("s", "k");
        FAIL() << "no ConfigError";
    } catch (const ConfigError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, BadValueTest, ::testing::ValuesIn(bad_value_cases),
                         [](const ::testing::TestParamInfo<BadValueCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

TEST(IniFileTest, ReferenceChainUpToDepthLimitResolves) {
    // Nine nested references: the deepest value holds no reference and ends the chain.
    std::string text = "[s]\nl0 = end\n";
    for (int level = 1; level <= 9; ++level) {
        text += "l" + std::to_string(level) + " = %(l" + std::to_string(level - 1) + ")s\n";
    }
    // k refers to l9, and l9 to l1 each refer to the key before, so ten references are followed
    // until l0 gives "end". This is the counterpart of the loops in bad_value_cases, which exceed
    // the limit.
    text += "k = %(l9)s\n";
    EXPECT_EQ(parse_ini(text).get("s", "k"), "end");
}

}  // namespace
}  // namespace ks
