// Checks every query and statistic on seeded random tables against plain loops written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "connections.hpp"
#include "data_process.hpp"
#include "error.hpp"
#include "io/output.hpp"
#include "print/text_form.hpp"
#include "printed.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;

// ---- The naive side: cells typed and computed by plain loops ----

struct Cell {
    // Tells which of i, r and s holds the value; a default cell is missing and carries none.
    enum Kind { missing, integer, real, text } kind = missing;
    int64_t i = 0;
    double r = 0;
    std::string s;

    // Text and missing cells give the default 0 of r, so callers check the kind before they trust
    // the result.
    double number() const { return kind == integer ? static_cast<double>(i) : r; }
    bool is_number() const { return kind == integer || kind == real; }
};

// Cells are indexed by row, and a present cell has the kind given by type; only missing cells
// differ from it.
struct NaiveColumn {
    std::string name;
    Cell::Kind type = Cell::text;
    std::vector<Cell> cells;
};

// The whole field must match one of these spellings exactly, case included, so "Null" is an
// ordinary text.
bool naive_is_missing(const std::string& field) {
    static const std::vector<std::string> texts = {
        "",     "NA",   "N/A",      "n/a", "NULL",   "null",    "NaN",     "-NaN",     "nan",
        "-nan", "#N/A", "#N/A N/A", "#NA", "1.#IND", "-1.#IND", "1.#QNAN", "-1.#QNAN", "<NA>"};
    return std::find(texts.begin(), texts.end(), field) != texts.end();
}

// Takes an optional minus and then digits only: "-20" gives -20, while "-", "+5" and "1.0" give
// nothing. A digit run beyond int64_t makes std::stoll throw, so the generated numbers have to
// stay within it.
std::optional<int64_t> naive_integer(const std::string& f) {
    size_t at = f[0] == '-' ? 1 : 0;
    if (at == f.size()) return std::nullopt;
    for (size_t k = at; k < f.size(); ++k)
        if (f[k] < '0' || f[k] > '9') return std::nullopt;
    return std::stoll(f);
}

// The number must use up the whole field. "10:00" parses as 10 but stops at the colon, so it is
// refused and makes its column text.
std::optional<double> naive_real(const std::string& f) {
    double v = 0;
    const auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (ec != std::errc() || ptr != f.data() + f.size()) return std::nullopt;
    return v;
}

/// Types a column by its field texts: integer when all are whole and none is missing, real when
/// all present ones are numbers, text otherwise (a column of only missing cells is real).
NaiveColumn naive_column(const std::string& name, const std::vector<std::string>& fields) {
    // The column starts as integer and is moved away from that only by what the fields show.
    NaiveColumn c{name, Cell::integer, {}};
    bool any_missing = false, all_whole = true, all_numbers = true;
    for (const std::string& f : fields) {
        if (naive_is_missing(f)) {
            // A missing field does not rule out numbers, only whole ones: "1", "NA" becomes a real
            // column, while "1", "10:00" becomes text.
            any_missing = true;
        } else if (!naive_integer(f)) {
            all_whole = false;
            if (!naive_real(f)) all_numbers = false;
        }
    }
    // Without its own case a column with no rows would keep the integer type it started with.
    if (fields.empty())
        c.type = Cell::text;
    else if (!all_numbers)
        c.type = Cell::text;
    else if (any_missing || !all_whole)
        c.type = Cell::real;
    // Cells are made in a second pass because one late field can change the type of the whole
    // column.
    for (const std::string& f : fields) {
        Cell cell;
        if (naive_is_missing(f)) {
            cell.kind = Cell::missing;
        } else if (c.type == Cell::integer) {
            cell.kind = Cell::integer;
            cell.i = *naive_integer(f);
        } else if (c.type == Cell::real) {
            cell.kind = Cell::real;
            // The optional holds a value here, since a real column has had each of its present
            // fields accepted as a number. A whole "12" is stored as 12.0 and later prints with
            // its decimal.
            cell.r = *naive_real(f);
        } else {
            cell.kind = Cell::text;
            cell.s = f;
        }
        c.cells.push_back(cell);
    }
    return c;
}

