// Tests of data texts written as CSV and TSV fields and as JSON strings: exact cases, and any
// bytes read back by a reader of the format to the same text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "io/utf8_check.hpp"
#include "usage/csv_field.hpp"
#include "usage/json_string.hpp"
#include "usage/tsv_field.hpp"

namespace ks::usage {
namespace {

// Checks the writers of CSV, TSV and JSON text in two ways. Tables of TextCase pairs pin the exact
// bytes that each writer appends, and a random test writes texts full of troublesome characters
// and reads them back with the small readers defined here. Both ways go through `written`, which
// turns an appending function into one that returns a string. The readers take the writers' output
// to be well formed and do not check it, so they suit no other input.
struct TextCase {
    std::string_view text;
    std::string_view written;
};

// Appends to an empty string, so the result is exactly what `append` added.
template <typename Append>
std::string written(Append append, const std::string_view text) {
    std::string out;
    append(out, text);
    return out;
}

// An empty text is written as a pair of quotes, which keeps it apart from a field with nothing in
// it. Commas, quotes, line feeds and carriage returns call for quoting; spaces and tabs do not.
TEST(UsageFieldText, CsvQuotesOnlyWhereNeeded) {
    const TextCase cases[] = {
        {"acme", "acme"},
        {"10.0.0.1", "10.0.0.1"},
        {"", "\"\""},
        {" padded ", " padded "},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"tab\there", "tab\there"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(written(append_csv_field, c.text), c.written);
}

// The backslash is among the four because it starts the escapes: left alone, a backslash followed
// by the letter t would be written just like a tab. Quotes and commas have no meaning in this form
// and stay as they are.
TEST(UsageFieldText, TsvEscapesTheFourBreakingCharacters) {
    const TextCase cases[] = {
        {"acme", "acme"},
        {"", ""},
        {"a\tb", "a\\tb"},
        {"a\nb", "a\\nb"},
        {"a\rb", "a\\rb"},
        {"back\\slash", "back\\\\slash"},
        {"\\t", "\\\\t"},
        {"a,\"b\"", "a,\"b\""},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(written(append_tsv_field, c.text), c.written);
}

// The sv suffix keeps all three bytes of the text that begins with a zero byte; made from a plain
// literal, the view would be empty. In the cases outside UTF-8 each bad byte gives one U+FFFD, so
// the three bytes of the surrogate give three.
TEST(UsageFieldText, JsonEscapesQuotesBackslashesAndControls) {
    using namespace std::string_view_literals;
    const TextCase cases[] = {
        {"acme", "\"acme\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"\n\t\r\b\f", "\"\\n\\t\\r\\b\\f\""},
        {"\0\x01\x1f"sv, "\"\\u0000\\u0001\\u001f\""},
        {"\x7f", "\"\x7f\""},
        {"/", "\"/\""},
        {"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x8e\xa7",
         "\"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x8e\xa7\""},
        // Bytes outside UTF-8: a stray byte, a cut sequence, an overlong form, a surrogate.
        {"a\x9b"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},
        {"\xc3", "\"\xef\xbf\xbd\""},
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(written(append_json_string, c.text), c.written);
}

// Readers of the three forms, as a script would apply them.
std::string read_csv_field(std::string_view field) {
    if (field.empty() || field.front() != '"') return std::string(field);
    std::string text;
    // Runs between the outer quotes. For a field of four quotes, i starts at 1, steps to 2, adds
    // one quote and ends at 3, so the text is a single quote.
    for (size_t i = 1; i + 1 < field.size(); ++i) {
        if (field[i] == '"') ++i;  // the first of a doubled quote
        text.push_back(field[i]);
    }
    return text;
}

std::string read_tsv_field(std::string_view field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            text.push_back(field[i]);
            continue;
        }
        // Steps over the escaped character as well, so the second of two backslashes does not
        // start a new escape: two backslashes and a t read as a backslash and a t, not as a tab.
        // Needs a character after each escaping backslash.
        const char e = field[++i];
        text.push_back(e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e);
    }
    return text;
}

// Decodes the escapes this writer uses (\u00XX only below U+0020).
std::string read_json_string(std::string_view s) {
    std::string text;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] != '\\') {
            text.push_back(s[i]);
            continue;
        }
        const char e = s[++i];
        switch (e) {
            case 'n':
                text.push_back('\n');
                break;
            case 't':
                text.push_back('\t');
                break;
            case 'r':
                text.push_back('\r');
                break;
            case 'b':
                text.push_back('\b');
                break;
            case 'f':
                text.push_back('\f');
                break;
            case 'u':
                // The four hexadecimal digits after the u, read in base 16: 001f gives the byte
                // 0x1f.
                text.push_back(
                    static_cast<char>(std::stoi(std::string(s.substr(i + 1, 4)), nullptr, 16)));
                // Leaves i on the last digit; the loop's own step then moves past it.
                i += 4;
                break;
            // An escaped quote or backslash stands for itself.
            default:
                text.push_back(e);
        }
    }
    return text;
}

// Texts drawn from the bytes that matter to the three forms, UTF-8 among them.
std::string random_text(std::mt19937& random) {
    // The letters t, n and u are here so that they can follow a backslash in the text itself,
    // where they must not read back as an escape. Characters of several bytes are whole pieces, so
    // each text is valid UTF-8; otherwise the JSON writer would replace bytes and the text could
    // not read back.
    static constexpr std::string_view pieces[] = {"a",
                                                  ",",
                                                  "\"",
                                                  "\n",
                                                  "\r",
                                                  "\t",
                                                  "\\",
                                                  " ",
                                                  "t",
                                                  "n",
                                                  "u",
                                                  "\x01",
                                                  "\x1f",
                                                  "\x7f",
                                                  "\xc3\xa9",
                                                  "\xe2\x82\xac",
                                                  "\xf0\x9f\x8e\xa7"};
    std::string text;
    // From 0 to 11 pieces, so the empty text is drawn too.
    const size_t length = random() % 12;
    for (size_t i = 0; i < length; ++i)
        text += pieces[random() % std::size(pieces)];
    return text;
}

TEST(UsageFieldText, EveryUtf8TextReadsBackExactly) {
    // The fixed seed draws the same texts in each run, so a failure can be repeated.
    std::mt19937 random(13);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = random_text(random);
        const std::string csv = written(append_csv_field, text);
        EXPECT_EQ(read_csv_field(csv), text);
        const std::string tsv = written(append_tsv_field, text);
        // The reader copies a raw tab or line break without complaint, so reading back alone would
        // not notice one left unescaped.
        EXPECT_EQ(tsv.find_first_of("\t\n\r"), std::string::npos);
        EXPECT_EQ(read_tsv_field(tsv), text);
        const std::string json = written(append_json_string, text);
        EXPECT_TRUE(is_utf8(json));
        // JSON forbids raw control characters, and read_json_string would let them through. The
        // cast matters where char is signed: bytes from 0x80 up would be negative and fail the
        // comparison.
        for (const char c : json)
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << json;
        EXPECT_EQ(read_json_string(json), text);
    }
}

}  // namespace
}  // namespace ks::usage
