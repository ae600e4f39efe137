// The words of the `usage` command line, each with what it stands for: one table per kind.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "usage/query.hpp"

namespace ks::usage {

template <class T>
struct Named {
    std::string_view name;
    T value;
};

/// In the order of the enumeration, so that a value's name is found by its position.
inline constexpr std::array<Named<Key>, 9> key_names{{
    {"client", Key::client},
    {"ip", Key::ip},
    {"year", Key::year},
    {"month", Key::month},
    {"day", Key::day},
    {"hour", Key::hour},
    {"hour-of-day", Key::hour_of_day},
    {"weekday", Key::weekday},
    {"status", Key::status},
}};

inline constexpr std::array<Named<Measure>, 17> measure_names{{
    {"connections", Measure::connections},
    {"failed", Measure::failed},
    {"failed-pct", Measure::failed_pct},
    {"audio", Measure::audio},
    {"mean", Measure::mean},
    {"min", Measure::min},
    {"max", Measure::max},
    {"p50", Measure::p50},
    {"p90", Measure::p90},
    {"p95", Measure::p95},
    {"p99", Measure::p99},
    {"ticks", Measure::ticks},
    {"clients", Measure::clients},
    {"ips", Measure::ips},
    {"first", Measure::first},
    {"last", Measure::last},
    {"audio-pct", Measure::audio_pct},
}};

/// The first of each unit is its canonical name; the others are accepted spellings.
inline constexpr std::array<Named<Unit>, 9> unit_names{{
    {"s", Unit::second},
    {"m", Unit::minute},
    {"h", Unit::hour},
    {"second", Unit::second},
    {"seconds", Unit::second},
    {"minute", Unit::minute},
    {"minutes", Unit::minute},
    {"hour", Unit::hour},
    {"hours", Unit::hour},
}};

inline constexpr std::array<Named<Format>, 5> format_names{{
    {"text", Format::text},
    {"csv", Format::csv},
    {"tsv", Format::tsv},
    {"json", Format::json},
    {"ndjson", Format::ndjson},
}};

/// The value named `word` in `table`, or nothing.
template <class T, size_t N>
std::optional<T> find_named(const std::array<Named<T>, N>& table, std::string_view word) {
    for (const Named<T>& entry : table)
        if (entry.name == word) return entry.value;
    return std::nullopt;
}

}  // namespace ks::usage
