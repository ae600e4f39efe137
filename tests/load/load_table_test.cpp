// Reading CSV text into typed columns: fields, types, labels, warnings and failures, under every
// block size the reader may be fed with.
#include "load/load_table.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "cell_numbers.hpp"
#include "error.hpp"
#include "io/compressed_fixtures.hpp"
#include "print/text_form.hpp"
#include "test_files.hpp"

namespace ks {
namespace {

// A column shown as "name:type" and its cells' text forms, "-" for missing.
std::string describe(const Column& c, size_t rows) {
    // The column type's numeric value indexes this array, so the three names must stand in the
    // same order as the enumerators of ColumnType.
    static constexpr const char* types[] = {"int", "real", "text"};
    std::string out = c.name() + ":" + types[static_cast<int>(c.type())] + "=";
    // Cells are joined with a bar between them and none at the ends, so a column without rows
    // gives just "a:text=". The row count comes from the table.
    for (size_t r = 0; r < rows; ++r) {
        if (r > 0) out += "|";
        const Value v = c.value_at(r);
        // The missing kind is tested before the cell is formatted. A text cell holding a single
        // "-" would look the same as a missing one, so test inputs should avoid it.
        out += v.kind == Value::Kind::missing ? "-" : text_form(v);
    }
    return out;
}

// Label columns come first and carry the word "label", so a table that took its first field as a
// row label can't pass for one with an extra data column. An unnamed label shows as "label
// :text=r1|r2".
std::string describe(const Table& t) {
    std::string out;
    for (const Column& c : t.labels)
        out += "label " + describe(c, t.rows) + "; ";
    for (const Column& c : t.columns)
        out += describe(c, t.rows) + "; ";
    return out;
}

// `expected` is the string that describe() builds. `warnings` is compared whole and in order, so
// an empty list states that the read must give no warning.
struct ReadCase {
    const char* name;
    std::string text;
    std::string expected;
    std::vector<std::string> warnings;
};

const std::vector<ReadCase> read_cases = {
    {"integers", "a,b\n1,-2\n 3 ,+4\n", "a:int=1|3; b:int=-2|4; ", {}},
    {"an empty cell makes a number column real", "a,b\n1,2\n,3\n", "a:real=1.0|-; b:int=2|3; ", {}},
    {"every missing text",
     "a\n1\nNA\nN/A\nn/a\nNULL\nnull\nNaN\n-NaN\nnan\n-nan\n#N/A\n#N/A "
     "N/A\n#NA\n1.#IND\n-1.#IND\n1.#QNAN\n-1.#QNAN\n<NA>\n",
     "a:real=1.0|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-; ",
     {}},
    {"missing texts are exact", "a\nx\n NA\nNa\n", "a:text=x| NA|Na; ", {}},
    {"missing stays missing in a text column", "a\nx\nnull\n", "a:text=x|-; ", {}},
    {"reals and exponents", "a\n1.5\n2e3\n.25\n-7.\n", "a:real=1.5|2000.0|0.25|-7.0; ", {}},
    {"numbers beyond 64 bits make the column real",
     "a\n9223372036854775807\n-9223372036854775808\n",
     "a:int=9223372036854775807|-9223372036854775808; ",
     {}},
    {"one past the 64-bit range",
     "a\n9223372036854775808\n1\n",
     "a:real=9.223372036854776e+18|1.0; ",
     {}},
    {"inf and hexadecimal are texts", "a\n1\ninf\n0x10\n", "a:text=1|inf|0x10; ", {}},
    {"a text late in a number column keeps every original text",
     "a,b\n007,1\n8,2\nx,3\n",
     "a:text=007|8|x; b:int=1|2|3; ",
     {}},
    {"a number column after missing cells turns text", "a\nnull\nNA\nx\n", "a:text=-|-|x; ", {}},
    {"only missing cells make a real column", "a,b\n,1\n,2\n", "a:real=-|-; b:int=1|2; ", {}},
    {"quotes, commas, doubled quotes and line breaks",
     "a,b\n\"x, y\",\"say \"\"hi\"\"\"\n\"two\nlines\",z\n",
     "a:text=x, y|two\\nlines; b:text=say \"hi\"|z; ",
     {}},
    {"a quote inside an unquoted field is a character", "a\nab\"c\n", "a:text=ab\"c; ", {}},
    {"quoted numbers and doubled quotes",
     "a,b,c\n\"1\",\"\"\"\",\"2.5\"\n\"22\",\"x\"\"y\"\"z\",\"3\"\r\n",
     "a:int=1|22; b:text=\"|x\"y\"z; c:real=2.5|3.0; ",
     {}},
    {"text after a closing quote is kept", "a\n\"ab\"cd\n", "a:text=abcd; ", {}},
    {"CRLF line ends", "a,b\r\n1,x\r\n2,y\r\n", "a:int=1|2; b:text=x|y; ", {}},
    {"a carriage return inside quotes stays", "a\n\"x\ry\"\n", "a:text=x\\ry; ", {}},
    {"blank lines are skipped anywhere", "\n  \t\na\n\n1\n \n2\n\n", "a:int=1|2; ", {}},
    {"no line feed at the end", "a,b\n1,2", "a:int=1; b:int=2; ", {}},
    {"byte-order mark", "\xEF\xBB\xBFyear,x\n1,2\n", "year:int=1; x:int=2; ", {}},
    {"short lines are padded with missing cells",
     "a,b,c\n1,2,3\n4\n",
     "a:int=1|4; b:real=2.0|-; c:real=3.0|-; ",
     {}},
    {"over-long lines are dropped",
     "a,b\n1,2\n3,4,5\n\n6,7,8,9\n10,11\n",
     "a:int=1|10; b:int=2|11; ",
     {"Skipping line 3: expected 2 fields, saw 3", "Skipping line 5: expected 2 fields, saw 4"}},
    {"line numbers count quoted line breaks",
     "a,b\n\"x\ny\",1\n1,2,3\n",
     "a:text=x\\ny; b:int=1; ",
     {"Skipping line 4: expected 2 fields, saw 3"}},
    {"a longer first data line labels the rows",
     "a,b\nr1,1,2\nr2,3,4\n",
     "label :text=r1|r2; a:int=1|3; b:int=2|4; ",
     {}},
    {"a trailing comma on data lines",
     "a,b\n1,2,\n3,4,\n",
     "label :int=1|3; a:int=2|4; b:real=-|-; ",
     {}},
    {"lines longer than the labelled width are dropped",
     "a\nr,1\ns,2,3\n",
     "label :text=r; a:int=1; ",
     {"Skipping line 3: expected 2 fields, saw 3"}},
    {"empty and repeated names",
     "x,,x,x.1,x\n1,2,3,4,5\n",
     "x:int=1; Unnamed: 1:int=2; x.1:int=3; x.1.1:int=4; x.2:int=5; ",
     {}},
    {"header only", "a,b\n", "a:text=; b:text=; ", {}},
    {"control characters and UTF-8 pass through",
     "a\n\"t\tb\"\nd\xC3\xA9j\xC3\xA0\n",
     "a:text=t\\tb|d\xC3\xA9j\xC3\xA0; ",
     {}},
};

class ReadCases : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadCases, GivesTheSameTableUnderEveryBlockSize) {
    const ReadCase& c = GetParam();
    // With blocks of 1 byte, every quoted field, doubled quote, CRLF pair, byte-order mark and
    // UTF-8 sequence is split between blocks. Sizes 2, 3 and 7 move the cuts to other places, and
    // 1 MiB holds each input whole.
    for (const size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{1} << 20}) {
        // The list is made anew for each block size, so the comparison sees the warnings of one
        // read only.
        std::vector<std::string> warnings;
        const Table t = parse_table(c.text, warnings, block);
        EXPECT_EQ(describe(t), c.expected) << "block size " << block;
        EXPECT_EQ(warnings, c.warnings) << "block size " << block;
    }
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name and needs the
// names to be unique. Two cases that differ only in punctuation would clash here.
INSTANTIATE_TEST_SUITE_P(Csv, ReadCases, testing::ValuesIn(read_cases),
                         [](const testing::TestParamInfo<ReadCase>& case_info) {
                             std::string n;
                             // The cast to unsigned char is needed because std::isalnum is
                             // undefined for negative values other than EOF. "one past the 64-bit
                             // range" becomes "one_past_the_64_bit_range".
                             for (const char ch : std::string(case_info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

TEST(Csv, CrlfAndLfGiveTheSameTable) {
    // The text has one line break inside quotes, an empty last field, a blank line and a doubled
    // quote before a closing one, so each meets a carriage return in the second version.
    const std::string lf = "year,client,d\n2021,\"a\nb\",1.5\n2022,c,\n\n2023,\"q\"\"\",3\n";
    std::string crlf;
    for (const char ch : lf) {
        // The carriage return goes in before every line feed, whether it ends a line or lies
        // inside quotes.
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    std::vector<std::string> w1, w2;
    // The line break inside the quoted field is CRLF too; that one stays as data.
    const std::string a = describe(parse_table(lf, w1));
    std::string b = describe(parse_table(crlf, w2));
    const std::string cr = "\\r\\n";
    // describe() shows the break in its escaped form, so the search is for a backslash form and
    // not for the raw bytes. One replacement is enough because the text has a single quoted break;
    // a second one would need its own. If the sequence were absent, find() would give npos and
    // replace() would throw, failing the test.
    b.replace(b.find(cr), cr.size(), "\\n");
    EXPECT_EQ(a, b);
}

// `message_part` need only occur somewhere in the message, so wording around it may change without
// breaking a case.
struct FailCase {
    const char* name;
    std::string text;
    std::string message_part;
};

TEST(Csv, FailuresNameThePlace) {
    const std::vector<FailCase> cases = {
        {"empty", "", "no header line"},
        {"blank only", "\n \n\t\n", "no header line"},
        {"open quote", "a,b\n1,2\n3,\"never closed\n4,5\n",
         "line 3: a quoted field opened on this line is never closed"},
        {"bad byte", "a\nok\n\xFF\n", "line 3, column 1: byte 0xff is not UTF-8"},
        {"cut sequence at the end", "a\n\xE2\x82", "ends inside the UTF-8 sequence"},
    };
    for (const FailCase& c : cases) {
        // One-byte blocks make the reader carry the open quote or the cut UTF-8 sequence from
        // block to block; with 1 MiB the failure arises inside a single block. Both must give the
        // same place.
        for (const size_t block : {size_t{1}, size_t{1} << 20}) {
            std::vector<std::string> warnings;
            try {
                parse_table(c.text, warnings, block, "data.csv");
                // ADD_FAILURE doesn't leave the test, so a case that wrongly succeeds is reported
                // and the remaining ones still run.
                ADD_FAILURE() << c.name << ": no failure";
            } catch (const DataFileError& e) {
                const std::string what = e.what();
                // The source name passed to parse_table must appear in the message, since it is
                // what tells the user which input failed.
                EXPECT_NE(what.find("data.csv"), std::string::npos) << c.name << ": " << what;
                EXPECT_NE(what.find(c.message_part), std::string::npos) << c.name << ": " << what;
            }
        }
    }
}

TEST(Csv, DecimalsAreCorrectlyRounded) {
    std::vector<std::string> warnings;
    const Table t = parse_table("a\n0.1\n2.675\n1e-320\n123456789.123456789\n", warnings);
    // This stops the test if the type is wrong, because the checks below read the `real` member of
    // each value.
    ASSERT_EQ(t.columns[0].type(), ColumnType::real);
    // The comparisons are exact, without a tolerance: the parsed value must be the very double the
    // compiler makes of the same literal. 2.675 has no exact binary form, and 1e-320 is subnormal,
    // a range where a shortcut through powers of ten loses digits.
    EXPECT_EQ(t.columns[0].value_at(0).real, 0.1);
    EXPECT_EQ(t.columns[0].value_at(1).real, 2.675);
    EXPECT_EQ(t.columns[0].value_at(2).real, 1e-320);
    EXPECT_EQ(t.columns[0].value_at(3).real, 123456789.123456789);
}

TEST(Csv, NarrowStorageWidensWithoutLosingValues) {
    std::string text = "a\n";
    // The values pass the signed limits one by one: -128 and 127 just fit in 8 bits, 300 needs 16,
    // -40000 and 70000 need 32, 5000000000 needs 64. The smallest 64-bit number is written as a
    // subtraction because its digits alone don't fit a signed literal. The final 2 checks that a
    // small value still reads back after the widest one.
    const std::vector<int64_t> values = {
        1, -128, 127, 300, -40000, 70000, 5000000000, -9223372036854775807 - 1, 2};
    for (const int64_t v : values)
        text += std::to_string(v) + "\n";
    std::vector<std::string> warnings;
    const Table t = parse_table(text, warnings);
    ASSERT_EQ(t.columns[0].type(), ColumnType::integer);
    // All cells are read after the last one has been stored, so values written before each
    // widening are checked too.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(t.columns[0].value_at(i).integer, values[i]);
}

TEST(Csv, HugeHeaderAndLongLine) {
    // The names c0 to c99999 with their commas take 688889 bytes, so at 4096 bytes a block the
    // header alone spans about 169 blocks.
    std::string header;
    for (int i = 0; i < 100000; ++i)
        header += (i ? ",c" : "c") + std::to_string(i);
    // The only data line is one field of five million bytes, more than 1200 blocks long. It is
    // also 99999 fields short, so the other columns must be padded with missing cells.
    std::string line(5'000'000, 'x');
    std::vector<std::string> warnings;
    const Table t = parse_table(header + "\n" + line + "\n", warnings, 4096);
    // The count is asserted before the columns are indexed.
    ASSERT_EQ(t.columns.size(), 100000u);
    EXPECT_EQ(t.columns[0].value_at(0).text.size(), line.size());
    EXPECT_TRUE(t.columns[1].is_missing(0));
}

// The whole outcome of a read: table, warnings and failure message.
std::string outcome(std::string_view text, size_t block, unsigned threads) {
    // When the read fails, these warnings are left out of the result: failing inputs are compared
    // by their message alone.
    std::vector<std::string> warnings;
    try {
        const Table t = parse_table(text, warnings, block, "data.csv", threads);
        // The row count leads the string, so a lost or doubled row shows at once when two outcomes
        // differ.
        std::string out = std::to_string(t.rows) + " rows; " + describe(t);
        for (const std::string& w : warnings)
            out += "\n" + w;
        return out;
    } catch (const DataFileError& e) {
        return std::string("failure: ") + e.what();
    }
}

// Inputs whose blocks disagree: quoted line breaks across block ends, late type changes, late
// texts in number columns, over-long lines, labels, CRLF, blank lines, a byte-order mark, bad
// UTF-8 and an unclosed quote far from the start.
std::vector<std::pair<std::string, std::string>> tricky_inputs() {
    std::vector<std::pair<std::string, std::string>> inputs;
    const auto rows = [](size_t n, const std::string& row) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += row;
        return out;
    };
    inputs.emplace_back("quoted line breaks",
                        "a,b,c\n" + rows(40, "1,\"x\ny, \"\"z\"\"\n\n\",2.5\n3,plain,4\n"));
    inputs.emplace_back("a quoted field spanning many blocks",
                        "a,b\n1,x\n2,\"" + std::string(300, '\n') + "end\"\n3,y\n4,z,extra\n");
    inputs.emplace_back("over-long lines", "a,b\n" + rows(30, "1,2\n3,4,5\n\"q\nq\",6,7\n"));
    // Sixty integer rows come first, so blocks already read as integers have to agree with a last
    // block whose missing cell makes the column real.
    inputs.emplace_back("late missing cell makes a column real",
                        "a,b\n" + rows(60, "1,2\n") + ",3\n");
    inputs.emplace_back("late decimal makes a column real", "a\n" + rows(60, "7\n") + "7.5\n");
    // The first column must end as texts with the cells exactly as written, after sixty rows that
    // looked like numbers.
    inputs.emplace_back("late text in a number column", "a,b\n" + rows(60, "1,2.5\n") + "x,3\n");
    inputs.emplace_back("late number in a text column", "a,b\n" + rows(60, "x,1\n") + "2,3\n");
    inputs.emplace_back(
        "texts in two columns at different places",
        "a,b,c\n" + rows(20, "1,2,3\n") + "q,2,3\n" + rows(20, "1,2,3\n") + "1,2,r\n");
    inputs.emplace_back("only missing cells until late",
                        "a,b\n" + rows(50, ",1\n") + "5,1\nNA,2\n");
    // The first data line has three fields against two names, so its first is a label and the
    // width is 3. "s,3" is then padded and "t,4,5,6" dropped. A later block can't work this out
    // from its own lines; it needs the width settled at the start.
    inputs.emplace_back("labels", "a,b\n" + rows(30, "r,1,2\ns,3\nt,4,5,6\n"));
    inputs.emplace_back("CRLF and blank lines",
                        "\r\n \t\r\na,b\r\n" + rows(40, "1,\"x\r\ny\"\r\n\r\n  \r\n2,z\r\n"));
    inputs.emplace_back("byte-order mark", "\xEF\xBB\xBFyear,x\n" + rows(40, "2021,\"a,b\"\n"));
    inputs.emplace_back("bad UTF-8 late", "a,b\n" + rows(50, "1,\xC3\xA9t\xC3\xA9\n") +
                                              "2,\xC3(\n" + rows(10, "3,x\n"));
    inputs.emplace_back("bad UTF-8 after an over-long line",
                        "a\n" + rows(30, "1\n1,2\n") + "\xFF\n");
    // The last two bytes begin a three-byte sequence, so the fault shows only when the data ends.
    inputs.emplace_back("cut UTF-8 at the end", "a\n" + rows(50, "x\n") + "\xE2\x82");
    inputs.emplace_back("unclosed quote at the end",
                        "a,b\n" + rows(50, "1,\"q\nq\"\n") + "2,\"open\n3,4\n");
    inputs.emplace_back("unclosed quote in the header", "a,\"b\n" + rows(50, "1,2\n"));
    // A stray quote makes the rest of the data one quoted field: the blocks inside it are
    // carried whole, whether they hold no quote or doubled ones, and parsed once it ends.
    inputs.emplace_back("stray quote open to the end", "a,b\n1,x\n2,\"open\n" + rows(300, "3,4\n"));
    inputs.emplace_back("stray quote closed far on",
                        "a,b\n1,x\n2,\"open\n" + rows(200, "3,4\n") + "end\",5\n6,7\n8,9,10\n");
    inputs.emplace_back(
        "doubled quotes inside a long quoted field",
        "a,b\n1,\"" + rows(100, "p,\"\"q\"\",r\n") + rows(100, "s\n") + "end\"\n3,y\n");
    inputs.emplace_back("header only after blank lines", "\n\n" + rows(50, " \n") + "a,b\n\n");
    inputs.emplace_back("text after a closing quote",
                        "a,b\n" + rows(40, "\"ab\"cd,\"\"\"q\"\"\"\n"));
    // The last byte of the data is a closing quote, so only the end of the input can tell that it
    // isn't the first half of a doubled one.
    inputs.emplace_back("no line feed at the end", "a,b\n" + rows(40, "1,2\n") + "3,\"4\"");
    // A larger mixture, the same every run.
    std::mt19937 random(42);
    // The C++ standard fixes the numbers std::mt19937 gives for a seed, and they are used through
    // plain remainders, so the text doesn't depend on the standard library.
    const std::vector<std::string> cells = {"1",   "-2",  "2019",    "3.25",     "",
                                            "NA",  "x",   "\"a,b\"", "\"l\nf\"", "\"q\"\"\"",
                                            " 7 ", "1e3", "\xC3\xA9"};
    std::string mixture = "y,m,c,d\n";
    for (int r = 0; r < 3000; ++r) {
        // About one row in fifty has five fields against the header's four, which spreads dropped
        // lines and their warnings through the blocks.
        const int fields = random() % 50 == 0 ? 5 : 4;
        for (int f = 0; f < fields; ++f) {
            if (f > 0) mixture += ',';
            // Mostly numbers in the first two columns, so that a late text forces a second read.
            mixture += f < 2 && random() % 400 != 0 ? std::to_string(random() % 3000)
                                                    : cells[random() % cells.size()];
        }
        // The two kinds of line end are mixed in one input, so a reader can't settle on one from
        // the first line.
        mixture += random() % 20 == 0 ? "\r\n" : "\n";
        if (random() % 100 == 0) mixture += "\n";
    }
    inputs.emplace_back("seeded mixture", mixture);
    return inputs;
}

TEST(Csv, ThreadsAndBlockSizesGiveTheSameOutcome) {
    for (const auto& [name, text] : tricky_inputs()) {
        // The reference is a read on one thread with a block larger than any of these inputs, so
        // nothing is cut or merged. This test checks only agreement with it; the expected tables
        // written out in `read_cases` check what is right.
        const std::string expected = outcome(text, size_t{1} << 20, 1);
        for (const size_t block : {size_t{1}, size_t{5}, size_t{16}, size_t{64}, size_t{1000}}) {
            for (const unsigned threads : {1u, 2u, 3u, 8u}) {
                EXPECT_EQ(outcome(text, block, threads), expected)
                    << name << ", block size " << block << ", " << threads << " threads";
            }
        }
    }
}

// Each column's first cell that is neither missing nor a finite number, as "line=text", and the
// number of such cells. With `compared`, no column is stored and each is compared with the number
// 0, as a failed-connection count compares `blocks`: the load must then count them itself.
std::string non_numbers(std::string_view text, size_t block, unsigned threads,
                        bool compared = false) {
    std::vector<std::string> warnings;
    KeptColumns kept = KeptColumns::all();
    if (compared) {
        kept = KeptColumns();
        // Only the header line is parsed, to learn the column names that the comparisons need.
        // Without a line feed, npos + 1 wraps to 0 and the empty text fails for want of a header,
        // so every input here must have one.
        const Table head = parse_table(text.substr(0, text.find('\n') + 1), warnings);
        for (const Column& c : head.columns)
            kept.keep_rows_equal(c.name(), Value::of_integer(0));
    }
    const Table t = parse_table(text, warnings, block, "data.csv", threads, kept);
    std::string out;
    for (const Column& c : t.columns) {
        out += c.name() + ":";
        // A column of numbers and missing cells has no first cell to show and gives "a: #0; ".
        // Otherwise the line and the original text come first, as in "a:82=4x5 #2; ".
        if (const std::optional<CellAtLine>& first = c.first_non_number())
            out += std::to_string(first->line) + "=" + first->text;
        out += " #" + std::to_string(count_non_numbers(c)) + "; ";
    }
    return out;
}

TEST(Csv, FirstCellThatIsNotANumberIsFoundUnderEveryBlockSizeAndThreadCount) {
    const auto rows = [](size_t n, const std::string& row) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += row;
        return out;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"late texts in an integer column", "a,b\n" + rows(80, "1,2.5\n") + "4x5,3\ny,4\n",
         "a:82=4x5 #2; b: #0; "},
        {"late infinities in a real column", "a,b\n" + rows(80, "1,2.5\n") + "5,1e309\n6,-1e309\n",
         "a: #0; b:82=1e309 #2; "},
        {"a text column from its first cell", "a,b\nx,1\n" + rows(60, "y,2\nx,3\n"),
         "a:2=x #121; b: #0; "},
        {"lines counted across quoted line breaks and a dropped line",
         "a,b\n" + rows(30, "\"p\nq\",1\n") + "x,2,3\ny, \n", "a:2=p\nq #31; b:63=  #1; "},
        {"missing cells and numbers only", "a,b\n" + rows(40, ",1\nNA,2.5\n-nan, 3 \n"),
         "a: #0; b: #0; "},
        {"a header line repeated in the middle",
         "year,d\n" + rows(40, "2021,30\n") + "year,d\n" + rows(40, "2022,45\n"),
         "year:42=year #1; d:42=d #1; "},
        {"the same text early and late, numbers between", "a\n1\nz\n" + rows(60, "2\n") + "z\nw\n",
         "a:3=z #3; "},
        {"an infinity before a text, read again as text",
         "a\n" + rows(50, "1.5\n") + "1e999\n" + rows(20, "2\n") + "q\n", "a:52=1e999 #2; "},
    };
    for (const Case& c : cases) {
        for (const size_t block : {size_t{1}, size_t{5}, size_t{16}, size_t{64}, size_t{1} << 20}) {
            for (const unsigned threads : {1u, 2u, 3u, 8u}) {
                EXPECT_EQ(non_numbers(c.text, block, threads), c.expected)
                    << c.name << ", block size " << block << ", " << threads << " threads";
                // The expected string is the same as for stored columns, so counting during the
                // load must match counting over the kept cells.
                EXPECT_EQ(non_numbers(c.text, block, threads, true), c.expected)
                    << c.name << ", not stored, block size " << block << ", " << threads
                    << " threads";
            }
        }
    }
}

TEST(Csv, FailuresInLateBlocksNameTheirPlace) {
    const auto rows = [](size_t n, const std::string& row) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += row;
        return out;
    };
    // Line 52 holds the bad byte at offset 4 + 50 * 4 + 3 (counted from 1).
    const std::string bad = "a,b\n" + rows(50, "1,x\n") + "2,\xFF\n";
    const std::string open = "a,b\n" + rows(50, "1,\"q\nq\"\n") + "2,\"open\n3,4\n";
    for (const unsigned threads : {1u, 4u}) {
        // The whole message is compared, with its advice on converting the file, so a change of
        // wording has to be made here too.
        EXPECT_EQ(outcome(bad, 8, threads),
                  "failure: data.csv: line 52, column 3: byte 0xff is not UTF-8 (is the file "
                  "Latin-1? convert it with iconv -f latin1 -t utf-8)");
        EXPECT_EQ(
            outcome(open, 8, threads),
            "failure: data.csv: line 102: a quoted field opened on this line is never closed");
    }
}

TEST(Csv, LoadsFilesWithEveryThreadCount) {
    // The process id in the name keeps test processes running at the same time from writing to
    // each other's file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("ks_csv_reader_test_" + std::to_string(::getpid()) + ".csv");
    std::string text = "year,client,d\n";
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(2000 + i % 30) + ",\"c, " + std::to_string(i % 7) + "\"," +
                (i % 1000 == 999 ? "" : std::to_string(i % 13) + ".5") + "\n";
    text += "1,2,3,4\n";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is loaded. Binary mode keeps the bytes equal to `text`.
    std::ofstream(path, std::ios::binary) << text;
    std::vector<std::string> reference_warnings;
    const std::string reference = describe(parse_table(text, reference_warnings));
    for (const unsigned threads : {0u, 1u, 3u}) {
        for (const size_t block : {size_t{0}, size_t{4096}}) {
            std::vector<std::string> warnings;
            LoadOptions options;
            options.threads = threads;
            options.block_size = block;
            const Table t = load_table(path.string(), warnings, options);
            EXPECT_EQ(describe(t), reference) << threads << " threads, block " << block;
            EXPECT_EQ(warnings,
                      std::vector<std::string>{"Skipping line 20002: expected 3 fields, saw 4"});
        }
    }
    // The EXPECT checks above don't leave the test, so the file is removed after a mismatch too.
    std::filesystem::remove(path);
}

// bzip2 blocks are decoded on threads the loader lends to the reader: the table, the warnings and
// the failures are those of the plain text whatever the threads and the block size.
/// The table `path` loads into with `threads` and `block` bytes a block, described, with its
/// warnings; or the failure's message.
std::string described_load(const std::string& path, unsigned threads, size_t block) {
    // Warnings are added as " [...]" after the table, and the tests below build their expected
    // strings in the same form. A failure gives the bare message, without the "failure: " that
    // outcome() puts before it.
    try {
        std::vector<std::string> warnings;
        LoadOptions options;
        options.threads = threads;
        options.block_size = block;
        std::string got = describe(load_table(path, warnings, options));
        for (const std::string& w : warnings)
            got += " [" + w + "]";
        return got;
    } catch (const DataFileError& e) {
        return e.what();
    }
}

TEST(Csv, Bzip2FilesLoadAsThePlainTextWithEveryThreadCountAndBlockSize) {
    std::string text = "year,client,d\n";
    for (int i = 0; i < 60000; ++i) {
        text += std::to_string(2000 + i % 30) + ",\"c, " + std::to_string(i * 7919 % 1009) + "\"," +
                std::to_string(i % 13) + ".5\n";
        if (i == 30000) text += "1,2,3,4\n";
    }
    // A late text in the last column makes the loader read the file again.
    const std::string retyped = text + "2030,z,late\n";
    // The cut takes no heed of line ends, so a line may begin in one stream and end in another,
    // with an empty stream between them.
    const size_t half = text.size() / 2;
    struct Case {
        const char* name;
        std::string bytes;
        const std::string* plain;  // nullptr: a failure, the same under every choice
    };
    const std::vector<Case> cases = {
        {"many blocks", test::bzip2_of(text, 1), &text},
        {"streams of different block sizes",
         test::bzip2_of(text.substr(0, half), 1) + test::bzip2_of("", 9) +
             test::bzip2_of(text.substr(half), 4),
         &text},
        {"read twice", test::bzip2_of(retyped, 2), &retyped},
        {"damaged",
         [&] {
             std::string z = test::bzip2_of(text, 1);
             // The exclusive or flips one bit, so the byte is sure to change, and it lies far
             // enough in that earlier blocks decode before the damage is met.
             z[z.size() * 2 / 3] = static_cast<char>(z[z.size() * 2 / 3] ^ 0x10);
             return z;
         }(),
         nullptr},
    };
    const test::ScratchDir scratch("ks-load-bzip2");
    const std::string path = (scratch.path() / "data.csv.bz2").string();
    for (const Case& c : cases) {
        test::write_file(path, c.bytes);
        std::string expected;
        if (c.plain != nullptr) {
            std::vector<std::string> warnings;
            expected = describe(parse_table(*c.plain, warnings));
            for (const std::string& w : warnings)
                expected += " [" + w + "]";
        }
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            for (const size_t block : {size_t{4096}, size_t{100000}, size_t{0}}) {
                const std::string got = described_load(path, threads, block);
                // A damaged file has no plain text to compare with. The first combination, 1
                // thread and 4096 bytes, supplies the message and has its beginning checked; the
                // other eleven must then repeat it exactly, with the same block position.
                if (c.plain == nullptr && expected.empty()) {
                    expected = got;
                    EXPECT_TRUE(got.starts_with(path + ": damaged bzip2 data (block at byte "))
                        << got;
                }
                // The strings can run to a megabyte, so they are compared with == and only the
                // first 200 characters of a mismatch are printed.
                EXPECT_TRUE(got == expected) << c.name << ", " << threads << " threads, block "
                                             << block << ": " << got.substr(0, 200);
            }
        }
    }
}

// gzip, xz and zstd input is read ahead on a thread the loader lends to the reader: the table, the
// warnings and the failures are those of the plain text whatever the threads and the block size.
TEST(Csv, StreamFormatsLoadAsThePlainTextWithEveryThreadCountAndBlockSize) {
    // Numbers that compress poorly, so that the compressed files span several input blocks.
    std::string text = "year,client,d\n";
    // The counter is 64 bits wide because the products below pass 32 bits: 59999 * 2654435761 is
    // about 1.6e14.
    for (uint64_t i = 0; i < 60000; ++i) {
        text += std::to_string(2000 + i % 30) + ",c" + std::to_string(i * 2654435761 % 1000003) +
                "," + std::to_string(i * 40503 % 99991) + ".5\n";
        if (i == 30000) text += "1,2,3,4\n";
    }
    // A late text in the last column makes the loader read the file again.
    const std::string retyped = text + "2030,z,late\n";
    // The compressed bytes are kept because the truncated case is cut from the same data that the
    // first case loads whole.
    const std::string gzipped = test::gzip_of(text, 1);
    struct Case {
        const char* name;
        const char* ending;
        std::string bytes;
        const std::string* plain;  // nullptr: the failure `message` follows the path
        std::string message;
    };
    const std::vector<Case> cases = {
        {"gzip", ".gz", gzipped, &text, ""},
        {"gzip read twice", ".gz", test::gzip_of(retyped, 1), &retyped, ""},
        {"gzip truncated", ".gz", test::cut(gzipped, gzipped.size() * 2 / 3), nullptr,
         ": truncated gzip data"},
        {"xz", ".xz", test::xz_of(text), &text, ""},
        {"zstd", ".zst", test::zstd_of(text, 1), &text, ""},
        {"zstd read twice", ".zst", test::zstd_of(retyped, 1), &retyped, ""},
    };
    const test::ScratchDir scratch("ks-load-stream");
    for (const Case& c : cases) {
        const std::string path = (scratch.path() / "data.csv").string() + c.ending;
        test::write_file(path, c.bytes);
        // For a failing case this is the whole expected message. Rows decoded before the cut must
        // not come back as a shorter table. For the other cases it is replaced below by the
        // described table.
        std::string expected = path + c.message;
        if (c.plain != nullptr) {
            std::vector<std::string> warnings;
            // The reference comes from the uncompressed text parsed in memory, so it doesn't pass
            // through the decoders or the files under test.
            expected = describe(parse_table(*c.plain, warnings));
            for (const std::string& w : warnings)
                expected += " [" + w + "]";
        }
        for (const unsigned threads : {1u, 3u, 8u}) {
            for (const size_t block : {size_t{4096}, size_t{0}}) {
                const std::string got = described_load(path, threads, block);
                EXPECT_TRUE(got == expected) << c.name << ", " << threads << " threads, block "
                                             << block << ": " << got.substr(0, 200);
            }
        }
    }
}

}  // namespace
}  // namespace ks
