// Data that is not UTF-8: the failure names the first byte at fault, its line and its column in
// characters, and the usual cause, however the data is cut into blocks and threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error.hpp"
#include "load/load_table.hpp"

namespace ks {
namespace {

// Reduces one parse to a single string to compare. A parse that accepts the text gives "no
// failure", which equals no expected message, so a bad byte that slips through shows as a plain
// mismatch. An exception of another type is not caught here and fails the test by itself.
std::string failure_of(std::string_view text, size_t block, unsigned threads) {
    std::vector<std::string> warnings;
    try {
        // The name given here comes back as the prefix of the message, so it must match the
        // "data.csv: " that the test puts before each expected text.
        parse_table(text, warnings, block, "data.csv", threads);
        return "no failure";
    } catch (const DataFileError& e) {
        return e.what();
    }
}

std::string rows(size_t n, const std::string& row) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += row;
    return out;
}

struct PlaceCase {
    const char* name;
    std::string text;
    std::string expected;  // after "data.csv: "
};

// Must stay defined above place_cases: both are built at run time in order of definition, and the
// cases copy this text.
const std::string latin1 = " (is the file Latin-1? convert it with iconv -f latin1 -t utf-8)";

// Lines and columns count from 1. In "2021,caf\xe9" eight characters stand before the bad byte,
// which gives column 9. A broken sequence is reported at its lead byte, not at the byte that
// breaks it. When adding a case, remember that a hex escape swallows each hex digit after it, so a
// bad byte followed by a digit or a letter from a to f needs a split literal.
const std::vector<PlaceCase> place_cases = {
    // The byte itself, not the comma after it.
    {"latin-1 letter before a comma", "year,client,ip\n2021,caf\xe9,10.0.0.1\n",
     "line 2, column 9: byte 0xe9 is not UTF-8" + latin1},
    // é, €, an emoji and a tab are one column each.
    {"characters before it count once each", "a,b\n\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\t,\xff\n",
     "line 2, column 6: byte 0xff is not UTF-8" + latin1},
    {"in the header line", "ye\xe9r,b\n1,2\n", "line 1, column 3: byte 0xe9 is not UTF-8" + latin1},
    {"a byte-order mark is no column", "\xef\xbb\xbfye\xe9r\n1\n",
     "line 1, column 3: byte 0xe9 is not UTF-8" + latin1},
    // The physical line that holds the byte, not the line the record starts on.
    {"inside a quoted field over lines", "a,b\n1,\"first\nsecond \xc3\xa9 \xe9\"\n2,3\n",
     "line 3, column 10: byte 0xe9 is not UTF-8" + latin1},
    {"a lead byte before a line feed", "a\nx\xc3\ny\n",
     "line 2, column 2: byte 0xc3 is not UTF-8" + latin1},
    {"a lead byte whose third byte is wrong", "a\nx\xe2\x82z\n",
     "line 2, column 2: byte 0xe2 is not UTF-8" + latin1},
    {"a continuation byte alone", "a\nx\x80\n",
     "line 2, column 2: byte 0x80 is not UTF-8" + latin1},
    {"a byte no sequence uses", "a\n\xfe\n", "line 2, column 1: byte 0xfe is not UTF-8" + latin1},
    {"overlong in two bytes", "a\n\xc0\xaf\n",
     "line 2, column 1: byte 0xc0 is not UTF-8 (it starts an overlong encoding, which UTF-8 "
     "forbids)"},
    {"overlong in three bytes", "a\nab\xe0\x80\xaf\n",
     "line 2, column 3: byte 0xe0 is not UTF-8 (it starts an overlong encoding, which UTF-8 "
     "forbids)"},
    {"overlong in four bytes", "a\n\xf0\x80\x80\xaf\n",
     "line 2, column 1: byte 0xf0 is not UTF-8 (it starts an overlong encoding, which UTF-8 "
     "forbids)"},
    {"a surrogate", "a\nz\xed\xa0\x80\n",
     "line 2, column 2: byte 0xed is not UTF-8 (it starts an encoded UTF-16 surrogate, which "
     "UTF-8 forbids; was the file written as CESU-8?)"},
    {"above U+10FFFF", "a\n\xf4\x90\x80\x80\n",
     "line 2, column 1: byte 0xf4 is not UTF-8 (it starts a code point above U+10FFFF, which "
     "Unicode does not have)"},
    {"cut short at the end", "a\nab\xe2\x82",
     "line 2, column 3: the data ends inside the UTF-8 sequence that byte 0xe2 starts (was the "
     "file cut short? if it is Latin-1, convert it with iconv -f latin1 -t utf-8)"},
    {"a lead byte that ends the data", "a\n\xc3\xa9\xe9",
     "line 2, column 2: the data ends inside the UTF-8 sequence that byte 0xe9 starts (was the "
     "file cut short? if it is Latin-1, convert it with iconv -f latin1 -t utf-8)"},
    {"far into the file", "a,b\n" + rows(50, "1,x\n") + "2,\xff\n",
     "line 52, column 3: byte 0xff is not UTF-8" + latin1},
    {"the first of two", "a\n1\n\xe9\n\xff\n", "line 3, column 1: byte 0xe9 is not UTF-8" + latin1},
    {"before an unclosed quote", "a\n\"open\n\xe9\n",
     "line 3, column 1: byte 0xe9 is not UTF-8" + latin1},
};

TEST(RequireUtf8, NamesTheFirstBadByteAtEveryBlockSizeAndThreadCount) {
    for (const PlaceCase& c : place_cases) {
        const std::string expected = "data.csv: " + c.expected;
        // Block size 1 cuts inside each multi-byte sequence and size() + 1 holds the whole text in
        // one block, so the sizes between them put a cut at each position.
        for (size_t block = 1; block <= c.text.size() + 1; ++block) {
            for (const unsigned threads : {1u, 2u, 4u}) {
                EXPECT_EQ(failure_of(c.text, block, threads), expected)
                    << c.name << ", block size " << block << ", " << threads << " threads";
            }
        }
    }
}

}  // namespace
}  // namespace ks
