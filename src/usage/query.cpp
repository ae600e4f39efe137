// The names of keys, measures, units and formats, and what a query reads.
#include "usage/query.hpp"

#include <algorithm>

#include "usage/names.hpp"

namespace ks::usage {

// An enumerator's value is its position in its name table, so tables must keep enum order; the
// predicates tell what a query needs from its rows.
std::string_view key_name(Key key) {
    return key_names[static_cast<size_t>(key)].name;
}

std::string_view measure_name(Measure measure) {
    return measure_names[static_cast<size_t>(measure)].name;
}

std::string_view unit_name(Unit unit) {
    return unit_names[static_cast<size_t>(unit)].name;
}

std::string_view format_name(Format format) {
    return format_names[static_cast<size_t>(format)].name;
}

bool is_date_key(Key key) {
    // A new key counts as dated unless excluded here, which drops rows without a valid date.
    return key != Key::client && key != Key::ip && key != Key::status;
}

bool reads_durations(Measure measure) {
    switch (measure) {
        case Measure::connections:
        case Measure::failed:
        case Measure::failed_pct:
        case Measure::clients:
        case Measure::ips:
        case Measure::first:
        case Measure::last:
            return false;
        default:
            return true;
    }
}

bool Query::needs_dates() const {
    // Measures are not consulted: with only `first` or `last` asked, undated rows still count as
    // connections.
    return since || until || year || month || day ||
           std::any_of(keys.begin(), keys.end(), is_date_key);
}

}  // namespace ks::usage
