// The options of the `usage` command, as one table from which its parser, help and usage come.
#pragma once

#include <array>
#include <string_view>

#include "cli/parser.hpp"
#include "usage/selection_options.hpp"

namespace ks::usage {

// Constant tables describe the command line: the choices of one option, then all options, then the
// command that ties them to the positional files. The `field` strings are the link to the parsing
// code, since parse_query and parse_selection ask for values by these names; a field renamed here
// must be renamed there too. The format words must also stand in format_names, because parse_query
// turns a word it cannot find there into text without an error.
inline constexpr std::array<std::string_view, 5> format_choices{"text", "csv", "tsv", "json",
                                                                "ndjson"};

// The array's type is deduced, so each entry, the shared ones included, must be a cli::Option, and
// designated initializers must keep the order in which the struct declares its members. The keys,
// measures and units in the help texts are written out by hand: a word added to the tables in
// names.hpp has to be added here as well. `positive` on `top` matters beyond the message, as
// parse_query casts that number to an unsigned size.
inline constexpr std::array options{
    cli::Option{.short_name = 'b',
                .long_name = "by",
                .field = "by",
                .help = "one row per group of these keys: client, ip, year,\n"
                        "month, day, hour, hour-of-day, weekday, status",
                .metavar = "KEY[,KEY...]"},
    cli::Option{.short_name = '\0',
                .long_name = "metrics",
                .field = "metrics",
                .default_value = "connections,failed,audio,ticks",
                .help = "the measures of each row (default: connections,failed,\n"
                        "audio,ticks): connections, failed, failed-pct, audio,\n"
                        "mean, min, max, p50, p90, p95, p99, ticks, clients,\n"
                        "ips, first, last, audio-pct",
                .metavar = "LIST"},
    since_option,
    until_option,
    year_option,
    month_option,
    day_option,
    client_option,
    ip_option,
    cli::Option{.short_name = '\0',
                .long_name = "failed",
                .field = "failed",
                .help = "only failed connections (blocks is 0)",
                .flag = true},
    cli::Option{.short_name = '\0',
                .long_name = "ok",
                .field = "ok",
                .help = "only established connections",
                .flag = true},
    cli::Option{.short_name = 'u',
                .long_name = "unit",
                .field = "unit",
                .default_value = "h",
                .help = "unit of durations: s, m or h (default h)",
                .metavar = "UNIT"},
    ticks_option,
    cli::Option{.short_name = '\0',
                .long_name = "sort",
                .field = "sort",
                .help = "sort by this measure, largest first",
                .metavar = "MEASURE"},
    cli::Option{.short_name = '\0',
                .long_name = "top",
                .field = "top",
                .kind = cli::ValueKind::integer,
                .help = "keep N rows, the rest folded into one (other) row",
                .positive = true,
                .metavar = "N"},
    cli::Option{.short_name = '\0',
                .long_name = "totals",
                .field = "totals",
                .help = "add the (total) row to csv, tsv and ndjson",
                .flag = true},
    cli::Option{.short_name = '\0',
                .long_name = "format",
                .field = "format",
                .choices = format_choices,
                .default_value = "text",
                .help = "output format"},
    file_option,
};

// The positional words are stored under "files", the field that parse_selection reads into the
// query.
inline constexpr cli::Command command{
    .name = "usage",
    .summary = "connections, failures and audio per client, date, address or status",
    .placeholder = cli::Placeholder::field_name,
    .options = options,
    .positional_field = "files",
    .positional_name = files_name,
    .positional_help = files_help,
};

}  // namespace ks::usage
