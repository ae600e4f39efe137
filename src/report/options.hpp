// The options of the `report` command, as one table from which its parser, help and usage come.
#pragma once

#include <array>

#include "cli/parser.hpp"
#include "usage/selection_options.hpp"

namespace ks::report {

// Constants and two constexpr objects describe the command as data: an array of options, and a
// command that refers to it along with its positional files. The first entries belong to the page
// alone; the rest are the selection options of `usage`, taken over as they are, so both commands
// select rows with the same words.
inline constexpr std::string_view default_title = "Kestrovane server usage";
inline constexpr int64_t default_top = 15;
// This default, like the title and default_top, appears again below as text, in the help and for
// the numbers also in default_value; a change has to be made in each place.
inline constexpr int64_t default_months = 12;
/// Bounds that keep a page readable and small whatever is asked.
inline constexpr int64_t most_top = 1000;
// Ten years of columns.
inline constexpr int64_t most_months = 120;

// The array's size and element type are deduced, so an added entry needs no count but has to be a
// cli::Option like the others. For top and months the entries state only that the value is a
// positive integer; the upper bounds appear here just as help text.
inline constexpr std::array options{
    cli::Option{.short_name = 'o',
                .long_name = "output",
                .field = "output",
                .help = "write the page to this file (- for standard output)",
                .metavar = "FILE"},
    cli::Option{.short_name = '\0',
                .long_name = "title",
                .field = "title",
                .help = "the page's title (default: Kestrovane server usage)",
                .metavar = "TEXT"},
    cli::Option{.short_name = '\0',
                .long_name = "top",
                .field = "top",
                .kind = cli::ValueKind::integer,
                .default_value = "15",
                .help = "clients and addresses shown, the rest as (other)\n"
                        "(default 15, at most 1000)",
                .positive = true,
                .metavar = "N"},
    cli::Option{.short_name = '\0',
                .long_name = "months",
                .field = "months",
                .kind = cli::ValueKind::integer,
                .default_value = "12",
                .help = "the latest months in the billing table (default 12,\n"
                        "at most 120)",
                .positive = true,
                .metavar = "N"},
    usage::since_option,
    usage::until_option,
    usage::year_option,
    usage::month_option,
    usage::day_option,
    usage::client_option,
    usage::ip_option,
    usage::ticks_option,
    usage::file_option,
};

// Files are given as plain arguments under the field "files", with the name and help that `usage`
// defines for them.
inline constexpr cli::Command command{
    .name = "report",
    .summary = "one self-contained HTML page of the server's usage",
    .placeholder = cli::Placeholder::field_name,
    .options = options,
    .positional_field = "files",
    .positional_name = usage::files_name,
    .positional_help = usage::files_help,
};

}  // namespace ks::report
