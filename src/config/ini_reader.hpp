// Reader of the server's INI-style configuration file.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace ks {

/// The name of the section whose entries every other section sees.
inline constexpr std::string_view ini_default_section = "DEFAULT";

/// The largest configuration text read, and the largest value a reference expansion may build.
inline constexpr std::size_t max_ini_size = std::size_t{16} << 20;

/// The deepest chain of %(name)s references followed before a value counts as malformed.
inline constexpr int max_ini_reference_depth = 10;

/// The most %(name)s references followed while resolving one value.
inline constexpr std::size_t max_ini_references = std::size_t{1} << 16;

/// A parsed INI text: its sections with their entries (keys stored in lower case, values raw).
class IniFile {
  public:
    /// The raw value of `key` (any letter case) in `section`, falling back to DEFAULT; nullopt
    /// when the section (other than DEFAULT) or the key is absent. Never throws.
    std::optional<std::string_view> get_raw(std::string_view section, std::string_view key) const;

    /// Like get_raw, with "%%" turned into one percent sign and "%(name)s" into the resolved value
    /// of key `name` of the same section (or DEFAULT). Throws ConfigError when the value holds any
    /// other percent sign, refers to a missing key, nests references too deep (a loop), follows
    /// more than max_ini_references references or grows beyond max_ini_size.
    std::optional<std::string> get(std::string_view section, std::string_view key) const;

  private:
    using Entries = std::map<std::string, std::string, std::less<>>;

    struct Expansion;
    friend IniFile parse_ini(std::string_view text);

    std::map<std::string, Entries, std::less<>> sections_;
    Entries defaults_;
};

/// Parses an INI text. Throws ConfigError, naming the line, when the text is not valid UTF-8, a
/// section or a key within one section is given twice, an entry stands before the first section,
/// or a line is neither a section header, an entry, a continuation, a comment nor blank.
IniFile parse_ini(std::string_view text);

/// The resolved value of `key` in `section` of the INI file at `path`; nullopt on any failure: a
/// file that cannot be opened reads as empty, and a file larger than max_ini_size, a malformed
/// file or value, or a missing section or key all give nullopt.
std::optional<std::string> read_ini_value(const std::string& path, std::string_view section,
                                          std::string_view key) noexcept;

}  // namespace ks
