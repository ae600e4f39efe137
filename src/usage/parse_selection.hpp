// Reading the options that choose the connections (selection_options.hpp) into a query.
#pragma once

#include <optional>
#include <string>

#include "cli/parser.hpp"
#include "usage/query.hpp"

namespace ks::usage {

/// Fills the files, date bounds, period, clients, addresses and tick of `query` from `values`;
/// the message of the first usage error: a date that does not exist, --since after --until, a
/// month without a year or a day without a month.
std::optional<std::string> parse_selection(const cli::Values& values, Query& query);

}  // namespace ks::usage
