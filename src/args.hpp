// The parsed command line as the command branches read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ks {

/// The command word and its options; a field is absent when its option was not given and has no
/// default. On `stream`, `unit` defaults to "second" and `ticks` to 15.
struct Args {
    std::optional<std::string> command;
    std::optional<int64_t> month, year, day, ticks;
    std::optional<std::string> client, get, data_file, report, unit, duration, select;
};

/// True when the option was given and is not 0: a 0 counts as not given.
inline bool given(const std::optional<int64_t>& field) {
    return field.has_value() && *field != 0;
}

/// True when the option was given and is not empty: an empty text counts as not given.
inline bool given(const std::optional<std::string>& field) {
    return field.has_value() && !field->empty();
}

}  // namespace ks
