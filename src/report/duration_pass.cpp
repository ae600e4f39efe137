// The durations' bins and the first rows of the data-quality notes, in one pass over the rows.
#include "report/duration_pass.hpp"

#include <algorithm>
#include <cmath>

#include "parallel/by_stretch.hpp"
#include "table/require_column.hpp"
#include "usage/aggregation.hpp"
#include "usage/column_cells.hpp"
#include "usage/date_hour.hpp"
#include "usage/text_ids.hpp"

namespace ks::report {

namespace {

constexpr size_t chunk_rows = 2048;

struct Stretch {
    std::vector<int64_t> counts;
    std::optional<size_t> first_bad_date;
    std::optional<size_t> first_left_out;
};

/// The hour number of a valid date, or nothing.
std::optional<int64_t> hour_of(int64_t year, int64_t month, int64_t day, int64_t hour) {
    if (year == usage::not_whole || month == usage::not_whole || day == usage::not_whole ||
        hour < 0 || hour > 23 || !usage::valid_date(year, month, day))
        return std::nullopt;
    return usage::hour_number(usage::day_number(year, month, day), hour);
}

bool in_period(const usage::Query& q, int64_t hour_num, int64_t year, int64_t month, int64_t day) {
    return (!q.since || hour_num >= *q.since) && (!q.until || hour_num <= *q.until) &&
           (!q.year || year == *q.year) && (!q.month || month == *q.month) &&
           (!q.day || day == *q.day);
}

size_t bin_of(double duration, double width, size_t bins) {
    if (!(duration >= width)) return 0;
    const double at = std::floor(duration / width);
    return at >= static_cast<double>(bins - 1) ? bins - 1 : static_cast<size_t>(at);
}

}  // namespace

DurationPass duration_pass(const usage::Query& selection, const std::vector<Table>& tables,
                           double width, size_t bins) {
    DurationPass out;
    out.histogram.width = bins > 0 ? width : 0;
    out.histogram.counts.assign(bins, 0);
    usage::TextIds clients(selection.clients);
    usage::TextIds ips(selection.ips);
    const bool dated = selection.needs_dates();
    for (size_t t = 0; t < tables.size(); ++t) {
        const Table& table = tables[t];
        usage::WholeCells dates[4];
        for (size_t k = 0; k < 4; ++k)
            dates[k] = usage::WholeCells(require_column(table, usage::date_columns[k]));
        const usage::RealCells durations(require_column(table, usage::duration_column));
        usage::IdCells client_ids;
        usage::IdCells ip_ids;
        if (clients.filters())
            client_ids = usage::IdCells(require_column(table, usage::client_column), clients);
        if (ips.filters()) ip_ids = usage::IdCells(require_column(table, usage::ip_column), ips);

        const std::vector<Stretch> parts =
            by_stretch<Stretch>(table.rows, bins * 8 + 64, [&](size_t begin, size_t end) {
                Stretch s;
                s.counts.assign(bins, 0);
                std::vector<int64_t> y(chunk_rows), m(chunk_rows), d(chunk_rows), h(chunk_rows);
                std::vector<int64_t> c(chunk_rows, 0), a(chunk_rows, 0);
                std::vector<double> seconds(chunk_rows);
                for (size_t from = begin; from < end; from += chunk_rows) {
                    const size_t to = std::min(end, from + chunk_rows);
                    dates[0].fill(from, to, y.data());
                    dates[1].fill(from, to, m.data());
                    dates[2].fill(from, to, d.data());
                    dates[3].fill(from, to, h.data());
                    durations.fill(from, to, seconds.data());
                    if (clients.filters()) client_ids.fill(from, to, c.data());
                    if (ips.filters()) ip_ids.fill(from, to, a.data());
                    for (size_t i = 0; i < to - from; ++i) {
                        const std::optional<int64_t> hour = hour_of(y[i], m[i], d[i], h[i]);
                        if (!hour && !s.first_bad_date) s.first_bad_date = from + i;
                        if (dated && (!hour || !in_period(selection, *hour, y[i], m[i], d[i])))
                            continue;
                        if (clients.filters() &&
                            (c[i] < 0 || !clients.kept(static_cast<uint32_t>(c[i]))))
                            continue;
                        if (ips.filters() && (a[i] < 0 || !ips.kept(static_cast<uint32_t>(a[i]))))
                            continue;
                        if (!std::isfinite(seconds[i])) {
                            if (!s.first_left_out) s.first_left_out = from + i;
                            continue;
                        }
                        if (bins > 0) ++s.counts[bin_of(seconds[i], width, bins)];
                    }
                }
                return s;
            });
        for (const Stretch& s : parts) {
            for (size_t b = 0; b < bins; ++b)
                out.histogram.counts[b] += s.counts[b];
            if (s.first_bad_date && !out.first_bad_date)
                out.first_bad_date = RowPlace{t, *s.first_bad_date};
            if (s.first_left_out && !out.first_left_out)
                out.first_left_out = RowPlace{t, *s.first_left_out};
        }
    }
    return out;
}

}  // namespace ks::report
