// The options that choose which connections are read and counted, shared by `usage` and `report`
// so that both commands take the same files and filters in the same words.
#pragma once

#include "cli/parser.hpp"

namespace ks::usage {

// Declares command-line options as compile-time constants, with no logic of its own. Each sets the
// members it needs by name, in the order the type declares them as C++ requires, and the rest keep
// the type's defaults. An option without a short letter gives `'\0'` in its place. Being inline,
// each constant is one object however many sources include the header.
inline constexpr cli::Option since_option{.short_name = '\0',
                                          .long_name = "since",
                                          .field = "since",
                                          .help =
                                              "from the start of this period: YYYY, YYYY-MM,\n"
                                              "YYYY-MM-DD or YYYY-MM-DD HH",
                                          .metavar = "WHEN"};
// The end takes in the whole period named: a month given here counts up to its last day, rather
// than stopping where the month begins.
inline constexpr cli::Option until_option{
    .short_name = '\0',
    .long_name = "until",
    .field = "until",
    .help = "up to the end of this period, written as for --since",
    .metavar = "WHEN"};
inline constexpr cli::Option year_option{.short_name = 'y',
                                         .long_name = "year",
                                         .field = "year",
                                         .kind = cli::ValueKind::integer,
                                         .help = "only this year"};
// The range 1-12 stands in the help text alone; the declaration itself says no more than that the
// value is an integer.
inline constexpr cli::Option month_option{.short_name = 'm',
                                          .long_name = "month",
                                          .field = "month",
                                          .kind = cli::ValueKind::integer,
                                          .help = "only this month (1-12) of the year"};
inline constexpr cli::Option day_option{.short_name = 'd',
                                        .long_name = "day",
                                        .field = "day",
                                        .kind = cli::ValueKind::integer,
                                        .help = "only this day of the month"};
// Repeatable, so several names gather under the one field, where `--year` is declared for a single
// value.
inline constexpr cli::Option client_option{.short_name = 'c',
                                           .long_name = "client",
                                           .field = "client",
                                           .help = "only this client (repeat for several)",
                                           .repeatable = true,
                                           .metavar = "NAME"};
inline constexpr cli::Option ip_option{.short_name = '\0',
                                       .long_name = "ip",
                                       .field = "ip",
                                       .help = "only this address (repeat for several)",
                                       .repeatable = true,
                                       .metavar = "ADDR"};
// The default is given as text, like a value typed by the user, and the help repeats the number,
// so the two must change together. `positive` sets this apart from the other integer options,
// since a tick of zero seconds would measure nothing.
inline constexpr cli::Option ticks_option{.short_name = 't',
                                          .long_name = "ticks",
                                          .field = "ticks",
                                          .kind = cli::ValueKind::integer,
                                          .default_value = "15",
                                          .help = "seconds per tick (default 15)",
                                          .positive = true,
                                          .metavar = "SECONDS"};
// The field is the plural `files` while the option is `--file`, so one name cannot stand in for
// the other.
inline constexpr cli::Option file_option{.short_name = 'f',
                                         .long_name = "file",
                                         .field = "files",
                                         .help = "a data file to read (repeat for several)",
                                         .repeatable = true,
                                         .metavar = "FILE"};

/// How the words that are not options are shown: the data files.
inline constexpr std::string_view files_name = "FILE";
// The line break is part of the text, as in the help of `--since`: long help is broken by hand.
inline constexpr std::string_view files_help =
    "data files, read as one table in this order;\n"
    "- is standard input";

}  // namespace ks::usage
