// The durations' bins and the first rows of the data-quality notes, in one pass over the rows.
#include "report/duration_pass.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "parallel/by_stretch.hpp"
#include "report/axis_ticks.hpp"
#include "table/require_column.hpp"
#include "usage/aggregation.hpp"
#include "usage/column_cells.hpp"
#include "usage/date_hour.hpp"
#include "usage/text_ids.hpp"

namespace ks::report {

namespace {

// Gathers the selected rows' durations and counts, reading the tables in turn. duration_pass
// splits a table into stretches, which decode the columns a chunk at a time and fill a Stretch
// each, and then folds these together in row order. The stretches write to separate places of one
// shared array, so it is sized before they start and closed up after they end. Address ids come
// from one TextIds kept over all tables, so counts by id carry on from table to table.
constexpr size_t chunk_rows = 2048;

struct Stretch {
    LoadCounts load{};
    /// The stretch's durations stand at the start of its own rows' places in the output.
    size_t begin = 0;
    // Finite durations kept so far, which is also where the next one goes, counted from `begin`.
    size_t count = 0;
    std::vector<int64_t> by_address;
    int64_t without_address = 0;
    // Rows here count from the start of the table, not of the stretch, so the merge adds just the
    // table's position.
    std::optional<size_t> first_bad_date;
    std::optional<size_t> first_left_out;
};

/// Day numbers of rows in turn; rows come mostly in time order, so a day like the row
/// before's is not worked out again.
class RowDays {
  public:
    /// The day number of a valid date and hour, or nothing.
    std::optional<int64_t> of(int64_t year, int64_t month, int64_t day, int64_t hour) {
        // Checked before the remembered day, because that shortcut compares only year, month and
        // day and would let a bad hour through.
        if (hour < 0 || hour > 23) return std::nullopt;
        if (valid_ && year == year_ && month == month_ && day == day_) return day_num_;
        if (year == usage::not_whole || month == usage::not_whole || day == usage::not_whole ||
            !usage::valid_date(year, month, day))
            return std::nullopt;
        // Only a valid day is remembered; a bad row between two rows of the same day leaves the
        // memory as it was.
        valid_ = true;
        year_ = year, month_ = month, day_ = day;
        day_num_ = usage::day_number(year, month, day);
        return day_num_;
    }

