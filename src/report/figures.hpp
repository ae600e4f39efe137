// What the page shows. Every figure is a cell of a `usage` answer over the rows counted for the
// page, made by `usage`'s own answer from those counts, or a sum of such cells (an (other) row, a
// billing total); so the page and `usage` agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/duration_histogram.hpp"
#include "report/page_fold.hpp"
#include "report/report_query.hpp"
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

/// The first rows of a grouping sorted largest first, the rest summed as one row.
struct Ranked {
    size_t shown = 0;
    /// Absent when every row is shown.
    std::optional<usage::Row> other;
};

/// One figure of the billing table: audio hours and ticks.
struct BillingCell {
    double audio = 0;
    int64_t ticks = 0;
    /// The `usage` row this cell is (of the billing grouping, or of months for a column total),
    /// when it is one rather than a sum.
    const usage::Row* row = nullptr;
};

struct BillingLine {
    /// The client's name; empty for the (other) and total lines and for rows without a client.
    std::string client;
    bool no_client = false;
    std::vector<BillingCell> cells;
    BillingCell total;
};

struct Billing {
    /// Month numbers (year * 12 + month - 1), oldest first.
    std::vector<int64_t> months;
    /// The top clients by audio over those months, largest first.
    std::vector<BillingLine> clients;
    std::optional<BillingLine> other;
    /// The months' totals (rows of the months grouping) and their sum.
    BillingLine total;
};

struct DurationFigures {
    /// In seconds; absent without any duration.
    std::optional<double> p50, p90, p99, max;
    DurationHistogram histogram;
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

    Grouping total;    // connections, failures, audio, ticks, first, last
    Grouping months;   // per month
    Grouping clients;  // per client, by audio, largest first
    Grouping ips;      // per address, by connections, largest first
    Grouping billing;  // per client and month
    /// The questions the durations and the load profile answer, for the page's list of them.
    usage::Query durations_query;
    usage::Query load_query;
    LoadCounts load{};

    Ranked top_clients;
    Ranked top_ips;
    int64_t distinct_clients = 0;
    int64_t distinct_ips = 0;

    Billing billing_table;
    /// The month of the latest connection, the clients whose first month it is and those whose
    /// last month is the one before.
    std::optional<int64_t> latest_month;
    std::vector<std::string> new_clients;
    std::vector<std::string> stopped_clients;

    DurationFigures durations;
    QualityNote dropped;
    QualityNote bad_dates;
    QualityNote left_out;
};

/// The figures of `query` over the rows counted in `counts`.
Figures build_figures(const ReportQuery& query, const PageCounts& counts);

/// The `usage` words that ask the question of `query` (files left out).
std::vector<std::string> usage_words(const usage::Query& query);

}  // namespace ks::report
