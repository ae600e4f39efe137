// Reader of the server's INI-style configuration file.
#include "config/ini_reader.hpp"

#include <fcntl.h>

#include <array>
#include <charconv>
#include <set>
#include <utility>

#include "io/file_handle.hpp"
#include "io/utf8_check.hpp"

namespace ks {

namespace detail {

namespace {

// Turns INI text into an IniFile and resolves single values from it on request. read_ini_value
// loads the file into memory, parse_ini sorts its lines into sections_ and defaults_, and get
// looks up one raw value and expands its references. Values are stored raw, so a bad reference is
// reported only when a value that leads to it is asked for. Failures travel as ConfigError up to
// read_ini_value, which turns them into nullopt.
constexpr std::string_view blanks = " \t\v\f\r\n";

// The result is a view into `s`, so it lives only as long as the text behind it; text of blanks
// alone gives an empty view.
std::string_view trim(std::string_view s) {
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

std::string_view trim_right(std::string_view s) {
    const std::size_t last = s.find_last_not_of(blanks);
    return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

// Changes ASCII letters only and leaves the bytes of multi-byte UTF-8 characters alone, whatever
// the locale.
std::string to_lower(std::string_view s) {
    std::string lower(s);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string number_text(std::size_t n) {
    // The largest 64-bit number has 20 digits, so the buffer cannot be too small and `ec` needs no
    // check.
    std::array<char, 24> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n);
    return std::string(buf.data(), end);
}

// Quotes a piece of the text for a message, cut short so a huge line cannot flood it.
std::string quoted(std::string_view s) {
    constexpr std::size_t shown = 80;
    if (s.size() <= shown) return "'" + std::string(s) + "'";
    // s[cut] is the first byte dropped. While it is a UTF-8 continuation byte, the cut moves back
    // so that no character is split: for a three-byte character at bytes 78 to 80, the cut goes
    // from 80 to 78.
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    return "'" + std::string(s.substr(0, cut)) + "...'";
}

[[noreturn]] void fail_at(std::size_t line_no, std::string_view what) {
    throw ConfigError("line " + number_text(line_no) + ": " + std::string(what));
}

// Splits off the next line; "\n", "\r\n" and a lone "\r" all end a line.
std::string_view next_line(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
        pos = text.size();
        return text.substr(start);
    }
    pos = end + 1;
    // A "\r\n" pair must count as one line end; otherwise line numbers would drift and each pair
    // would add a blank line to a continued value.
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    return text.substr(start, end - start);
}

// The section name of a header line ("[name]" at its start, anything after the last "]"
// ignored), or nullopt when the line is no header.
std::optional<std::string_view> header_name(std::string_view line) {
    if (line.empty() || line.front() != '[') return std::nullopt;
    // The last bracket closes the name, so "[a]b]" names the section "a]b". A `close` of 1 means
    // "[]", which is no header and is then read as an ordinary line.
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || close < 2) return std::nullopt;
    return line.substr(1, close - 1);
}

// Reads a whole file of at most max_ini_size bytes; a file that cannot be opened reads as empty.
// Plain system calls rather than a file stream: the streams would bring the C++ locale machinery
// into the program, a third of its size, loaded at every start.
std::string read_config_text(const std::string& path) {
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return {};
    std::string text;
    std::array<char, 65536> chunk;
    for (;;) {
        const ssize_t got = read_retrying(file.fd, chunk.data(), chunk.size());
        if (got < 0) throw ConfigError(path + ": cannot be read");
        if (got == 0) return text;
        text.append(chunk.data(), static_cast<std::size_t>(got));
        // Checked after each chunk, so the text held never exceeds the limit by more than one
        // chunk.
        if (text.size() > max_ini_size) {
            throw ConfigError(path + ": larger than " + number_text(max_ini_size) + " bytes");
        }
    }
}

}  // namespace

}  // namespace detail

IniFile parse_ini(std::string_view text) {
    using detail::fail_at;
    using detail::quoted;

    IniFile ini;
    // `section` and `value` point into the maps of `ini`; they stay valid while entries are added
    // because std::map never moves its nodes.
    IniFile::Entries* section = nullptr;
    std::string section_name;
    std::set<std::string, std::less<>> seen_sections;
    // The value that an indented line would continue, and the indentation of the line that
    // opened it (or of the last section header).
    std::string* value = nullptr;
    std::size_t opening_indent = 0;
    // Blank lines inside a value are kept once more of the value follows.
    std::size_t pending_blank_lines = 0;

    std::size_t pos = 0;
    for (std::size_t line_no = 1; pos < text.size(); ++line_no) {
        const std::string_view line = detail::next_line(text, pos);
        // Checked before anything else, so that the messages below quote valid UTF-8 only.
        if (!is_utf8(line)) fail_at(line_no, "bytes that are not valid UTF-8");

        const std::string_view content = detail::trim(line);
        if (content.empty()) {
            if (value != nullptr) ++pending_blank_lines;
            continue;
        }
        // A comment line, even an indented one, leaves the open value open, so a later indented
        // line can still continue it. A '#' or ';' further along a line is ordinary text.
        if (content.front() == '#' || content.front() == ';') continue;

        const std::size_t indent = line.find_first_not_of(detail::blanks);
        // The comparison is with the line that opened the value, not with the previous
        // continuation: after a key at column 0, lines indented by 4 and then by 1 both continue
        // it. This test comes before those for headers and entries, so an indented "[x]" or "a=b"
        // is value text here.
        if (value != nullptr && indent > opening_indent) {
            // One line feed ends the previous line and one stands for each blank line between:
            // "a", a blank line and an indented "b" give "a\n\nb".
            value->append(pending_blank_lines + 1, '\n');
            value->append(content);
            pending_blank_lines = 0;
            continue;
        }
        // Any other line closes the value; blank lines counted since its last text are dropped.
        value = nullptr;
        pending_blank_lines = 0;
        opening_indent = indent;

        if (const auto name = detail::header_name(content)) {
            if (!seen_sections.insert(std::string(*name)).second) {
                fail_at(line_no, "section [" + std::string(*name) + "] is given twice");
            }
            section_name = *name;
            // The section is created even if no entry follows, so get_raw finds it and can fall
            // back to DEFAULT.
            section = *name == ini_default_section ? &ini.defaults_ : &ini.sections_[section_name];
            continue;
        }

        // The first of either sign separates key and value: "url: a=b" has the key "url" and the
        // value "a=b".
        const std::size_t separator = content.find_first_of("=:");
        if (separator == std::string_view::npos) {
            fail_at(line_no,
                    section == nullptr
                        ? "text before the first section: " + quoted(content)
                        : "neither a section header, an entry nor a comment: " + quoted(content));
        }
        if (section == nullptr)
            fail_at(line_no, "entry before the first section: " + quoted(content));
        const std::string_view raw_key = detail::trim_right(content.substr(0, separator));
        if (raw_key.empty()) fail_at(line_no, "entry without a key: " + quoted(content));

        std::string key = detail::to_lower(raw_key);
        // Keys are compared in lower case, so "Port" and "port" in one section collide; on a
        // collision `slot` is the earlier entry.
        const auto [slot, inserted] =
            section->try_emplace(std::move(key), detail::trim(content.substr(separator + 1)));
        if (!inserted) {
            fail_at(line_no, "key " + quoted(slot->first) + " is given twice in section [" +
                                 section_name + "]");
        }
        value = &slot->second;
    }
    return ini;
}

std::optional<std::string_view> IniFile::get_raw(std::string_view section,
                                                 std::string_view key) const {
    const std::string lower_key = detail::to_lower(key);
    if (section != ini_default_section) {
        const auto found = sections_.find(section);
        // An unknown section gives nullopt at once, without a look at DEFAULT.
        if (found == sections_.end()) return std::nullopt;
        if (const auto entry = found->second.find(lower_key); entry != found->second.end()) {
            return entry->second;
        }
    }
    if (const auto entry = defaults_.find(lower_key); entry != defaults_.end()) {
        return entry->second;
    }
    return std::nullopt;
}

// Resolves the references of one requested value; every failure names that value.
struct IniFile::Expansion {
    const IniFile& ini;
    std::string_view section;
    std::string_view key;
    std::string out;
    // Bound the work, since references may fan out exponentially.
    std::size_t bytes_left = max_ini_size;
    // Both budgets are shared by all nested calls for one value, not renewed at each level.
    std::size_t references_left = max_ini_references;

