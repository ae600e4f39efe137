// The echo of the loaded connection table: the table as aligned text.
#include "print/echo.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "io/escape_text.hpp"
#include "print/echo_cells.hpp"
#include "table/kept_columns.hpp"

namespace ks {

namespace detail {

namespace {

// The rows a column keeps when it is not stored are the rows shown here.
constexpr size_t max_full_rows = kept_all_rows_up_to;
constexpr size_t edge_rows = kept_end_rows;
// A layout whose longest line reaches this many characters loses columns.
constexpr size_t max_line = 80;
constexpr std::string_view dots_cell = " ...";

struct LabelColumn {
    std::vector<std::string> cells;  // blank where a repeated label is left out
    size_t width = 0;
};

// A data column as laid out: its name text and width depend on the layout, its cells do not.
struct ShownColumn {
    std::string name;
    const std::vector<std::string>* cells = nullptr;  // nullptr for the column of dots
    size_t width = 0;
};

std::vector<size_t> shown_rows(size_t rows) {
    std::vector<size_t> shown;
    if (rows <= max_full_rows) {
        for (size_t r = 0; r < rows; ++r)
            shown.push_back(r);
        return shown;
    }
    for (size_t r = 0; r < edge_rows; ++r)
        shown.push_back(r);
    for (size_t r = rows - edge_rows; r < rows; ++r)
        shown.push_back(r);
    return shown;
}

size_t widest(const std::vector<std::string>& cells) {
    size_t w = 0;
    for (const std::string& c : cells)
        w = std::max(w, code_points(c));
    return w;
}

std::string_view dots_for(size_t width) {
    return width > 3 ? "..." : "..";
}

void pad_left(std::string& out, std::string_view text, size_t width) {
    out.append(width - std::min(width, code_points(text)), ' ');
    out += text;
}

void pad_right(std::string& out, std::string_view text, size_t width) {
    out += text;
    out.append(width - std::min(width, code_points(text)), ' ');
}

std::vector<LabelColumn> row_labels(const Table& table, std::span<const size_t> rows,
                                    bool dots_row) {
    std::vector<LabelColumn> labels;
    if (table.labels.empty()) {
        LabelColumn numbers;
        for (const size_t r : rows) {
            char buf[24];
            const auto res = std::to_chars(buf, buf + sizeof buf, r);
            numbers.cells.emplace_back(buf, res.ptr);
        }
        labels.push_back(std::move(numbers));
    } else {
        for (const Column& column : table.labels)
            labels.push_back({label_cells(column, rows), 0});
    }
    for (LabelColumn& label : labels)
        label.width = std::max(widest(label.cells), dots_row ? size_t{2} : size_t{0});

    // With several label columns a label repeating the one above is left out while every label
    // to its left repeats too; the last label column is always shown.
    if (labels.size() > 1) {
        std::vector<size_t> repeats(rows.size(), 0);  // leading label columns that repeat
        for (size_t i = 1; i < rows.size(); ++i) {
            size_t j = 0;
            while (j + 1 < labels.size() && labels[j].cells[i] == labels[j].cells[i - 1])
                ++j;
            repeats[i] = j;
        }
        for (size_t i = 1; i < rows.size(); ++i) {
            for (size_t j = 0; j < repeats[i]; ++j)
                labels[j].cells[i].clear();
        }
    }
    return labels;
}

size_t labels_width(const std::vector<LabelColumn>& labels) {
    size_t w = labels.size() - 1;
    for (const LabelColumn& label : labels)
        w += label.width;
    return w;
}

std::string name_text(const Column& column, bool numeric) {
    return (numeric ? " " : "") + escape_text(column.name());
}

void set_width(ShownColumn& column, bool dots_row) {
    column.width = std::max(code_points(column.name), dots_row ? size_t{2} : size_t{0});
    if (column.cells != nullptr)
        column.width = std::max(column.width, widest(*column.cells));
    else
        column.width = std::max(column.width, dots_cell.size());
}

std::vector<std::string> render(const std::vector<LabelColumn>& labels,
                                const std::vector<ShownColumn>& columns, size_t row_count,
                                bool dots_row) {
    std::vector<std::string> lines;
    std::string line(labels_width(labels), ' ');
    for (const ShownColumn& c : columns) {
        line += ' ';
        pad_left(line, c.name, c.width);
    }
    lines.push_back(std::move(line));

    const auto data_line = [&](size_t i) {
        std::string out;
        for (size_t j = 0; j < labels.size(); ++j) {
            if (j > 0) out += ' ';
            pad_right(out, labels[j].cells[i], labels[j].width);
        }
        for (const ShownColumn& c : columns) {
            out += ' ';
            pad_left(out, c.cells != nullptr ? std::string_view((*c.cells)[i]) : dots_cell,
                     c.width);
        }
        return out;
    };
    const auto dots_line = [&] {
        std::string out;
        for (size_t j = 0; j < labels.size(); ++j) {
            if (j > 0) out += ' ';
            pad_right(out, dots_for(labels[j].width), labels[j].width);
        }
        for (const ShownColumn& c : columns) {
            out += ' ';
            pad_left(out, dots_for(c.width), c.width);
        }
        return out;
    };

    for (size_t i = 0; i < row_count; ++i) {
        if (dots_row && i == edge_rows) lines.push_back(dots_line());
        lines.push_back(data_line(i));
    }
    return lines;
}

// Position of the entry taken out of a list of n widths: n / 2, halves rounded to even.
size_t middle_entry(size_t n) {
    const size_t half = n / 2;
    return n % 2 == 1 && half % 2 == 1 ? half + 1 : half;
}

// The number of data columns kept on each side of the column of dots, or 0 when all fit.
size_t kept_per_side(size_t labels_w, const std::vector<ShownColumn>& columns) {
    size_t line_width = labels_w;
    for (const ShownColumn& c : columns)
        line_width += 1 + c.width;
    if (line_width < max_line) return 0;

    std::vector<size_t> widths{labels_w};
    for (const ShownColumn& c : columns)
        widths.push_back(c.width);
    long excess = static_cast<long>(line_width - (max_line - 1));
    while (excess > 0 && widths.size() > 1) {
        const size_t at = middle_entry(widths.size());
        excess -= static_cast<long>(widths[at] + 1);
        widths.erase(widths.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const size_t k = std::max<size_t>(widths.size() - 1, 2);
    return columns.size() > k ? k / 2 : 0;
}

std::string empty_table(const Table& table) {
    std::string out = "Empty DataFrame\nColumns: [";
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (i > 0) out += ", ";
        out += escape_text(table.columns[i].name());
    }
    out += "]\nIndex: []";
    return out;
}

}  // namespace

}  // namespace detail

std::string echo_table(const Table& table) {
    using namespace detail;
    if (table.rows == 0) return empty_table(table);

    const std::vector<size_t> rows = shown_rows(table.rows);
    const bool dots_row = table.rows > max_full_rows;
    const std::vector<LabelColumn> labels = row_labels(table, rows, dots_row);

    std::vector<std::vector<std::string>> cells;
    cells.reserve(table.columns.size());
    for (const Column& column : table.columns)
        cells.push_back(column_cells(column, rows));

    std::vector<ShownColumn> shown;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const Column& column = table.columns[i];
        shown.push_back({name_text(column, column.type() != ColumnType::text), &cells[i], 0});
        set_width(shown.back(), dots_row);
    }

