// Turning the parsed `usage` options into a query, with every check that needs no file.
#pragma once

#include <string>
#include <variant>

#include "cli/parser.hpp"
#include "usage/query.hpp"

namespace ks::usage {

/// The query of `values` (the parsed `usage` options, defaults filled in), or the message of the
/// first usage error: an unknown key, measure or unit, a date that does not exist, --since after
/// --until, a month without a year or a day without a month, --ok with --failed.
std::variant<Query, std::string> parse_query(const cli::Values& values);

}  // namespace ks::usage
