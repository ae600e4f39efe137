// Reads one end-to-end case file (the format is described in tests/e2e/README.md).
#pragma once

#include <charconv>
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
    /// Empty, or the tool that compresses the content: gzip, bzip2, xz or zip.
    std::string compression;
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
            for (const std::string& line : section.lines)
                for (std::string& word : detail::split_words(line))
                    result.args.push_back(std::move(word));
        } else if (kind == "file" || kind == "dir") {
            if (header.size() < 2) throw std::runtime_error("== " + kind + " needs a path");
            InputFile file;
            file.path = header[1];
            file.directory = kind == "dir";
            for (const char* tool : {"gzip", "bzip2", "xz", "zip"})
                if (detail::has_word(header, 2, tool)) file.compression = tool;
            file.content = detail::body(section, detail::has_word(header, 2, "crlf"),
                                        !detail::has_word(header, 2, "noeol"));
            result.files.push_back(std::move(file));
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
