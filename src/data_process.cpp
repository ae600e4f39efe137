// Aggregates, unit conversion and tick counts over columns, selections and groups.
#include "data_process.hpp"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>
#include <string>

#include "cell_numbers.hpp"
#include "error.hpp"
#include "io/escape_text.hpp"
#include "parallel/by_stretch.hpp"
#include "ticks.hpp"

namespace ks {

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

/// Running aggregates of one column or group. Reals are summed with Neumaier's compensation so
/// that millions of durations add up without drift.
struct Accumulator {
    int64_t count = 0;
    __int128 int_sum = 0;  // wide enough that no count of 64-bit values can overflow it
    int64_t int_min = 0, int_max = 0;
    double sum = 0, compensation = 0;
    double min = 0, max = 0;

    void add(int64_t v) {
        if (count == 0 || v < int_min) int_min = v;
        if (count == 0 || v > int_max) int_max = v;
        int_sum += v;
        ++count;
    }
    void add(double v) {
        // Missing cells, and decimals too large for a double, are left out.
        if (!std::isfinite(v)) return;
        if (count == 0 || v < min) min = v;
        if (count == 0 || v > max) max = v;
        add_to_sum(v);
        ++count;
    }
    void add_to_sum(double v) {
        const double t = sum + v;
        compensation += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    }
    /// Takes in the aggregates of the rows that follow.
    void merge(const Accumulator& o) {
        if (o.count == 0) return;
        if (count == 0 || o.int_min < int_min) int_min = o.int_min;
        if (count == 0 || o.int_max > int_max) int_max = o.int_max;
        if (count == 0 || o.min < min) min = o.min;
        if (count == 0 || o.max > max) max = o.max;
        int_sum += o.int_sum;
        add_to_sum(o.sum);
        // An overflowed partial sum carries inf - inf as its compensation.
        if (std::isfinite(o.sum)) add_to_sum(o.compensation);
        count += o.count;
    }
    // Once the sum has overflowed, the compensation holds inf - inf; the sum alone is the answer.
    double real_sum() const { return std::isfinite(sum) ? sum + compensation : sum; }
};

enum class Aggregate { sum, max, min, mean };

Aggregate aggregate_named(std::string_view name) {
    if (name == "sum") return Aggregate::sum;
    if (name == "max") return Aggregate::max;
    if (name == "min") return Aggregate::min;
    if (name == "mean") return Aggregate::mean;
    throw InvalidArgument("unknown aggregate \"" + std::string(name) + "\"");
}

/// An integer sum beyond the 64-bit range is given as a real rather than wrapped around.
Value integer_sum(__int128 sum) {
    if (sum >= INT64_MIN && sum <= INT64_MAX) return Value::of_integer(static_cast<int64_t>(sum));
    return Value::of_real(static_cast<double>(sum));
}

Value result(const Accumulator& a, ColumnType type, Aggregate what) {
    const bool integer = type == ColumnType::integer;
    switch (what) {
        case Aggregate::sum:
            if (integer) return integer_sum(a.int_sum);
            return Value::of_real(a.count == 0 ? 0.0 : a.real_sum());
        case Aggregate::max:
            if (a.count == 0) return Value::of_real(nan_value);
            return integer ? Value::of_integer(a.int_max) : Value::of_real(a.max);
        case Aggregate::min:
            if (a.count == 0) return Value::of_real(nan_value);
            return integer ? Value::of_integer(a.int_min) : Value::of_real(a.min);
        case Aggregate::mean:
            if (a.count == 0) return Value::of_real(nan_value);
            return Value::of_real(integer ? static_cast<double>(a.int_sum) /
                                                static_cast<double>(a.count)
                                          : a.real_sum() / static_cast<double>(a.count));
    }
    return Value();
}

/// A stored value as the statistics take it: integers of any width as int64, reals as they are.
int64_t widened(std::integral auto v) {
    return v;
}
double widened(double v) {
    return v;
}

/// The column as the statistics read it: a number column as it is, a text column as the real
/// column of its texts' numbers, made in `converted`. Converting once keeps the loops over the
/// cells the same for every column, and costs only a file whose numbers were read as texts.
const Column& as_numbers(const Column& c, std::optional<Column>& converted) {
    if (c.type() != ColumnType::text) return c;
    return converted.emplace(real_column_of_texts(c));
}

Accumulator accumulate(const Selection& s) {
    std::optional<Column> converted;
    const Column& c = as_numbers(*s.column, converted);
    const std::vector<Accumulator> parts =
        by_stretch<Accumulator>(s.size(), sizeof(Accumulator), [&](size_t begin, size_t end) {
            Accumulator a;
            c.visit_numbers([&](auto values) {
                s.for_each_row(begin, end, [&](size_t r) { a.add(widened(values[r])); });
            });
            return a;
        });
    Accumulator total;
    for (const Accumulator& part : parts)
        total.merge(part);
    return total;
}

std::vector<Accumulator> accumulate(const DurationGroups& g) {
    std::optional<Column> converted;
    const Column& c = as_numbers(g.durations(), converted);
    const std::vector<std::vector<Accumulator>> parts = by_stretch<std::vector<Accumulator>>(
        c.size(), g.size() * sizeof(Accumulator), [&](size_t begin, size_t end) {
            std::vector<Accumulator> acc(g.size());
            c.visit_numbers([&](auto values) {
                g.for_each_row(begin, end,
                               [&](size_t r, size_t group) { acc[group].add(widened(values[r])); });
            });
            return acc;
        });
    std::vector<Accumulator> total(g.size());
    for (const std::vector<Accumulator>& part : parts)
        for (size_t i = 0; i < part.size(); ++i)
            total[i].merge(part[i]);
    return total;
}

std::vector<Value> per_group(const DurationGroups& g, Aggregate what) {
    const std::vector<Accumulator> acc = accumulate(g);
    std::vector<Value> out;
    out.reserve(acc.size());
    for (const Accumulator& a : acc)
        out.push_back(result(a, g.durations().type(), what));
    return out;
}

int64_t ticks_of(int64_t n, int64_t tick) {
    if (n == 0) return 0;
    return n / tick + (n % tick != 0 ? 1 : 0);
}

void check_tick(int64_t tick_value) {
    if (tick_value < 1)
        throw InvalidArgument("the tick length must be a positive whole number of seconds, not " +
                              std::to_string(tick_value));
}

}  // namespace

