// CSV and TSV answers: the same lines, each with its own separator and field form.
#include "usage/write_delimited.hpp"

#include <string>
#include <string_view>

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

void write_rows(const Result& result, const Query& query, const Dialect dialect, Output& out) {
    write_header(query, dialect, out);
    std::string line;
    for (const LabelledRow& labelled : rows_in_order(result, query)) {
        line.clear();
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
        if (line.empty() && dialect.separator == ',') line.append("\"\"");
        line.push_back('\n');
        out.write(line);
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