    const size_t per_side = kept_per_side(labels_width(labels), shown);
    if (per_side > 0) {
        std::vector<ShownColumn> cut;
        const size_t n = table.columns.size();
        size_t place = 0;
        const auto keep = [&](size_t i) {
            // The name line takes its blanks from the columns at the same places in the whole
            // table, so a text column shown in the place of a number column gets one.
            const bool numeric = table.columns[place++].type() != ColumnType::text;
            cut.push_back({name_text(table.columns[i], numeric), &cells[i], 0});
        };
        for (size_t i = 0; i < per_side; ++i)
            keep(i);
        cut.push_back({std::string(dots_cell), nullptr, 0});
        for (size_t i = n - per_side; i < n; ++i)
            keep(i);
        for (ShownColumn& c : cut)
            set_width(c, dots_row);
        shown = std::move(cut);
    }

    std::vector<std::string> lines = render(labels, shown, rows.size(), dots_row);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    if (dots_row || per_side > 0) {
        char buf[64];
        out += "\n\n[";
        out.append(buf, std::to_chars(buf, buf + sizeof buf, table.rows).ptr);
        out += " rows x ";
        out.append(buf, std::to_chars(buf, buf + sizeof buf, table.columns.size()).ptr);
        out += " columns]";
    }
    return out;
}

}  // namespace ks