int64_t DataProcess::count(const Selection& values) {
    const Column& c = *values.column;
    if (c.type() == ColumnType::integer) return static_cast<int64_t>(values.size());
    int64_t n = 0;
    values.for_each_row([&](size_t r) { n += !c.is_missing(r); });
    return n;
}

Value DataProcess::aggregate(std::string_view name, const Selection& values) {
    const Aggregate what = aggregate_named(name);
    return result(accumulate(values), values.column->type(), what);
}

std::vector<Value> DataProcess::aggregate(std::string_view name, const DurationGroups& groups) {
    return per_group(groups, aggregate_named(name));
}

std::optional<Value> DataProcess::value_to_unit(std::string_view unit, const Value& duration,
                                                Output& out) {
    double divisor = 0;
    if (unit == "S" || unit == "s" || unit == "second")
        divisor = 1;
    else if (unit == "M" || unit == "m" || unit == "minute")
        divisor = 60;
    else if (unit == "H" || unit == "h" || unit == "houre")
        divisor = 3600;
    else {
        out.print("Wrong unit: " + escape_text(unit));
        return std::nullopt;
    }
    if (duration.kind == Value::Kind::integer) {
        if (divisor == 1) return duration;
        return Value::of_real(static_cast<double>(duration.integer) / divisor);
    }
    // Adding 0.0 turns the -0.0 that truncating -0.5 gives into 0.0: a whole zero has no sign.
    const double whole = std::trunc(duration.as_double()) + 0.0;
    if (divisor != 1) return Value::of_real(whole / divisor);
    // Seconds are whole numbers; a not-a-number (an aggregate over no values) stays one.
    if (std::isnan(whole) || std::fabs(whole) >= 9.2e18) return Value::of_real(whole);
    return Value::of_integer(static_cast<int64_t>(whole));
}

int64_t DataProcess::get_ticks(const Selection& data_input, int64_t tick_value) {
    check_tick(tick_value);
    std::optional<Column> converted;
    const Column& c = as_numbers(*data_input.column, converted);
    const std::vector<int64_t> parts =
        by_stretch<int64_t>(data_input.size(), sizeof(int64_t), [&](size_t begin, size_t end) {
            int64_t total = 0;
            c.visit_numbers([&](auto values) {
                data_input.for_each_row(begin, end, [&](size_t r) {
                    add_ticks(total, ticks_of(widened(values[r]), tick_value));
                });
            });
            return total;
        });
    int64_t total = 0;
    for (const int64_t part : parts)
        add_ticks(total, part);
    return total;
}

std::vector<int64_t> DataProcess::get_ticks(const DurationGroups& groups, int64_t tick_value) {
    check_tick(tick_value);
    std::optional<Column> converted;
    const Column& c = as_numbers(groups.durations(), converted);
    const std::vector<std::vector<int64_t>> parts = by_stretch<std::vector<int64_t>>(
        c.size(), groups.size() * sizeof(int64_t), [&](size_t begin, size_t end) {
            std::vector<int64_t> total(groups.size(), 0);
            c.visit_numbers([&](auto values) {
                groups.for_each_row(begin, end, [&](size_t r, size_t g) {
                    add_ticks(total[g], ticks_of(widened(values[r]), tick_value));
                });
            });
            return total;
        });
    std::vector<int64_t> total(groups.size(), 0);
    for (const std::vector<int64_t>& part : parts)
        for (size_t g = 0; g < part.size(); ++g)
            add_ticks(total[g], part[g]);
    return total;
}

}  // namespace ks
