// CSV and TSV answers: the same lines, each with its own separator and field form.
#include "usage/write_delimited.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "parallel/by_stretch.hpp"

#include "usage/csv_field.hpp"
#include "usage/machine_rows.hpp"
#include "usage/tsv_field.hpp"

namespace ks::usage {

namespace {

struct Dialect {
    char separator;
    void (*append_text)(std::string& out, std::string_view text);
};

constexpr Dialect csv{',', append_csv_field};
constexpr Dialect tsv{'\t', append_tsv_field};

void write_header(const Query& query, const Dialect dialect, Output& out) {
    std::string line;
    bool first = true;
    const auto field = [&](const std::string_view name) {
        if (!first) line.push_back(dialect.separator);
        first = false;
        dialect.append_text(line, name);
    };
    for (const Key key : query.keys)
        field(key_name(key));
    for (const Measure measure : query.measures)
        field(measure_name(measure));
    line.push_back('\n');
    out.write(line);
}

/// Appends the line of one row to `line`.
void append_line(const LabelledRow& labelled, const Query& query, const Dialect dialect,
                 std::string& line) {
    const size_t begin = line.size();
    bool first = true;
    const auto separate = [&] {
        if (!first) line.push_back(dialect.separator);
        first = false;
    };
    for (size_t k = 0; k < query.keys.size(); ++k) {
        separate();
        dialect.append_text(line, labelled.label.empty()
                                      ? key_text(query.keys[k], labelled.row->keys[k])
                                      : std::string(labelled.label));
    }
    for (const Cell& cell : labelled.row->values) {
        separate();
        append_cell(line, cell);
    }
    // A lone field without a value would make a blank line, which readers skip as no row.
    if (line.size() == begin && dialect.separator == ',') line.append("\"\"");
    line.push_back('\n');
}

// Rows whose lines are formed at once, stretch by stretch on several threads, before they are
// written in order: a large answer is written in the time its lines take to form, over the
// threads, without holding the text of all of them.
constexpr size_t rows_per_wave = 8 * stretch_rows;

void write_rows(const Result& result, const Query& query, const Dialect dialect, Output& out) {
    write_header(query, dialect, out);
    const std::vector<LabelledRow> rows = rows_in_order(result, query);
    for (size_t wave = 0; wave < rows.size(); wave += rows_per_wave) {
        const size_t n = std::min(rows_per_wave, rows.size() - wave);
        const std::vector<std::string> texts =
            by_stretch<std::string>(n, 0, [&](size_t begin, size_t end) {
                std::string text;
                for (size_t i = wave + begin; i < wave + end; ++i)
                    append_line(rows[i], query, dialect, text);
                return text;
            });
        for (const std::string& text : texts)
            out.write(text);
    }
}

}  // namespace

void write_csv(const Result& result, const Query& query, Output& out) {
    write_rows(result, query, csv, out);
}

void write_tsv(const Result& result, const Query& query, Output& out) {
    write_rows(result, query, tsv, out);
}

}  // namespace ks::usage