/// Text form for the values the generator makes: plain decimals between 1e-4 and 1e16, or 0.
std::string naive_text(const Cell& c) {
    switch (c.kind) {
        case Cell::missing:
            return "nan";
        case Cell::integer:
            return std::to_string(c.i);
        case Cell::real: {
            if (std::isnan(c.r)) return "nan";
            char buf[64];
            // Without a precision, to_chars writes the shortest digits that read back as the same
            // double, and the fixed format rules out an exponent.
            const auto r = std::to_chars(buf, buf + sizeof buf, c.r, std::chars_format::fixed);
            std::string s(buf, r.ptr);
            // A whole real gets a decimal part, which tells it from an integer: 2021 in a real
            // column prints as "2021.0".
            if (s.find('.') == std::string::npos) s += ".0";
            return s;
        }
        case Cell::text: {
            std::string out;
            // A tab is printed as a backslash and a t; other characters pass through unchanged.
            for (const char ch : c.s)
                out += ch == '\t' ? std::string("\\t") : std::string(1, ch);
            return out;
        }
    }
    return {};
}

// Missing equals nothing, not even another missing cell, so such rows join no group and pass no
// filter that is set. Numbers compare by value across kinds: the integer 2021 equals 2021.0 in a
// column made real by a gap.
bool naive_equal(const Cell& cell, const Cell& option) {
    if (cell.kind == Cell::missing || option.kind == Cell::missing) return false;
    if (cell.is_number() && option.is_number()) return cell.number() == option.number();
    return cell.kind == Cell::text && option.kind == Cell::text && cell.s == option.s;
}

struct Aggregates {
    // With no values the sum stays 0 while min, max and mean stay NaN.
    double sum = 0, min = NAN, max = NAN, mean = NAN;
    size_t count = 0;
};

Aggregates naive_aggregates(const std::vector<Cell>& values) {
    Aggregates a;
    for (const Cell& v : values) {
        if (v.kind == Cell::missing) continue;
        const double x = v.number();
        a.sum += x;
        // The first value replaces the NaN outright, because std::min(NAN, x) returns NaN and the
        // minimum would never leave it.
        a.min = a.count == 0 ? x : std::min(a.min, x);
        a.max = a.count == 0 ? x : std::max(a.max, x);
        ++a.count;
    }
    if (a.count > 0) a.mean = a.sum / static_cast<double>(a.count);
    return a;
}

// Counts started ticks per value, not over the sum. With a tick of 15, 31.9 is cut to 31, gives
// 2.07 and counts 3; 30.9 is cut to 30 and counts exactly 2; 0.4 is cut to 0 and counts none.
int64_t naive_ticks(const std::vector<Cell>& values, int64_t tick) {
    int64_t total = 0;
    for (const Cell& v : values) {
        if (v.kind == Cell::missing || v.number() == 0) continue;
        const double q = std::trunc(v.number()) / static_cast<double>(tick);
        // The cast cuts towards zero before one is added, so -20 with a tick of 15 goes from -1.33
        // to -1 and ends at 0.
        total += q == std::trunc(q) ? static_cast<int64_t>(q) : static_cast<int64_t>(q) + 1;
    }
    return total;
}

// ---- The random tables ----

struct Generated {
    // Names and fields share the column index; the fields are raw texts, before any CSV quoting.
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> fields;  // per column
    size_t rows = 0;
};