    [[noreturn]] void fail(std::string_view what) const {
        throw ConfigError("key " + detail::quoted(key) + " in section [" + std::string(section) +
                          "]: " + std::string(what));
    }

    void emit(std::string_view piece) {
        // Compared before subtracting, so the unsigned count cannot wrap.
        if (piece.size() > bytes_left) {
            fail("value grows beyond " + detail::number_text(max_ini_size) +
                 " bytes once its references are resolved");
        }
        bytes_left -= piece.size();
        out.append(piece);
    }

    void expand(std::string_view rest, int depth) {
        // The requested value itself is depth 1.
        if (depth > max_ini_reference_depth) {
            fail("references nested deeper than " + detail::number_text(max_ini_reference_depth) +
                 " levels (a reference loop?)");
        }
        while (!rest.empty()) {
            const std::size_t percent = rest.find('%');
            if (percent == std::string_view::npos) {
                emit(rest);
                return;
            }
            emit(rest.substr(0, percent));
            rest.remove_prefix(percent);
            if (rest.starts_with("%%")) {
                emit("%");
                rest.remove_prefix(2);
            } else if (rest.starts_with("%(")) {
                const std::size_t close = rest.find(')');
                // For "%(a)s", `close` is 3 and the name is the one character from index 2. A
                // `close` of 2 means an empty name, and the size test must precede the access to
                // rest[close + 1].
                if (close == std::string_view::npos || close == 2 || close + 1 >= rest.size() ||
                    rest[close + 1] != 's') {
                    fail("bad reference at " + detail::quoted(rest) +
                         " (write %(name)s, or %% for a percent sign)");
                }
                const std::string_view name = rest.substr(2, close - 2);
                rest.remove_prefix(close + 2);
                if (references_left-- == 0) {
                    fail("more than " + detail::number_text(max_ini_references) +
                         " references to resolve");
                }
                // The lookup starts again from the requested section, so a value from DEFAULT can
                // refer to a key which that section overrides.
                const auto target = ini.get_raw(section, name);
                if (!target) fail("reference to missing key " + detail::quoted(name));
                // Text without a percent sign needs no recursion, and so does not count towards
                // the depth.
                if (target->find('%') == std::string_view::npos) {
                    emit(*target);
                } else {
                    expand(*target, depth + 1);
                }
            } else {
                fail("lone percent sign at " + detail::quoted(rest) +
                     " (write %% for a percent sign)");
            }
        }
    }
};

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
    const auto raw = get_raw(section, key);
    if (!raw) return std::nullopt;
    Expansion expansion{*this, section, key, {}};
    expansion.expand(*raw, 1);
    return std::move(expansion.out);
}

std::optional<std::string> read_ini_value(const std::string& path, std::string_view section,
                                          std::string_view key) noexcept {
    try {
        return parse_ini(detail::read_config_text(path)).get(section, key);
    } catch (...) {
        // Every failure of the configuration step means "no value".
        return std::nullopt;
    }
}

}  // namespace ks
