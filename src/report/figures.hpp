// What the page shows, every figure taken from `usage` answers over the loaded tables, so that
// the page and `usage` never disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/duration_pass.hpp"
#include "report/report_query.hpp"
#include "table/kept_columns.hpp"
#include "table/table.hpp"
#include "usage/query.hpp"
#include "usage/result.hpp"

namespace ks::report {

/// One `usage` question the page answers, with its answer.
struct Grouping {
    /// A stable name that the page's figures carry (data-g), so that a reader can match them.
    std::string name;
    usage::Query query;
    usage::Result result;

    /// The cell of `measure` in `row`; a cell of kind none when the query does not measure it.
    usage::Cell cell(const usage::Row& row, usage::Measure measure) const;
    /// The cell as a number: a count, a duration, a percentage; 0 when there is none.
    double number(const usage::Row& row, usage::Measure measure) const;
};

/// How often something was met, and where the first one was.
struct QualityNote {
    int64_t count = 0;
    /// Empty when count is 0.
    std::string first;
};

/// Every figure of the page.
struct Figures {
    std::vector<std::string> files;
    int64_t rows_read = 0;

    Grouping total;          // connections, failures, audio, ticks, clients, ips, first, last
    Grouping months;         // per month
    Grouping clients;        // per client, by audio, cut to --top
    Grouping ips;            // per address, by connections, cut to --top
    Grouping load;           // per weekday and hour of day
    Grouping durations;      // percentiles, in seconds
    Grouping client_spans;   // each client's first and last connection
    Grouping billing_rows;   // per client over the billing months, by audio, cut to --top
    Grouping billing_cells;  // per client and month over the billing months
    Grouping billing_columns;  // per month over the billing months

    /// The billing months, as year * 12 + month - 1, oldest first; empty when nothing was
    /// selected.
    std::vector<int64_t> billing_months;
    /// The month of the latest connection, and the clients new in it and stopped before it.
    std::optional<int64_t> latest_month;
    std::vector<std::string> new_clients;
    std::vector<std::string> stopped_clients;

    DurationHistogram histogram;
    QualityNote dropped;
    QualityNote bad_dates;
    QualityNote left_out;
};

/// The figures of `query` over `tables` (loaded with wanted_columns(), in the query's file
/// order, named by `files`); `dropped` holds the warnings of the lines dropped while loading.
Figures build_figures(const ReportQuery& query, const std::vector<Table>& tables,
                      const std::vector<std::string>& files,
                      const std::vector<std::string>& dropped);

/// The columns every figure reads, for the load.
KeptColumns wanted_columns();

/// The `usage` words that ask the question of `grouping` (files left out).
std::vector<std::string> usage_words(const usage::Query& query);

}  // namespace ks::report