// Quotes only when a comma, quote or newline demands it, doubling inner quotes: Say "hi" is
// written as "Say ""hi""". A tab alone stays unquoted.
std::string quoted_field(const std::string& f) {
    if (f.find_first_of(",\"\n") == std::string::npos) return f;
    std::string out = "\"";
    for (const char c : f)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Everything comes from one random stream, so a seed names a table. Adding, removing or reordering
// a draw changes all that follows it, and with it the tables behind the seeds.
Generated generate(uint64_t seed) {
    std::mt19937_64 rng(seed);
    // Gives 0 to n - 1, so n must not be 0.
    const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    // A chance of 0 never holds and 100 always does, yet both still use up a draw.
    const auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    // Each entry must also be known to naive_is_missing, and the makers below pick among exactly
    // these six.
    static const std::vector<std::string> missing = {"", "NA", "null", "NaN", "#N/A", "<NA>"};
    // The names differ only by case in places and include a comma, a tab, quotes and a non-ASCII
    // letter, which exercises key equality, byte order, CSV quoting and tab escaping.
    static const std::vector<std::string> clients = {
        "acme", "Acme",     "ACME",      "beta",     "Zed",
        "zed",  "Smith, J", "tab\there", "é-client", "Say \"hi\""};
    static const std::vector<std::string> ips = {"10.0.0.1", "10.0.0.2", "192.168.1.7", "::1",
                                                 "10.0.0.10"};

    Generated g;
    // One table in ten is empty by choice; the rest have up to 11 or up to 200 rows, so both tiny
    // tables and ones past the 60 rows tested in check_table occur.
    g.rows = chance(10) ? 0 : pick(chance(50) ? 12 : 201);
    // Each column makes its own kind of cells; the percentages decide how often it is missing.
    const int year_missing = chance(30) ? 10 : 0;
    const int month_missing = chance(25) ? 10 : 0;
    // Most tables have no missing client; a few have nothing but missing ones, which turns the
    // column real and leaves it without keys.
    const int client_missing = chance(20) ? (chance(20) ? 100 : 15) : 0;
    const int ip_missing = chance(40) ? 20 : 0;
    const int blocks_missing = chance(25) ? 10 : 0;
    // Mixes "none" with "0", so the column is text as soon as one "none" is drawn, and its "0"
    // cells are then no longer numbers.
    const bool blocks_text = chance(8);
    const bool integer_durations = chance(30);
    // Whole-number durations get no gaps, since a single missing cell would make the column real.
    const int duration_missing = integer_durations ? 0 : (chance(15) ? 100 : 15);
    const bool hour_text = chance(50);
    // Uses the first 1 to 10 names of the list; a small pool gives large groups, a wide one gives
    // more ties.
    const size_t client_pool = 1 + pick(clients.size());

    using Maker = std::function<std::string()>;
    // These four stay in front in this order, because the checks reach them as columns 0 to 3. The
    // columns in rest are shuffled and must be found by name.
    std::vector<std::pair<std::string, Maker>> columns = {
        {"year",
         [&] { return chance(year_missing) ? missing[pick(6)] : std::to_string(2019 + pick(5)); }},
        {"month",
         [&] { return chance(month_missing) ? missing[pick(6)] : std::to_string(1 + pick(12)); }},
        {"day", [&] { return std::to_string(1 + pick(31)); }},
        {"hour",
         [&] { return hour_text ? std::to_string(pick(24)) + ":00" : std::to_string(pick(24)); }},
    };
    std::vector<std::pair<std::string, Maker>> rest = {
        {"client",
         [&] { return chance(client_missing) ? missing[pick(6)] : clients[pick(client_pool)]; }},
        {"ip", [&] { return chance(ip_missing) ? missing[pick(6)] : ips[pick(ips.size())]; }},
        {"blocks",
         [&] {
             if (blocks_text) return std::string(chance(50) ? "none" : "0");
             return chance(blocks_missing) ? missing[pick(6)] : std::to_string(pick(4));
         }},
        {"audio_duration",
         [&] {
             if (chance(duration_missing)) return missing[pick(6)];
             if (chance(5)) return std::string("0");
             // The cast comes before the subtraction: with size_t, a pick below 20 would wrap to a
             // huge number. The range is -20 to 379, so negative durations are covered too.
             if (integer_durations) return std::to_string(static_cast<int64_t>(pick(400)) - 20);
             return std::to_string(pick(4000)) + "." + std::to_string(pick(1000));
         }},
        {"Note", [&] { return chance(30) ? std::string() : "n" + std::to_string(pick(9)); }},
        {"score", [&] { return std::to_string(pick(100)) + ".5"; }},
    };
    // Removes "score" or "Note", the last two entries. This has to precede the shuffle, or a
    // column that the checks look up could go instead.
    if (chance(30))
        rest.erase(rest.end() - 1 -
                   static_cast<std::ptrdiff_t>(pick(2)));  // sometimes without one of the extras
    std::shuffle(rest.begin(), rest.end(), rng);
    for (auto& c : rest)
        columns.push_back(std::move(c));

    // Cells are drawn a whole column at a time, so the row count affects the draws for each later
    // column.
    for (const auto& [name, make] : columns) {
        g.names.push_back(name);
        std::vector<std::string> cells;
        for (size_t r = 0; r < g.rows; ++r)
            cells.push_back(make());
        g.fields.push_back(std::move(cells));
    }
    return g;
}

// Names go out unquoted, as none of them needs it. The last row ends with a line break like the
// others, and an empty table is just the header.
std::string to_csv(const Generated& g, bool crlf) {
    const std::string eol = crlf ? "\r\n" : "\n";
    std::string text;
    for (size_t c = 0; c < g.names.size(); ++c)
        text += (c ? "," : "") + g.names[c];
    text += eol;
    for (size_t r = 0; r < g.rows; ++r) {
        for (size_t c = 0; c < g.names.size(); ++c)
            text += (c ? "," : "") + quoted_field(g.fields[c][r]);
        text += eol;
    }
    return text;
}

// ---- The comparison ----

void expect_number(const ks::Value& got, double want, const std::string& what) {
    // NaN compares unequal to itself, so it needs its own branch; a missing value and a NaN are
    // both accepted as no result.
    if (std::isnan(want)) {
        EXPECT_TRUE(got.kind == ks::Value::Kind::missing || std::isnan(got.as_double()))
            << what << ": want nan, got " << ks::text_form(got);
        return;
    }
    ASSERT_TRUE(got.is_number()) << what << ": got " << ks::text_form(got);
    // The tolerance is relative above 1 and absolute below it: 4e-6 for a wanted 4000, 1e-9 for
    // 0.5. Sums may thus differ by rounding.
    EXPECT_NEAR(got.as_double(), want, 1e-9 * std::max(1.0, std::fabs(want))) << what;
}

void expect_aggregates(const ks::Selection& values, const std::vector<Cell>& naive,
                       const std::string& what) {
    const Aggregates a = naive_aggregates(naive);
    expect_number(ks::DataProcess::aggregate("sum", values), a.sum, what + " sum");
    expect_number(ks::DataProcess::aggregate("min", values), a.min, what + " min");
    expect_number(ks::DataProcess::aggregate("max", values), a.max, what + " max");
    expect_number(ks::DataProcess::aggregate("mean", values), a.mean, what + " mean");
    EXPECT_EQ(ks::DataProcess::count(values), static_cast<int64_t>(a.count)) << what << " count";
    for (const int64_t tick : {1, 7, 15, 60})
        EXPECT_EQ(ks::DataProcess::get_ticks(values, tick), naive_ticks(naive, tick))
            << what << " ticks of " << tick;
}

const NaiveColumn& column(const std::vector<NaiveColumn>& cols, const std::string& name) {
    // Returns a reference into cols, which must outlive it. An unknown name throws, so a mistyped
    // column cannot pass as an empty one.
    for (const NaiveColumn& c : cols)
        if (c.name == name) return c;
    throw std::logic_error("no column " + name);
}

/// Distinct keys of a column, ascending: numbers by value, texts by bytes.
std::vector<Cell> naive_keys(const NaiveColumn& keys) {
    std::vector<Cell> distinct;
    for (const Cell& k : keys.cells) {
        if (k.kind == Cell::missing) continue;
        if (std::none_of(distinct.begin(), distinct.end(),
                         [&](const Cell& d) { return naive_equal(d, k); }))
            distinct.push_back(k);
    }
    // Looking at a alone is enough, as the present cells of a column share one kind. Byte order
    // puts "ACME" before "Acme", "Zed" before "acme", and "é-client" last.
    std::sort(distinct.begin(), distinct.end(), [](const Cell& a, const Cell& b) {
        return a.is_number() ? a.number() < b.number() : a.s < b.s;
    });
    return distinct;
}

std::string naive_date(const std::vector<NaiveColumn>& cols, size_t row) {
    // Only a one-character month is padded, and the day never is: 2021, 3, 5 and "7:00" give
    // "2021-03-5 7:00". In a real month column the text is "3.0", three characters long, so it
    // gets no zero.
    const std::string month = naive_text(cols[1].cells[row]);
    return naive_text(cols[0].cells[row]) + (month.size() == 1 ? "-0" : "-") + month + "-" +
           naive_text(cols[2].cells[row]) + " " + naive_text(cols[3].cells[row]);
}

std::string naive_row_list(const std::vector<NaiveColumn>& cols, size_t row) {
    std::string out = "[";
    for (size_t c = 0; c < cols.size(); ++c) {
        const Cell& cell = cols[c].cells[row];
        out += c ? ", " : "";
        // Quotes go by the cell's kind, so a missing cell in a text column shows as a bare nan.
        out += cell.kind == Cell::text ? "'" + naive_text(cell) + "'" : naive_text(cell);
    }
    return out + "]";
}

std::string naive_per_value(const NaiveColumn& col) {
    std::vector<std::pair<Cell, int64_t>> counts;  // first appearance order
    for (const Cell& c : col.cells) {
        if (c.kind == Cell::missing) continue;
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& e) { return naive_equal(e.first, c); });
        if (it == counts.end())
            counts.push_back({c, 1});
        else
            ++it->second;
    }
    // The sort must be stable: equal counts keep the order of first appearance built above, which
    // a plain sort could lose.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [value, n] : counts)
        text += naive_text(value) + " ==> " + std::to_string(n) + "\n";
    return text;
}

