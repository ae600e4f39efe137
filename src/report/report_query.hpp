// A `report` command line as parsed: the connections chosen, where the page goes, what it shows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "usage/query.hpp"

namespace ks::report {

struct ReportQuery {
    /// The files, filters and tick, as `usage` reads them; its keys and measures are unused.
    usage::Query selection;
    /// A path, `-` for standard output, or absent (standard output unless it is a terminal).
    std::optional<std::string> output;
    std::string title;
    /// Clients and addresses shown by name, 1 or more.
    size_t top = 15;
    /// Months in the billing table, 1 or more.
    size_t months = 12;

    /// Whether the page goes to standard output rather than to a file.
    bool to_stdout() const { return !output || *output == "-"; }
};

}  // namespace ks::report
