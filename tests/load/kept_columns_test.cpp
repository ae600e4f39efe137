// Columns loaded without their values: the same types, ends, missing cells and equal rows as the
// stored columns, under every block size and thread count.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "error.hpp"
#include "load/load_table.hpp"
#include "print/echo.hpp"
#include "print/text_form.hpp"
#include "table/selection.hpp"

namespace ks {
namespace {

// A table of `rows` rows: a late text in the stored-or-not integer columns a (row 50) and g (one
// of the last rows), a missing cell making b real, missing spellings among the texts of c, a late
// decimal in d, quoted texts with doubled quotes and line breaks in e, only missing cells in f.
std::string sample(size_t rows, unsigned seed) {
    std::mt19937 random(seed);
    std::string csv = "a,b,c,d,e,f,g\n";
    for (size_t r = 0; r < rows; ++r) {
        csv += r == 50 ? "late" : std::to_string(random() % 5);
        csv += ',' + (r == 30 ? std::string() : std::to_string(random() % 3));
        const char* texts[] = {"x", "y", "NA", "", "z z"};
        csv += ',' + std::string(texts[random() % 5]);
        csv += ',' + (r + 3 == rows ? std::string("2.5") : std::to_string(random() % 7));
        csv += random() % 2 ? ",\"say \"\"hi\"\"\nthere\"" : ",\"plain, quoted\"";
        csv += ",NA";
        csv += ',' + (r + 2 == rows ? std::string("text") : std::to_string(r));
        csv += random() % 9 == 0 ? "\r\n" : "\n";
    }
    return csv;
}

// The plans a load may follow: nothing but the ends, missing cells everywhere, one column
// stored, and cells equal to a value in several columns.
std::vector<std::pair<std::string, KeptColumns>> plans() {
    std::vector<std::pair<std::string, KeptColumns>> p;
    p.emplace_back("ends only", KeptColumns());
    KeptColumns missing;
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"})
        missing.keep(name, Keep::missing_cells);
    p.emplace_back("missing cells", missing);
    p.emplace_back("a stored", KeptColumns().keep("a", Keep::values).keep_first(Keep::ends));
    p.emplace_back("equal rows", KeptColumns()
                                     .keep_rows_equal("a", Value::of_integer(1))
                                     .keep_rows_equal("b", Value::of_integer(2))
                                     .keep_rows_equal("c", Value::of_text("x"))
                                     .keep_rows_equal("g", Value::of_integer(7))
                                     .keep_rows_equal("d", Value::of_real(2.5)));
    return p;
}

// Everything a plan keeps, as text: types, the echo, the stored values, the missing cells and
// the equal rows where they were kept.
std::string kept_text(const Table& t, const KeptColumns& kept) {
    std::string out = echo_table(t) + "\n";
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const Column& c = t.columns[i];
        out += c.name() + ":" + std::to_string(static_cast<int>(c.type()));
        const Keep what = kept.of(i, c.name());
        for (size_t r = 0; r < t.rows; ++r) {
            if (what == Keep::values) out += " " + text_form(c.value_at(r));
            if (what >= Keep::missing_cells) out += c.is_missing(r) ? "-" : "+";
        }
        if (const HeldValue* option = kept.rows_equal(c.name()); option && what == Keep::rows_equal)
            for (const size_t r : select_rows(t.rows, {{&c, option->value()}}))
                out += " =" + std::to_string(r);
        out += "\n";
    }
    return out;
}

TEST(KeptColumns, AgreeWithStoredColumnsUnderEveryBlockSizeAndThreadCount) {
    for (const size_t rows : {size_t{0}, size_t{3}, size_t{60}, size_t{61}, size_t{200}}) {
        const std::string csv = sample(rows, static_cast<unsigned>(rows));
        std::vector<std::string> warnings;
        const Table whole = parse_table(csv, warnings);
        for (const auto& [name, kept] : plans()) {
            const std::string expected = kept_text(whole, kept);
            for (const size_t block : {size_t{1}, size_t{7}, size_t{64}, size_t{1} << 20}) {
                for (const unsigned threads : {1u, 2u, 8u}) {
                    const Table t = parse_table(csv, warnings, block, "data.csv", threads, kept);
                    EXPECT_EQ(kept_text(t, kept), expected)
                        << rows << " rows, " << name << ", block " << block << ", " << threads
                        << " threads";
                }
            }
        }
    }
}

TEST(KeptColumns, LateTextsRetypeStoredAndUnstoredColumnsAlike) {
    std::vector<std::string> warnings;
    const std::string csv = sample(200, 1);
    for (const auto& [name, kept] : plans()) {
        const Table t = parse_table(csv, warnings, 64, "data.csv", 3, kept);
        EXPECT_EQ(t.find("a")->type(), ColumnType::text) << name;
        EXPECT_EQ(t.find("g")->type(), ColumnType::text) << name;
        EXPECT_EQ(t.find("b")->type(), ColumnType::real) << name;
        EXPECT_EQ(t.find("d")->type(), ColumnType::real) << name;
        EXPECT_EQ(t.find("f")->type(), ColumnType::real) << name;
        // The cells before the late text keep their own texts.
        EXPECT_EQ(text_form(t.find("g")->value_at(197)), "197") << name;
        EXPECT_EQ(text_form(t.find("g")->value_at(198)), "text") << name;
    }
}

TEST(KeptColumns, ReadingWhatWasNotKeptFails) {
    std::vector<std::string> warnings;
    const Table t = parse_table(sample(200, 2), warnings, 1 << 20, "data.csv", 1,
                                KeptColumns().keep("b", Keep::missing_cells));
    const Column& b = *t.find("b");
    EXPECT_FALSE(b.is_missing(100));
    EXPECT_TRUE(b.is_missing(30));
    EXPECT_THROW(b.value_at(100), InternalError);
    EXPECT_THROW(select_rows(t.rows, {{&b, Value::of_integer(1)}}), InternalError);
    EXPECT_THROW(t.find("c")->is_missing(100), InternalError);
}

TEST(KeptColumns, RowLabelsKeepTheirEnds) {
    std::string csv = "a,b\n";
    for (int r = 0; r < 80; ++r)
        csv += "r" + std::to_string(r) + "," + std::to_string(r) + ",x\n";
    std::vector<std::string> warnings;
    const Table whole = parse_table(csv, warnings);
    const Table ends = parse_table(csv, warnings, 16, "data.csv", 2, KeptColumns());
    EXPECT_EQ(echo_table(ends), echo_table(whole));
    EXPECT_EQ(text_form(ends.labels.at(0).value_at(79)), "r79");
}

}  // namespace
}  // namespace ks