/// A generated table, its cells as the naive reading types them, and the CSV file it was
/// written to.
struct Fixture {
    Generated g;
    // In the same order as g.names, so a column index is valid in both.
    std::vector<NaiveColumn> cols;
    fs::path path;
};

Fixture write_fixture(uint64_t seed, const fs::path& dir, const std::string& stem, bool crlf) {
    Fixture f{generate(seed), {}, dir / (stem + std::to_string(seed) + ".csv")};
    for (size_t c = 0; c < f.g.names.size(); ++c)
        f.cols.push_back(naive_column(f.g.names[c], f.g.fields[c]));
    // Binary mode keeps the chosen line ends as they are. The stream closes when the function
    // returns, so the file is complete before a caller opens it.
    std::ofstream file(f.path, std::ios::binary);
    file << to_csv(f.g, crlf);
    return f;
}

void check_table(uint64_t seed, const fs::path& dir) {
    // Every third seed writes CRLF line ends; the expected results stay the same.
    const Fixture fixture = write_fixture(seed, dir, "table", seed % 3 == 0);
    const Generated& g = fixture.g;
    const std::vector<NaiveColumn>& cols = fixture.cols;
    const fs::path& path = fixture.path;

    // Declared before the table, which is given its output, so it is destroyed after the table.
    ks::test::Printed printed;
    ks::StreamDuration table(path.string(), printed.out);
    ks::Output& out = printed.out;
    // Fatal, because the loops below index rows and columns by the sizes of the naive side.
    ASSERT_EQ(table.df.rows, g.rows);
    ASSERT_EQ(table.df.columns.size(), cols.size());
    for (size_t c = 0; c < cols.size(); ++c)
        EXPECT_EQ(static_cast<int>(table.df.columns[c].type()), cols[c].type == Cell::integer ? 0
                                                                : cols[c].type == Cell::real  ? 1
                                                                                              : 2)
            << "type of " << cols[c].name;
    // Takes what loading printed, so that the later takes see only the text of the queries.
    const std::string echo = printed.take();
    if (g.rows > 60) {
        EXPECT_NE(echo.find("[" + std::to_string(g.rows) + " rows x "), std::string::npos);
    }

    // First and last connection.
    if (g.rows == 0) {
        // An empty table has no first row to report, and the query must say so by throwing.
        EXPECT_THROW(table.get_the_first_connection(), ks::DataFileError);
    } else {
        EXPECT_EQ(table.get_the_first_connection(), naive_date(cols, 0));
        EXPECT_EQ(printed.take(), naive_row_list(cols, 0) + "\nThe first connection: \n\n");
        EXPECT_EQ(table.get_the_last_connection(), naive_date(cols, g.rows - 1));
    }
    // Drops the text of the last-connection query, which is not compared.
    printed.take();

    // Total and failed connections.
    size_t ip_present = 0, failed = 0;
    for (size_t r = 0; r < g.rows; ++r) {
        ip_present += column(cols, "ip").cells[r].kind != Cell::missing;
        const Cell& blocks = column(cols, "blocks").cells[r];
        // A failed connection has a numeric 0 in blocks and a year that is present, since the
        // count below runs over the first column and skips its missing cells. A "0" in a text
        // column does not count.
        failed +=
            blocks.is_number() && blocks.number() == 0 && cols[0].cells[r].kind != Cell::missing;
    }
    EXPECT_EQ(ks::DataProcess::count(table.get_number_all_connections()),
              static_cast<int64_t>(ip_present));
    // The command counts the failed rows' first column.
    const ks::TableSelection failed_rows = table.get_number_unreestablished_connections();
    EXPECT_EQ(ks::DataProcess::count(
                  ks::Selection{&failed_rows.table->columns.front(), failed_rows.rows}),
              static_cast<int64_t>(failed));

    // Per-value counts: largest first, equal counts in order of first appearance.
    for (const char* select : {"client", "ip", "year"})
        EXPECT_EQ(table.get_number_connections_per_select(select),
                  naive_per_value(column(cols, select)))
            << "per " << select;
    printed.take();

    // The whole server.
    const NaiveColumn& durations = column(cols, "audio_duration");
    expect_aggregates(table.stream_duration(), durations.cells, "server");

    // Groups: keys ascending, each group's aggregates and ticks.
    for (const char* select : {"client", "month", "ip", "year"}) {
        const ks::DurationGroups groups = table.stream_duration_per_select(select);
        const std::vector<Cell> keys = naive_keys(column(cols, select));
        // Fatal, since the loop over the keys reads groups and statistics at the same index.
        ASSERT_EQ(groups.size(), keys.size()) << "groups per " << select;
        // Keys are distinct, so a row lands in one group at most; a row whose key is missing lands
        // in none.
        std::vector<std::vector<Cell>> members(keys.size());
        for (size_t r = 0; r < g.rows; ++r)
            for (size_t k = 0; k < keys.size(); ++k)
                if (naive_equal(column(cols, select).cells[r], keys[k]))
                    members[k].push_back(durations.cells[r]);
        const auto sums = ks::DataProcess::aggregate("sum", groups);
        const auto mins = ks::DataProcess::aggregate("min", groups);
        const auto maxs = ks::DataProcess::aggregate("max", groups);
        const auto means = ks::DataProcess::aggregate("mean", groups);
        const auto ticks = ks::DataProcess::get_ticks(groups, 15);
        for (size_t k = 0; k < keys.size(); ++k) {
            const std::string what = std::string(select) + " " + naive_text(keys[k]);
            // Checks the order of the groups as well as the text of their keys, since both sides
            // are read at position k.
            EXPECT_EQ(ks::text_form(groups.keys()[k]), naive_text(keys[k])) << what;
            const Aggregates a = naive_aggregates(members[k]);
            expect_number(sums[k], a.sum, what + " sum");
            expect_number(mins[k], a.min, what + " min");
            expect_number(maxs[k], a.max, what + " max");
            expect_number(means[k], a.mean, what + " mean");
            EXPECT_EQ(ticks[k], naive_ticks(members[k], 15)) << what << " ticks";
        }
        // The exact match also shows that the statistics computed since the last take printed
        // nothing.
        EXPECT_EQ(printed.take(),
                  "The duration of the stream transcribed per " + std::string(select) + ":\n\n");
    }
    printed.take();

    // Details for a client and dates taken from the table, and some that are absent.
    std::mt19937_64 rng(seed ^ 0x5eed);
    for (int attempt = 0; attempt < 12; ++attempt) {
        // The guard avoids a modulo by zero on an empty table; row 0 is then never read.
        const size_t row = g.rows ? rng() % g.rows : 0;
        const auto from_row = [&](size_t c) -> std::optional<int64_t> {
            if (g.rows == 0 || rng() % 5 == 0 || !cols[c].cells[row].is_number())
                return 2000 + rng() % 3;
            return static_cast<int64_t>(cols[c].cells[row].number());
        };
        std::optional<std::string> client;
        if (rng() % 2 == 0) {
            const bool from_table =
                g.rows > 0 && column(cols, "client").cells[row].kind == Cell::text;
            // The client comes from the same row as the dates, so filters drawn wholly from the
            // table match at least that row. "nobody" is in no generated table.
            client = from_table ? column(cols, "client").cells[row].s : std::string("nobody");
        }
        std::optional<int64_t> year, month, day;
        // Without a client a year is always set, so some filter applies; a month comes only with a
        // year, and a day only with a month.
        if (!client || rng() % 2 == 0) year = from_row(0);
        if (year && rng() % 2 == 0) month = from_row(1);
        if (month && rng() % 2 == 0) day = from_row(2);

        std::vector<Cell> naive;
        for (size_t r = 0; r < g.rows; ++r) {
            const auto holds = [&](size_t c, std::optional<int64_t> v) {
                // An unset filter accepts any row, but a set one rejects a row whose cell is
                // missing.
                return !v || naive_equal(cols[c].cells[r], Cell{Cell::integer, *v, 0, {}});
            };
            const bool client_ok = !client || naive_equal(column(cols, "client").cells[r],
                                                          Cell{Cell::text, 0, 0, *client});
            if (client_ok && holds(0, year) && holds(1, month) && holds(2, day))
                naive.push_back(durations.cells[r]);
        }
        const ks::Selection values = table.get_detail_per_select(client, year, month, day);
        expect_aggregates(
            values, naive,
            "detail " + client.value_or("-") + " " + std::to_string(year.value_or(0)) + "/" +
                std::to_string(month.value_or(0)) + "/" + std::to_string(day.value_or(0)));
        // The unit conversions of the mean: truncated first, then divided.
        const double mean = naive_aggregates(naive).mean;
        // The divisor 0 marks seconds, where the truncated mean is expected as an integer and is
        // not divided. A mean of 90.7 becomes 90 s, 1.5 minutes and 0.025 h.
        for (const auto& [unit, divisor] :
             std::vector<std::pair<std::string, double>>{{"s", 0}, {"minute", 60}, {"h", 3600}}) {
            const std::optional<ks::Value> converted = ks::DataProcess::value_to_unit(
                unit, ks::DataProcess::aggregate("mean", values), out);
            ASSERT_TRUE(converted.has_value());
            if (std::isnan(mean)) {
                EXPECT_EQ(ks::text_form(*converted), "nan");
            } else if (divisor == 0) {
                ASSERT_EQ(converted->kind, ks::Value::Kind::integer);
                EXPECT_EQ(converted->integer, static_cast<int64_t>(std::trunc(mean)));
            } else {
                expect_number(*converted, std::trunc(mean) / divisor, "mean in " + unit);
            }
        }
    }
    printed.take();
}