  private:
    bool valid_ = false;
    int64_t year_ = 0, month_ = 0, day_ = 0, day_num_ = 0;
};

// `since` and `until` are both inclusive, and a filter that is not set lets the row pass.
bool in_period(const usage::Query& q, int64_t hour_num, int64_t year, int64_t month, int64_t day) {
    return (!q.since || hour_num >= *q.since) && (!q.until || hour_num <= *q.until) &&
           (!q.year || year == *q.year) && (!q.month || month == *q.month) &&
           (!q.day || day == *q.day);
}

// The negated comparison sends NaN to bin 0 as well. The upper clamp is made on the double, before
// the cast, because casting a value too large for size_t is undefined.
size_t bin_of(double duration, double width, size_t bins) {
    if (!(duration >= width)) return 0;
    const double at = std::floor(duration / width);
    return at >= static_cast<double>(bins - 1) ? bins - 1 : static_cast<size_t>(at);
}

}  // namespace

DurationPass duration_pass(const usage::Query& selection, const std::vector<const Table*>& tables) {
    DurationPass out;
    usage::TextIds clients(selection.clients);
    usage::TextIds ips(selection.ips);
    const bool dated = selection.needs_dates();
    for (size_t t = 0; t < tables.size(); ++t) {
        const Table& table = *tables[t];
        usage::WholeCells dates[4];
        for (size_t k = 0; k < 4; ++k)
            dates[k] = usage::WholeCells(require_column(table, usage::date_columns[k]));
        const usage::RealCells durations(require_column(table, usage::duration_column));
        usage::IdCells client_ids;
        usage::IdCells ip_ids;
        if (clients.filters())
            client_ids = usage::IdCells(require_column(table, usage::client_column), clients);
        ip_ids = usage::IdCells(require_column(table, usage::ip_column), ips);
        // Every address of the tables so far has its id now; a stretch counts by id.
        const size_t addresses = ips.size();

        // Room for every row's duration, written in place by each stretch: the durations are
        // held once, not once per stretch and again together.
        const size_t base = out.durations.size();
        // The array must not be resized again until the stretches are done: they hold raw pointers
        // into it.
        out.durations.resize(base + table.rows);
        std::vector<Stretch> parts = by_stretch<Stretch>(
            table.rows, sizeof(Stretch) + addresses * sizeof(int64_t),
            [&](size_t begin, size_t end) {
                Stretch s;
                s.by_address.assign(addresses, 0);
                s.begin = begin;
                double* const kept = out.durations.data() + base + begin;
                std::vector<int64_t> y(chunk_rows), m(chunk_rows), d(chunk_rows), h(chunk_rows);
                // Without a client filter `c` is not filled and not read.
                std::vector<int64_t> c(chunk_rows, 0), a(chunk_rows, 0);
                std::vector<double> seconds(chunk_rows);
                RowDays days;
                for (size_t from = begin; from < end; from += chunk_rows) {
                    const size_t to = std::min(end, from + chunk_rows);
                    dates[0].fill(from, to, y.data());
                    dates[1].fill(from, to, m.data());
                    dates[2].fill(from, to, d.data());
                    dates[3].fill(from, to, h.data());
                    durations.fill(from, to, seconds.data());
                    if (clients.filters()) client_ids.fill(from, to, c.data());
                    ip_ids.fill(from, to, a.data());
                    for (size_t i = 0; i < to - from; ++i) {
                        const std::optional<int64_t> day_num = days.of(y[i], m[i], d[i], h[i]);
                        // Noted before the filters, so a bad date counts here even on a row that
                        // is not selected.
                        if (!day_num && !s.first_bad_date) s.first_bad_date = from + i;
                        // The order of the tests matters: `*day_num` is read only once it is known
                        // to hold a value.
                        if (dated &&
                            (!day_num || !in_period(selection, usage::hour_number(*day_num, h[i]),
                                                    y[i], m[i], d[i])))
                            continue;
                        // A negative id has no text to look up, so a row with one fails a filter
                        // on clients; the address filter below works alike.
                        if (clients.filters() &&
                            (c[i] < 0 || !clients.kept(static_cast<uint32_t>(c[i]))))
                            continue;
                        if (ips.filters() && (a[i] < 0 || !ips.kept(static_cast<uint32_t>(a[i]))))
                            continue;
                        if (a[i] < 0)
                            ++s.without_address;
                        else
                            ++s.by_address[static_cast<size_t>(a[i])];
                        // A row without a valid date gets this far only when the selection needs
                        // no dates; it counts by address but has no place in the load.
                        if (day_num)
                            ++s.load[static_cast<size_t>(usage::weekday_of(*day_num))]
                                    [static_cast<size_t>(h[i])];
                        // The row is already in the load and address counts; just its duration is
                        // left out.
                        if (!std::isfinite(seconds[i])) {
                            if (!s.first_left_out) s.first_left_out = from + i;
                            continue;
                        }
                        // At most one write per row read, so a stretch stays within its own
                        // places.
                        kept[s.count++] = seconds[i];
                    }
                }
                return s;
            });
        std::vector<int64_t> by_address(addresses, 0);
        // The stretches' durations moved together, in row order.
        size_t end = base;
        // With base 0, stretches that begin at 0 and 100 and keep 90 and 80 durations end up as
        // one run of 170: the second moves from 100 down to 90. Going in row order keeps a move
        // from overwriting durations not yet moved.
        for (const Stretch& s : parts) {
            // Each stretch moves down, never up: memmove, as the places may overlap.
            if (s.count > 0 && end != base + s.begin)
                std::memmove(out.durations.data() + end, out.durations.data() + base + s.begin,
                             s.count * sizeof(double));
            end += s.count;
            for (size_t id = 0; id < addresses; ++id)
                by_address[id] += s.by_address[id];
            out.without_address += s.without_address;
            for (size_t w = 0; w < 7; ++w)
                for (size_t hour = 0; hour < 24; ++hour)
                    out.load[w][hour] += s.load[w][hour];
            // The stretches come in row order and the tables in turn, so the first place found is
            // the earliest and later ones must not replace it.
            if (s.first_bad_date && !out.first_bad_date)
                out.first_bad_date = RowPlace{t, *s.first_bad_date};
            if (s.first_left_out && !out.first_left_out)
                out.first_left_out = RowPlace{t, *s.first_left_out};
        }
        out.durations.resize(end);
        // A later table can bring new addresses; the entries already there keep their index and
        // their counts.
        if (out.by_address.size() < addresses) out.by_address.resize(addresses);
        for (size_t id = 0; id < addresses; ++id) {
            out.by_address[id].first = ips.text(static_cast<uint32_t>(id));
            out.by_address[id].second += by_address[id];
        }
    }
    return out;
}

DurationHistogram histogram_of(const std::vector<double>& durations, double p99) {
    DurationHistogram h;
    if (durations.empty() || !(p99 > 0)) return h;
    h.width = round_step(p99 / 20);
    // A `p99` of 3600 gives a rough step of 180 and a width of 200: 18 bins up to `p99` and one
    // for the rest.
    const size_t bins = static_cast<size_t>(std::ceil(p99 / h.width * (1 - 1e-12))) + 1;
    h.counts.assign(bins, 0);
    for (const double d : durations)
        ++h.counts[bin_of(d, h.width, bins)];
    return h;
}

}  // namespace ks::report
