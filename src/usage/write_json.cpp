// JSON and NDJSON answers.
#include "usage/write_json.hpp"

#include <span>
#include <string>

#include "usage/json_string.hpp"
#include "usage/machine_rows.hpp"
#include "usage/number_text.hpp"

namespace ks::usage {

namespace {

// Builds JSON by appending text to a string, with no document tree in between. Both outputs form
// their row objects the same way: the single document sets them between the query and the closing
// totals and counts, while the line form writes one object per line. Names and texts from the
// query and the data go through `append_json_string`, and the fixed punctuation is appended as it
// is. Rows are written out one by one, so a large answer is never held whole as text.
void append_row_object(std::string& out, const Query& query, const Row& row,
                       const std::string_view label) {
    out.push_back('{');
    bool first = true;
    // The comma goes before a member rather than after it, so none trails at the end, even when
    // the keys or the measures are empty.
    const auto name = [&](const std::string_view text) {
        if (!first) out.append(", ");
        first = false;
        append_json_string(out, text);
        out.append(": ");
    };
    for (size_t k = 0; k < query.keys.size(); ++k) {
        name(key_name(query.keys[k]));
        // A label replaces the value of each key: with the keys client and month, the remainder
        // reads `(other)` in both. An empty label marks an ordinary group. The conversion to
        // `std::string` gives both branches one type.
        append_json_string(
            out, label.empty() ? key_text(query.keys[k], row.keys[k]) : std::string(label));
    }
    for (size_t m = 0; m < query.measures.size(); ++m) {
        name(measure_name(query.measures[m]));
        const Cell& cell = row.values[m];
        // A date needs quotes in JSON, which `append_cell` does not add, so its text is formed
        // apart and then written as a string. Other kinds go straight into the output, and a false
        // return becomes `null`, so that the member is present in every row.
        if (cell.kind == Cell::Kind::date_hour) {
            std::string text;
            append_cell(text, cell);
            append_json_string(out, text);
        } else if (!append_cell(out, cell)) {
            out.append("null");
        }
    }
    out.push_back('}');
}

// Empty text counts as not given and is written as `null`, not as `""`.
void append_optional_text(std::string& out, const std::string_view text) {
    if (text.empty()) {
        out.append("null");
    } else {
        append_json_string(out, text);
    }
}

template <class T>
void append_optional_count(std::string& out, const std::optional<T>& value) {
    if (value) {
        append_count(out, static_cast<int64_t>(*value));
    } else {
        out.append("null");
    }
}

// `name` turns an element into its text, so lists of enum values and of strings share one loop. An
// empty list gives `[]`, not `null`.
template <class List, class Name>
void append_list(std::string& out, const List& list, Name name) {
    out.push_back('[');
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out.append(", ");
        append_json_string(out, name(list[i]));
    }
    out.push_back(']');
}

constexpr std::string_view status_text(const StatusFilter status) {
    switch (status) {
        case StatusFilter::ok:
            return "ok";
        case StatusFilter::failed:
            return "failed";
        case StatusFilter::any:
            break;
    }
    return "any";
}

// The query as understood, so that a stored answer says what it answers.
void append_query(std::string& out, const Query& query) {
    // The stated return type gives a view of the list's own string; a deduced one would copy each
    // string.
    const auto same = [](const std::string& text) -> std::string_view { return text; };
    out.append("{\"by\": ");
    append_list(out, query.keys, key_name);
    out.append(", \"metrics\": ");
    append_list(out, query.measures, measure_name);
    out.append(", \"unit\": ");
    append_json_string(out, unit_name(query.unit));
    out.append(", \"tick\": ");
    append_count(out, query.tick);
    out.append(", \"since\": ");
    append_optional_text(out, query.since_text);
    out.append(", \"until\": ");
    append_optional_text(out, query.until_text);
    out.append(", \"year\": ");
    append_optional_count(out, query.year);
    out.append(", \"month\": ");
    append_optional_count(out, query.month);
    out.append(", \"day\": ");
    append_optional_count(out, query.day);
    out.append(", \"clients\": ");
    append_list(out, query.clients, same);
    out.append(", \"ips\": ");
    append_list(out, query.ips, same);
    out.append(", \"status\": ");
    append_json_string(out, status_text(query.status));
    out.append(", \"sort\": ");
    if (query.sort) {
        append_json_string(out, measure_name(*query.sort));
    } else {
        out.append("null");
    }
    out.append(", \"top\": ");
    append_optional_count(out, query.top);
    out.append(", \"files\": ");
    append_list(out, query.files, same);
    out.push_back('}');
}

}  // namespace

void write_json(const Result& result, const Query& query, Output& out) {
    std::string text;
    text.append("{\"schema\": ");
    append_json_string(text, usage_schema);
    text.append(",\n \"query\": ");
    append_query(text, query);
    text.append(",\n \"rows\": [");
    out.write(text);
    // The groups; without keys the one group, the total (as in the other formats).
    const std::span<const Row> rows =
        query.keys.empty() ? std::span<const Row>(&result.total, 1) : result.rows;
    // The separator leads each row: the first gets only a line break, later ones a comma as well,
    // so the last row needs no special case.
    for (size_t i = 0; i < rows.size(); ++i) {
        text.assign(i == 0 ? "\n  " : ",\n  ");
        append_row_object(text, query, rows[i], {});
        out.write(text);
    }
    // Without rows the bracket closes on the line that opened it, giving `[]`. `assign` drops the
    // text already written, which would otherwise go out twice.
    text.assign(rows.empty() ? "],\n \"other\": " : "\n ],\n \"other\": ");
    if (result.other) {
        append_row_object(text, query, *result.other, "(other)");
    } else {
        text.append("null");
    }
    text.append(",\n \"total\": ");
    // The total is written whatever the query asks; without keys it repeats the one entry of
    // `rows`.
    append_row_object(text, query, result.total, "(total)");
    text.append(",\n \"skipped_lines\": ");
    append_count(text, result.skipped_lines());
    text.append(",\n \"left_out_durations\": ");
    append_count(text, result.left_out_durations);
    text.append("}\n");
    out.write(text);
}

// Takes its rows and their labels from `rows_in_order`, as the CSV and TSV writers do, so the
// formats agree on order. The one line buffer is cleared for each row and reused.
void write_ndjson(const Result& result, const Query& query, Output& out) {
    std::string line;
    for (const LabelledRow& labelled : rows_in_order(result, query)) {
        line.clear();
        append_row_object(line, query, *labelled.row, labelled.label);
        line.push_back('\n');
        out.write(line);
    }
}

}  // namespace ks::usage
