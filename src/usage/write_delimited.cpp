// CSV and TSV answers: the same lines, each with its own separator and field form.
#include "usage/write_delimited.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "parallel/run_workers.hpp"
#include "parallel/threads.hpp"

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

// A large answer's lines are formed on several threads, a chunk of rows each, a wave of chunks
// at a time, and written in order: it is written in the time its lines take to form over the
// threads, holding the text of one wave only.
constexpr size_t rows_per_chunk = size_t{1} << 15;

void write_rows(const Result& result, const Query& query, const Dialect dialect, Output& out) {
    write_header(query, dialect, out);
    const std::vector<LabelledRow> rows = rows_in_order(result, query);
    const size_t chunks = (rows.size() + rows_per_chunk - 1) / rows_per_chunk;
    const unsigned threads = worker_count(chunks);
    std::vector<std::string> texts(threads);
    for (size_t wave = 0; wave < chunks; wave += threads) {
        const size_t in_wave = std::min<size_t>(threads, chunks - wave);
        std::atomic<size_t> next{0};
        run_workers(static_cast<unsigned>(in_wave), [&](unsigned) {
            for (size_t c = next++; c < in_wave; c = next++) {
                std::string& text = texts[c];
                text.clear();
                const size_t begin = (wave + c) * rows_per_chunk;
                const size_t end = std::min(rows.size(), begin + rows_per_chunk);
                for (size_t i = begin; i < end; ++i)
                    append_line(rows[i], query, dialect, text);
            }
        });
        for (size_t c = 0; c < in_wave; ++c)
            out.write(texts[c]);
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
