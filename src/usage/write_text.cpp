// A `usage` answer as a table for people.
#include "usage/write_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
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
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> header;
    for (const Key k : query.keys)
        header.emplace_back(key_name(k));
    for (const Measure m : query.measures)
        header.emplace_back(measure_name(m));
    lines.push_back(std::move(header));

    const auto add = [&](const Row& row, std::string_view label) {
        std::vector<std::string> line;
        line.reserve(columns);
        for (size_t k = 0; k < keys; ++k)
            line.push_back(label.empty() ? escape_text(key_text(query.keys[k], row.keys[k]))
                                         : std::string(label));
        for (size_t m = 0; m < query.measures.size(); ++m)
            line.push_back(cell_text(query.measures[m], row.values[m]));
        lines.push_back(std::move(line));
    };
    // Without keys the one row is the total, and no key column could say which is which.
    if (keys == 0) {
        add(result.total, {});
    } else {
        for (const Row& row : result.rows)
            add(row, {});
        if (result.other) add(*result.other, "(other)");
        add(result.total, "(total)");
    }

    std::vector<size_t> widths(columns, 0);
    for (const auto& line : lines)
        for (size_t c = 0; c < columns; ++c)
            widths[c] = std::max(widths[c], width_of(line[c]));

    for (const auto& line : lines) {
        std::string text;
        for (size_t c = 0; c < columns; ++c) {
            if (c > 0) text += "  ";
            const std::string pad(widths[c] - width_of(line[c]), ' ');
            const bool last = c + 1 == columns;
            if (c < keys)
                text += line[c] + (last ? std::string() : pad);
            else
                text += pad + line[c];
        }
        out.print(text);
    }
}

}  // namespace ks::usage
