// Reads one end-to-end case file (the format is described in tests/e2e/README.md).
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ks::e2e {

/// A file or directory created in the fresh working directory before the run.
struct InputFile {
    std::string path;
    std::string content;
    bool directory = false;
    /// Empty, or the tool that compresses the content: gzip, bzip2, xz, zip or zstd.
    std::string compression;
    /// Empty, or the name of the zip member; a second file section for the same archive with
    /// another member name adds a second member.
    std::string zip_member;
    /// The compressed file is cut to half its length.
    bool truncated = false;
    /// A named pipe instead of a file (nobody writes to it).
    bool fifo = false;
    /// Non-empty: a symbolic link to this target instead of a file.
    std::string link_target;
    /// Non-empty: the content is made by the harness (see README) instead of taken from the body.
    std::string generator;
    uint64_t generator_count = 0;
};

/// Bounds on the run: it is killed after `seconds`, and its peak resident memory is checked.
struct Limits {
    int seconds = 300;
    /// 0: not checked.
    uint64_t rss_mb = 0;
};

/// An expectation on standard output or the error stream.
struct Expected {
    std::string text;
    /// Each non-empty line of `text` must appear in the stream, in this order.
    bool contains = false;
};

struct Case {
    std::vector<std::string> args;
    std::vector<InputFile> files;
    std::optional<Expected> out;
    std::optional<Expected> err;
    int status = 0;
    Limits limits;
    /// Empty, or the input file (relative to the working directory) whose bytes a pipe feeds to
    /// standard input; /dev/null otherwise.
    std::string stdin_from;
};

namespace detail {

inline std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        bool quoted = false;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            if (line[i] == '\'') {
                const size_t close = line.find('\'', i + 1);
                if (close == std::string_view::npos)
                    throw std::runtime_error("unclosed quote in: " + std::string(line));
                word.append(line.substr(i + 1, close - i - 1));
                quoted = true;
                i = close + 1;
            } else {
                word += line[i++];
            }
        }
        if (!word.empty() || quoted) words.push_back(std::move(word));
    }
    return words;
}

struct Section {
    std::vector<std::string> header;  // kind, then its words
    std::vector<std::string> lines;   // without their line feeds
};

inline std::string body(const Section& section, bool crlf, bool final_line_feed) {
    std::string text;
    for (size_t i = 0; i < section.lines.size(); ++i) {
        text += section.lines[i];
        if (i + 1 < section.lines.size() || final_line_feed) text += crlf ? "\r\n" : "\n";
    }
    return text;
}

inline bool has_word(const std::vector<std::string>& words, size_t from, std::string_view word) {
    for (size_t i = from; i < words.size(); ++i)
        if (words[i] == word) return true;
    return false;
}

inline uint64_t to_number(std::string_view text, std::string_view what) {
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        throw std::runtime_error(std::string(what) + " needs a number, got: " + std::string(text));
    return value;
}

/// Turns \xHH into that byte and \\ into one backslash; other text is kept.
inline std::string unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace detail

/// Parses the text of a case file; throws std::runtime_error naming the line that is wrong.
inline Case parse_case(std::string_view text) {
    std::vector<detail::Section> sections;
    size_t line_number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++line_number;
        if (line.starts_with("== ")) {
            detail::Section section;
            section.header = detail::split_words(line.substr(3));
            if (section.header.empty())
                throw std::runtime_error("line " + std::to_string(line_number) +
                                         ": section without a name");
            sections.push_back(std::move(section));
            continue;
        }
        if (sections.empty()) continue;  // description before the first section
        if (line.starts_with("\\==")) line.remove_prefix(1);
        sections.back().lines.emplace_back(line);
    }

    Case result;
    for (const detail::Section& section : sections) {
        const std::vector<std::string>& header = section.header;
        const std::string& kind = header[0];
        if (kind == "args") {
            const bool escaped = detail::has_word(header, 1, "escaped");
            for (const std::string& line : section.lines)
                for (std::string& word : detail::split_words(line))
                    result.args.push_back(escaped ? detail::unescape(word) : std::move(word));
        } else if (kind == "file" || kind == "dir" || kind == "fifo" || kind == "symlink" ||
                   kind == "generate") {
            if (header.size() < 2) throw std::runtime_error("== " + kind + " needs a path");
            InputFile file;
            file.path =
                detail::has_word(header, 2, "escaped") ? detail::unescape(header[1]) : header[1];
            file.directory = kind == "dir";
            file.fifo = kind == "fifo";
            if (kind == "symlink") {
                if (header.size() < 3) throw std::runtime_error("== symlink needs a target");
                file.link_target = header[2];
            }
            size_t words_from = 2;
            if (kind == "generate") {
                if (header.size() < 4)
                    throw std::runtime_error("== generate needs a path, a kind and a count");
                file.generator = header[2];
                file.generator_count = detail::to_number(header[3], "== generate");
                words_from = 4;
            }
            for (const char* tool : {"gzip", "bzip2", "xz", "zip", "zstd"})
                if (detail::has_word(header, words_from, tool)) file.compression = tool;
            file.truncated = detail::has_word(header, words_from, "truncated");
            for (size_t i = words_from; i < header.size(); ++i)
                if (header[i].starts_with("member=")) file.zip_member = header[i].substr(7);
            if (kind == "file") {
                file.content = detail::body(section, detail::has_word(header, 2, "crlf"),
                                            !detail::has_word(header, 2, "noeol"));
                if (detail::has_word(header, 2, "escaped"))
                    file.content = detail::unescape(file.content);
            }
            result.files.push_back(std::move(file));
        } else if (kind == "stdin") {
            if (header.size() != 2) throw std::runtime_error("== stdin needs one path");
            result.stdin_from = header[1];
        } else if (kind == "limits") {
            for (size_t i = 1; i < header.size(); ++i) {
                const std::string_view word = header[i];
                if (word.starts_with("seconds="))
                    result.limits.seconds =
                        static_cast<int>(detail::to_number(word.substr(8), "seconds="));
                else if (word.starts_with("rss_mb="))
                    result.limits.rss_mb = detail::to_number(word.substr(7), "rss_mb=");
                else
                    throw std::runtime_error("unknown limit: " + std::string(word));
            }
        } else if (kind == "stdout" || kind == "stderr") {
            Expected expected{detail::body(section, false, true),
                              detail::has_word(header, 1, "contains")};
            (kind == "stdout" ? result.out : result.err) = std::move(expected);
        } else if (kind == "status") {
            std::string value = detail::body(section, false, false);
            const size_t first = value.find_first_not_of(" \t\n");
            value = first == std::string::npos
                        ? std::string{}
                        : value.substr(first, value.find_last_not_of(" \t\n") - first + 1);
            const auto [ptr, ec] =
                std::from_chars(value.data(), value.data() + value.size(), result.status);
            if (ec != std::errc() || ptr != value.data() + value.size())
                throw std::runtime_error("== status needs one integer, got: " + value);
        } else {
            throw std::runtime_error("unknown section: == " + kind);
        }
    }
    return result;
}

/// Whether every non-empty line of `expected` appears in `actual`, in order.
inline bool contains_lines(std::string_view actual, std::string_view expected) {
    size_t from = 0;
    while (!expected.empty()) {
        const size_t end = expected.find('\n');
        const std::string_view line = expected.substr(0, end);
        expected = end == std::string_view::npos ? std::string_view{} : expected.substr(end + 1);
        if (line.empty()) continue;
        const size_t found = actual.find(line, from);
        if (found == std::string_view::npos) return false;
        from = found + line.size();
    }
    return true;
}

}  // namespace ks::e2e
