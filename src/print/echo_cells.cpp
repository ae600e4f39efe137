// Cell texts of the table echo: numbers, texts and labels as the echo writes them.
#include "print/echo_cells.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "io/escape_text.hpp"

namespace ks::detail {

namespace {

// Turns the shown rows of a column into the strings that the echo later pads and joins, one per
// entry of `rows` and in the same order. Integers and texts are written cell by cell; reals take
// two passes, because one value can change the decimals or the notation of the whole column. Row
// labels reuse the column cells, except for text columns, and may then lose the blank kept for a
// sign.
constexpr int real_decimals = 6;
// A fixed text longer than this turns a column holding a value above one million to exponents.
constexpr size_t max_fixed_large = 12;
constexpr double tiny_limit = 1e-6;
constexpr double large_limit = 1e6;
constexpr std::string_view missing_text = "NaN";

// Writes `v` after a blank, or after its own minus sign.
std::string signed_text(double v, std::chars_format format) {
    // Large enough for the fixed form of the largest double with six decimals.
    char buf[400];
    buf[0] = ' ';
    const auto res = std::to_chars(buf + 1, buf + sizeof buf, v, format, real_decimals);
    // The number is written from buf[1], so the blank in buf[0] is taken in only when no minus
    // sign came first: 1.5 gives " 1.500000", -1.5 gives "-1.500000".
    const char* const first = buf[1] == '-' ? buf + 1 : buf;
    return std::string(first, static_cast<const char*>(res.ptr));
}

std::string integer_text(int64_t v) {
    char buf[24];
    buf[0] = ' ';
    const auto res = std::to_chars(buf + 1, buf + sizeof buf, v);
    const char* const first = buf[1] == '-' ? buf + 1 : buf;
    return std::string(first, static_cast<const char*>(res.ptr));
}

// Expects a fixed text with six decimals. The count stops at six, so " 30.000000" gives 6 and the
// zero before the point is not reached.
size_t trailing_zeros(std::string_view s) {
    size_t n = 0;
    while (n < static_cast<size_t>(real_decimals) && s[s.size() - 1 - n] == '0')
        ++n;
    return n;
}

}  // namespace

size_t code_points(std::string_view s) {
    return static_cast<size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

void cut_long_text(std::string& s) {
    if (code_points(s) <= echo_max_cell) return;
    constexpr size_t keep = echo_max_cell - 3;
    size_t seen = 0;
    size_t at = 0;
    for (; at < s.size(); ++at) {
        // Stops at the first byte of the 48th character, so a multi-byte character is not split;
        // 47 characters and the dots make 50, and cutting the result again changes nothing.
        if ((static_cast<unsigned char>(s[at]) & 0xc0) != 0x80 && seen++ == keep) break;
    }
    s.resize(at);
    s += "...";
}

std::vector<std::string> real_cells(std::span<const double> values) {
    bool exponent = false;
    bool large = false;
    for (const double v : values) {
        const double m = std::fabs(v);
        // Zero does not count as tiny, and NaN fails both comparisons, so neither changes the
        // notation.
        if (v != 0 && m < tiny_limit) exponent = true;
        if (m > large_limit) large = true;
    }

    std::vector<std::string> cells;
    cells.reserve(values.size());
    if (!exponent) {
        // The cell with the fewest trailing zeros decides: 1.5 has five and 2.25 has four, so four
        // go and they read 1.50 and 2.25.
        size_t shared_zeros = real_decimals;
        for (const double v : values) {
            cells.push_back(std::isnan(v) ? std::string(missing_text)
                                          : signed_text(v, std::chars_format::fixed));
            // Infinities have no decimals to share.
            if (std::isfinite(v))
                shared_zeros = std::min(shared_zeros, trailing_zeros(cells.back()));
        }
        // One decimal always stays: 30 reads 30.0, not 30.
        const size_t drop = std::min<size_t>(shared_zeros, real_decimals - 1);
        size_t longest = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (std::isfinite(values[i])) cells[i].resize(cells[i].size() - drop);
            longest = std::max(longest, cells[i].size());
        }
        // The length is taken after trimming and includes the blank: 1234567.5 takes 10 characters
        // and stays fixed, 1234567.123456 takes 15 and turns the whole column to exponents.
        if (!(large && longest > max_fixed_large)) return cells;
        cells.clear();
    }
    for (const double v : values) {
        cells.push_back(std::isnan(v) ? std::string(missing_text)
                                      : signed_text(v, std::chars_format::scientific));
    }
    return cells;
}

std::vector<std::string> column_cells(const Column& column, std::span<const size_t> rows) {
    std::vector<std::string> cells;
    switch (column.type()) {
        case ColumnType::integer:
            cells.reserve(rows.size());
            for (const size_t r : rows)
                cells.push_back(integer_text(column.value_at(r).integer));
            break;
        case ColumnType::real: {
            std::vector<double> values;
            values.reserve(rows.size());
            // A missing cell reads as not-a-number, as it is stored.
            for (const size_t r : rows)
                values.push_back(column.value_at(r).as_double());
            cells = real_cells(values);
            break;
        }
        case ColumnType::text:
            cells.reserve(rows.size());
            for (const size_t r : rows) {
                const Value v = column.value_at(r);
                cells.push_back(v.kind == Value::Kind::missing ? " " + std::string(missing_text)
                                                               : " " + escape_text(v.text));
            }
            break;
    }
    // The leading blank counts as a character here, so a text of exactly 50 is cut in a data
    // column but stays whole as a label.
    for (std::string& cell : cells)
        cut_long_text(cell);
    return cells;
}

std::vector<std::string> label_cells(const Column& column, std::span<const size_t> rows) {
    std::vector<std::string> cells;
    if (column.type() == ColumnType::text) {
        cells.reserve(rows.size());
        for (const size_t r : rows) {
            const Value v = column.value_at(r);
            cells.push_back(v.kind == Value::Kind::missing ? std::string(missing_text)
                                                           : escape_text(v.text));
        }
    } else {
        cells = column_cells(column, rows);
        // A single negative label keeps the blanks of the others: 3 and 7 become "3" and "7", but
        // -3 and 7 stay "-3" and " 7".
        bool all_blank = true;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!column.is_missing(rows[i]) && cells[i].front() != ' ') all_blank = false;
        }
        if (all_blank) {
            for (size_t i = 0; i < rows.size(); ++i) {
                // A missing real reads "NaN" without a blank, so erasing there would take its
                // first letter.
                if (!column.is_missing(rows[i])) cells[i].erase(0, 1);
            }
        }
    }
    for (std::string& cell : cells)
        cut_long_text(cell);
    return cells;
}

}  // namespace ks::detail
