// Shared by the `usage` tests: queries from command-line words, answers over CSV tables, and
// rows as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kestrovane-stats.hpp"
#include "load/load_table.hpp"
#include "usage/aggregation.hpp"
#include "usage/run_usage.hpp"
#include "usage/write_text.hpp"

namespace ks::usage::test {

/// The query of `usage WORDS...`; fails the test when the words do not parse.
inline Query query_of(std::vector<std::string_view> words) {
    words.insert(words.begin(), "usage");
    const ParsedCommandLine parsed = parse_command_line(words);
    EXPECT_EQ(parsed.result.outcome, cli::Outcome::parsed) << parsed.result.text;
    return parsed.query;
}

/// The table of `csv`, keeping only what `query` reads, as the command loads it.
inline Table table_for(std::string_view csv, const Query& query, size_t block_size = 1 << 20,
                       unsigned threads = 1) {
    std::vector<std::string> warnings;
    return parse_table(csv, warnings, block_size, "<text>", threads, kept_columns(query));
}

/// Each row as "key key | cell cell", then "(other) | ..." and "(total) | ..."; without keys,
/// the total alone, as the text table shows it.
inline std::vector<std::string> rows_of(const Result& result, const Query& query) {
    std::vector<std::string> out;
    const auto line = [&](const Row& row, std::string_view label) {
        std::string text = label.empty() ? "" : std::string(label) + " ";
        for (size_t k = 0; k < query.keys.size() && label.empty(); ++k)
            text += key_text(query.keys[k], row.keys[k]) + " ";
        text += "|";
        for (size_t m = 0; m < query.measures.size(); ++m)
            text += " " + cell_text(query.measures[m], row.values[m]);
        out.push_back(text);
    };
    if (query.keys.empty()) {
        line(result.total, {});
        return out;
    }
    for (const Row& row : result.rows)
        line(row, {});
    if (result.other) line(*result.other, "(other)");
    line(result.total, "(total)");
    return out;
}

}  // namespace ks::usage::test
