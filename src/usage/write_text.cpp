// A `usage` answer as a table for people.
#include "usage/write_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "io/escape_text.hpp"
#include "usage/date_hour.hpp"

namespace ks::usage {

namespace {

std::string fixed(double value, int decimals) {
    std::array<char, 400> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed, decimals)
                         .ptr;
    return std::string(buffer.data(), end);
}

/// Columns are as wide as their widest text in characters, not bytes: names are UTF-8.
size_t width_of(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

std::string cell_text(Measure measure, const Cell& cell) {
    switch (cell.kind) {
        case Cell::Kind::count:
            return std::to_string(cell.count);
        case Cell::Kind::date_hour:
            return date_hour_text(cell.count);
        case Cell::Kind::none:
            return "-";
        case Cell::Kind::number:
            if (!std::isfinite(cell.number)) return "-";
            return fixed(cell.number,
                         measure == Measure::failed_pct || measure == Measure::audio_pct ? 1 : 3);
    }
    return "-";
}

void write_text(const Result& result, const Query& query, Output& out) {
    const size_t keys = query.keys.size();
    const size_t columns = keys + query.measures.size();
    // The rows in order, each with the label its key columns read instead of its keys. Without
    // keys the one row is the total, and no key column could say which is which.
    std::vector<std::pair<const Row*, std::string_view>> rows;
    if (keys > 0) {
        for (const Row& row : result.rows)
            rows.emplace_back(&row, std::string_view{});
        if (result.other) rows.emplace_back(&*result.other, "(other)");
        rows.emplace_back(&result.total, "(total)");
    } else {
        rows.emplace_back(&result.total, std::string_view{});
    }
    const auto text = [&](const Row& row, std::string_view label, size_t c) {
        if (c >= keys) return cell_text(query.measures[c - keys], row.values[c - keys]);
        if (!label.empty()) return std::string(label);
        // Only names from the data can hold what a terminal must not be sent.
        const Key key = query.keys[c];
        const std::string key_form = key_text(key, row.keys[c]);
        return key == Key::client || key == Key::ip ? escape_text(key_form) : key_form;
    };
    const auto header = [&](size_t c) {
        return c < keys ? key_name(query.keys[c]) : measure_name(query.measures[c - keys]);
    };

    // Every text is made twice, once to measure its column and once to write it, so that a
    // large answer is never held as text whole.
    std::vector<size_t> widths(columns, 0);
    for (size_t c = 0; c < columns; ++c)
        widths[c] = width_of(header(c));
    for (const auto& [row, label] : rows)
        for (size_t c = 0; c < columns; ++c)
            widths[c] = std::max(widths[c], width_of(text(*row, label, c)));

    std::string line;
    const auto put = [&](size_t c, std::string_view cell) {
        if (c > 0) line += "  ";
        const size_t pad = widths[c] - width_of(cell);
        if (c >= keys) line.append(pad, ' ');
        line += cell;
        if (c < keys && c + 1 < columns) line.append(pad, ' ');
    };
    for (size_t c = 0; c < columns; ++c)
        put(c, header(c));
    out.print(line);
    for (const auto& [row, label] : rows) {
        line.clear();
        for (size_t c = 0; c < columns; ++c)
            put(c, text(*row, label, c));
        out.print(line);
    }
}

}  // namespace ks::usage