/// The category listings print through the output; checked on their own table objects.
void check_listings(uint64_t seed, const fs::path& dir) {
    const Fixture fixture = write_fixture(seed, dir, "listing", false);
    const std::vector<NaiveColumn>& cols = fixture.cols;
    const fs::path& path = fixture.path;
    ks::test::Printed printed;
    ks::DataInfos infos(path.string(), printed.out);
    // Drops the text printed while loading, so the first comparison sees the listing alone.
    printed.take();
    for (const char* select : {"client", "ip", "year"}) {
        infos.show_data_categories(select);
        std::string listing = std::string(select) + " list:\n\n";
        // The expected keys are distinct, ascending and free of missing cells, so a column with no
        // present cell lists only its heading.
        for (const Cell& k : naive_keys(column(cols, select)))
            listing += "=> " + naive_text(k) + "\n";
        EXPECT_EQ(printed.take(), listing) << "listing of " << select;
    }
}

class ReferenceCheck : public testing::Test {
  protected:
    // Declared before dir_, which refers to the path it holds; members are initialised in that
    // order.
    const ks::test::ScratchDir scratch_{"ks-reference"};
    const fs::path& dir_ = scratch_.path();
};

TEST_F(ReferenceCheck, QueriesAndStatisticsAgreeWithPlainLoops) {
    for (uint64_t seed = 1; seed <= 150; ++seed) {
        // Adds the seed to each failure message, which is what is needed to rebuild the failing
        // table.
        SCOPED_TRACE("seed " + std::to_string(seed));
        check_table(seed, dir_);
        // A failed ASSERT only leaves the helper it stands in; without this check the loop would
        // go on to the next seeds.
        if (HasFatalFailure()) return;
    }
}

TEST_F(ReferenceCheck, CategoryListingsAgreeWithPlainLoops) {
    // These seeds do not overlap those of the test above, so the listings are checked on other
    // tables.
    for (uint64_t seed = 1000; seed <= 1060; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        check_listings(seed, dir_);
    }
}

}  // namespace
