// Reading the cells of a column as numbers, and the warnings about those that are not.
#include "cell_numbers.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "io/escape_text.hpp"
#include "load/finite_number.hpp"

namespace ks {

namespace {

/// "3 audio_duration values are not numbers", or the singular form for one.
std::string counted(int64_t n, const Column& c) {
    return std::to_string(n) + " " + escape_text(c.name()) +
           (n == 1 ? " value is not a number" : " values are not numbers");
}

std::string first_at(const CellAtLine& cell) {
    return " (first at line " + std::to_string(cell.line) + ": \"" + escape_text(cell.text) + "\")";
}

}  // namespace

std::vector<double> text_numbers(const Column& c) {
    // The index is the text code, so a caller looks a cell's number up by its code instead of
    // parsing the text again.
    std::vector<double> numbers(c.text_count());
    for (size_t code = 0; code < numbers.size(); ++code)
        numbers[code] =
            finite_number(c.text(code)).value_or(std::numeric_limits<double>::quiet_NaN());
    return numbers;
}

Column real_column_of_texts(const Column& c) {
    const std::vector<double> numbers = text_numbers(c);
    std::vector<double> cells(c.size());
    // A negative code marks a missing cell and must not be used as an index. With the texts "4"
    // and "4x5", the codes 0, 1, 0, -1 become 4, NaN, 4, NaN.
    c.visit_codes([&](auto codes) {
        for (size_t r = 0; r < cells.size(); ++r)
            cells[r] = codes[r] < 0 ? std::numeric_limits<double>::quiet_NaN()
                                    : numbers[static_cast<size_t>(codes[r])];
    });
    return Column::of_reals(c.name(), std::move(cells));
}

int64_t count_non_numbers(const Column& c) {
    // Without stored cells there is nothing to walk, so this test has to come before the visits
    // below.
    if (!c.stored()) return c.counted_non_numbers();
    int64_t n = 0;
    switch (c.type()) {
        case ColumnType::integer:
            break;
        // Infinity is what a decimal too large for a double has become. NaN is passed over, as it
        // stands for a missing cell.
        case ColumnType::real:
            c.visit_numbers([&](auto values) {
                for (const auto v : values)
                    n += std::isinf(v);
            });
            break;
        case ColumnType::text: {
            const std::vector<double> numbers = text_numbers(c);
            // Cells are tallied per code first, then the tallies of the codes whose text gave NaN
            // are added up. If "4x5" fills three cells, its code holds 3 and adds 3 to `n`.
            std::vector<int64_t> per_code(numbers.size(), 0);
            c.visit_codes([&](auto codes) {
                for (const auto code : codes)
                    if (code >= 0) ++per_code[static_cast<size_t>(code)];
            });
            for (size_t code = 0; code < numbers.size(); ++code)
                if (std::isnan(numbers[code])) n += per_code[code];
            break;
        }
    }
    return n;
}

std::optional<std::string> left_out_warning(const Column& c) {
    // The loader saw every cell: without a first one there is nothing to count.
    if (!c.first_non_number()) return std::nullopt;
    // Counting walks the whole column, so it comes after the cheap test above.
    const int64_t n = count_non_numbers(c);
    if (n == 0) return std::nullopt;
    return "Warning: " + counted(n, c) + (n == 1 ? " and was left out" : " and were left out") +
           first_at(*c.first_non_number());
}

std::optional<std::string> read_as_text_warning(const Column& c, std::string_view consequence) {
    // A real column can hold infinities and still gets no line here, because it was not turned
    // into text.
    if (c.type() != ColumnType::text || !c.first_non_number()) return std::nullopt;
    const int64_t n = count_non_numbers(c);
    if (n == 0) return std::nullopt;
    return "Warning: " + counted(n, c) + ", so the column is text and " + std::string(consequence) +
           first_at(*c.first_non_number());
}

}  // namespace ks
