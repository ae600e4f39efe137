// The fuzz targets, shared by the libFuzzer entry points and the replay of saved inputs in the
// tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/data_file_path.hpp"
#include "config/ini_reader.hpp"
#include "error.hpp"
#include "io/compressed_fixtures.hpp"
#include "io/data_reader.hpp"
#include "io/deflate_fixtures.hpp"
#include "io/deflate_span.hpp"
#include "io/escape_text.hpp"
#include "kestrovane-stats.hpp"
#include "load/load_table.hpp"
#include "print/echo.hpp"
#include "print/text_form.hpp"
#include "test_files.hpp"

namespace ks::fuzz {

/// A broken property. Thrown rather than aborting so that the replay in the unit tests can report
/// it; under libFuzzer it escapes and counts as a crash.
class PropertyFailure : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

namespace detail {

inline void require(bool holds, const std::string& what) {
    if (!holds) throw PropertyFailure(what);
}

/// A scratch folder for the files the targets write, removed when the process ends.
inline const std::filesystem::path& scratch_dir() {
    static const test::ScratchDir dir("ks-fuzz");
    return dir.path();
}

/// Everything a parse produced, in a form that compares byte for byte: the failure message, or
/// the warnings, every cell with its kind, and the echo.
struct ParseOutcome {
    std::optional<std::string> error;
    std::vector<std::string> warnings;
    std::string cells;
    std::string echo;

    bool operator==(const ParseOutcome&) const = default;
};

inline void append_column(std::string& out, const Column& column, size_t rows) {
    out += column.name();
    out += '|';
    out += std::to_string(static_cast<int>(column.type()));
    out += '|';
    require(column.size() == rows, "column '" + column.name() + "' has " +
                                       std::to_string(column.size()) + " cells for " +
                                       std::to_string(rows) + " rows");
    for (size_t r = 0; r < rows; ++r) {
        const Value v = column.value_at(r);
        out += std::to_string(static_cast<int>(v.kind));
        out += ':';
        // The raw text, length first, so that no two tables dump alike.
        const std::string text = v.kind == Value::Kind::text ? std::string(v.text) : text_form(v);
        out += std::to_string(text.size());
        out += ':';
        out += text;
        out += ';';
    }
    out += '\n';
}

inline ParseOutcome parse_outcome(std::string_view text, size_t block_size) {
    ParseOutcome outcome;
    Table table;
    try {
        table = parse_table(text, outcome.warnings, block_size);
    } catch (const DataFileError& failure) {
        outcome.error = failure.what();
        outcome.warnings.clear();
        return outcome;
    }
    outcome.cells = std::to_string(table.rows) + " rows\n";
    for (const Column& label : table.labels)
        append_column(outcome.cells, label, table.rows);
    for (const Column& column : table.columns)
        append_column(outcome.cells, column, table.rows);
    outcome.echo = echo_table(table);
    return outcome;
}

inline std::string describe(const ParseOutcome& o) {
    if (o.error) return "error: " + *o.error;
    std::string text = o.cells;
    for (const std::string& w : o.warnings)
        text += "warning: " + w + "\n";
    return text + o.echo;
}

inline std::string with_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

/// A zip archive at `path` with the texts as members "member0.csv", "member1.csv", ...
inline void write_zip(const std::filesystem::path& path, const std::vector<std::string>& texts) {
    std::vector<test::ZipMember> members;
    for (size_t i = 0; i < texts.size(); ++i)
        members.push_back({"member" + std::to_string(i) + ".csv", texts[i]});
    test::write_zip(path, members);
}

}  // namespace detail

/// CSV reader, typing and echo. The first byte picks a small block size; the rest is the file.
/// The table must not depend on the block size, and turning LF into CRLF must not change it
/// (checked on texts without quotes or carriage returns, where the two are the same file).
inline void csv_target(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const size_t block = 1 + data[0] % 16;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const detail::ParseOutcome whole = detail::parse_outcome(text, size_t{1} << 14);
    const detail::ParseOutcome blocks = detail::parse_outcome(text, block);
    detail::require(whole == blocks, "block size " + std::to_string(block) +
                                         " changes the table:\n" + detail::describe(whole) +
                                         "\n--- versus ---\n" + detail::describe(blocks));
    if (text.find_first_of("\"\r") == std::string_view::npos) {
        const detail::ParseOutcome crlf = detail::parse_outcome(detail::with_crlf(text), block);
        // Messages may name byte offsets, which CR bytes move; only whether it fails must agree.
        detail::require(whole.error.has_value() == crlf.error.has_value(),
                        "CRLF changes whether the file reads");
        if (!whole.error)
            detail::require(whole == crlf, "CRLF changes the table:\n" + detail::describe(whole) +
                                               "\n--- versus ---\n" + detail::describe(crlf));
    }
}

/// INI reader and the data file lookup. A value read from the configuration must come back
/// joined under "report/"; any failure must fall back to the default path.
inline void ini_target(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> value;
    bool malformed = false;
    try {
        const IniFile ini = parse_ini(text);
        (void)ini.get_raw("app", "datas_output_path");
        value = ini.get("app", "datas_output_path");
    } catch (const ConfigError&) {
        malformed = true;
    }
    try {
        // Its own value may be malformed while the one in "app" overrides it.
        (void)parse_ini(text).get("DEFAULT", "datas_output_path");
    } catch (const ConfigError&) {
    }
    const std::filesystem::path conf = detail::scratch_dir() / "config.conf";
    test::write_file(conf, text);
    const std::string path = data_file_path(std::nullopt, conf.string());
    std::string expected;
    if (malformed || !value) {
        expected = std::string(default_data_file_path);
    } else if (value->empty()) {
        expected = "report/connections_report.csv";
    } else {
        expected = *value + (value->back() == '/' ? "" : "/") + "report/connections_report.csv";
    }
    detail::require(path == expected, "data_file_path gave '" + escape_text(path) +
                                          "', expected '" + escape_text(expected) + "'");
    detail::require(data_file_path(std::string("given.csv"), conf.string()) == "given.csv",
                    "a given path must come back unchanged");
}

/// The command line over the real command definitions. Words are separated by NUL bytes or line
/// feeds. Parsing never throws; each outcome has the text it promises.
inline void command_line_target(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> words;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\0' || text[i] == '\n') {
            words.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (words.size() == 1 && words[0].empty()) words.clear();

    const ParsedCommandLine parsed = parse_command_line(words);
    const cli::ParseResult& r = parsed.result;
    if (r.outcome == cli::Outcome::parsed) {
        detail::require(r.text.empty(), "a parsed command line carries text");
        detail::require(r.error == cli::UsageError::none, "a parsed command line has an error");
        const Args& args = parsed.args;
        detail::require(args.command == r.values.command, "command lost on the way to args");
        if (args.command == "stream") {
            detail::require(args.duration && args.select && args.unit && args.ticks,
                            "stream without its required options or defaults");
            detail::require(*args.ticks >= 1, "a tick below one second got through");
            for (const std::string_view d : {"min", "max", "mean", "sum"})
                if (*args.duration == d) return;
            detail::require(false, "duration outside its choices: " + *args.duration);
        }
        return;
    }
    detail::require(!r.text.empty() && r.text.back() == '\n',
                    "help, version or usage text must end in a line feed");
    detail::require((r.outcome == cli::Outcome::usage_error) == (r.error != cli::UsageError::none),
                    "usage error and error kind disagree");
}

/// The decompressing reader. The first byte picks the file ending and whether the rest is written
/// as it is or compressed first and then damaged (cut short or one byte changed, by the next two
/// bytes), which reaches deeper into the decoders than random bytes do. Reading must either give
/// the bytes or fail with DataFileError; an intact compressed text must read back exactly.
inline void data_reader_target(const uint8_t* data, size_t size) {
    if (size < 3) return;
    static constexpr const char* endings[] = {".csv", ".gz", ".bz2", ".xz", ".zip", ".GZ"};
    const unsigned ending = data[0] % 6;
    const bool compress = (data[0] / 6) % 2 == 1;
    const uint8_t damage = data[1];
    const uint8_t where = data[2];
    const std::string_view payload(reinterpret_cast<const char*>(data) + 3, size - 3);
    const size_t capacity = 1 + size_t{data[0]} / 12 % 7 * 300;

    const std::filesystem::path path =
        detail::scratch_dir() / (std::string("data") + endings[ending]);
    std::optional<std::string> expected;
    if (!compress || ending == 0) {
        test::write_file(path, payload);
        if (ending == 0) expected = std::string(payload);
    } else if (ending == 4) {
        // Two members when asked: such an archive must be refused.
        std::vector<std::string> members{std::string(payload)};
        if (damage % 4 == 0) members.emplace_back("second");
        detail::write_zip(path, members);
        if (members.size() == 1 && damage % 4 == 1) {
            std::string bytes = test::read_file(path);
            if (!bytes.empty()) bytes[where * bytes.size() / 256] ^= static_cast<char>(1 + damage);
            test::write_file(path, bytes);
        } else if (members.size() == 1) {
            expected = std::string(payload);
        }
    } else {
        std::string bytes = ending == 2   ? test::bzip2_of(payload, 1)
                            : ending == 3 ? test::xz_of(payload, 0)
                                          : test::gzip_of(payload);
        switch (damage % 4) {
            case 0:
                expected = std::string(payload);
                break;
            case 1:
                bytes.resize(where * bytes.size() / 256);
                break;
            case 2:
                bytes[where * bytes.size() / 256] ^= static_cast<char>(1 + damage / 4);
                break;
            case 3:
                bytes += std::string(payload.substr(0, where % 8 + 1));
                break;
        }
        test::write_file(path, bytes);
    }

    std::string got;
    try {
        DataReader reader(path.string());
        std::vector<char> buffer(capacity);
        for (;;) {
            const size_t n = reader.read(buffer.data(), buffer.size());
            if (n == 0) break;
            detail::require(n <= buffer.size(), "read returned more than asked");
            got.append(buffer.data(), n);
            // Decompression bombs are not the point here; stop well before memory runs short.
            if (got.size() > (size_t{64} << 20)) break;
        }
    } catch (const DataFileError&) {
        detail::require(!expected.has_value(), "an intact file failed to read");
        return;
    }
    if (expected) detail::require(got == *expected, "the bytes read differ from the bytes written");
}

/// The tool's own deflate decoder, which the parallel gzip reader starts at guessed block starts
/// in data it has not checked yet. The first byte picks the mode: raw bytes decoded from a start
/// bit the second byte picks, the window known or not, with a stop bit or none; or the rest
/// deflated by zlib (level and strategy from the first byte), then, by the third byte, cut short
/// or one byte changed. Decoding reports every failure in its result and stays within its output
/// limit; an intact stream decodes to its text with the window known, and with it unknown once
/// its marks are resolved against no window at all.
inline void deflate_span_target(const uint8_t* data, size_t size) {
    using ks::detail::SpanEnd;
    if (size < 3) return;
    const uint8_t mode = data[0];
    const uint8_t where = data[1];
    const uint8_t damage = data[2];
    const std::string_view payload(reinterpret_cast<const char*>(data) + 3, size - 3);
    const auto as_bytes = [](std::string_view text) {
        return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()),
                                              text.size());
    };
    // The marks resolved against `window`, then the plain bytes; nullopt when a mark reaches
    // before the window.
    const auto text_of = [&](const ks::detail::SpanOutput& out,
                             std::string_view window) -> std::optional<std::string> {
        std::string text(out.marked().size(), '\0');
        if (!ks::detail::resolve_marks(out.marked(), as_bytes(window),
                                       reinterpret_cast<unsigned char*>(text.data())))
            return std::nullopt;
        const auto bytes = out.bytes();
        text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return text;
    };
    ks::detail::SpanRequest request;
    request.max_output = size_t{1} << 20;
    ks::detail::SpanOutput out;
    if (mode % 2 == 0) {
        const std::string window((mode / 4) % 3 == 0   ? 0
                                 : (mode / 4) % 3 == 1 ? 100
                                                       : ks::detail::deflate_window,
                                 'w');
        request.start_bit = payload.empty() ? 0 : where % (payload.size() * 8);
        request.window_known = (mode & 2) != 0;
        request.window = as_bytes(window);
        if ((mode & 16) != 0) {
            request.stop_bit = request.start_bit + (size_t{damage} << 4);
            request.stop_at = (mode & 32) != 0 ? ks::detail::StopAt::dynamic_block
                                               : ks::detail::StopAt::any_block;
        }
        const ks::detail::SpanResult r =
            ks::detail::decode_deflate_span(as_bytes(payload), request, out);
        detail::require(out.size() <= request.max_output, "output beyond its limit");
        detail::require(r.end != SpanEnd::damaged || !r.reason.empty(),
                        "damaged data without a reason");
        if (!request.window_known) (void)text_of(out, window);
        return;
    }
    const int level = mode / 2 % 10;
    const int strategy = mode / 20 % 3 == 0   ? Z_DEFAULT_STRATEGY
                         : mode / 20 % 3 == 1 ? Z_FIXED
                                              : Z_HUFFMAN_ONLY;
    std::string deflated =
        test::raw_deflate_of(payload, level, strategy, where % 2 == 0 ? 0 : 1 + where * 16u,
                             Z_FULL_FLUSH, 1 + damage % 9);
    const bool intact = damage % 3 == 0;
    if (damage % 3 == 1) deflated.resize(where * deflated.size() / 256);
    if (damage % 3 == 2 && !deflated.empty())
        deflated[where * deflated.size() / 256] ^= static_cast<char>(1 + damage / 3);
    for (const bool known : {true, false}) {
        request.window_known = known;
        request.window = {};
        const ks::detail::SpanResult r =
            ks::detail::decode_deflate_span(as_bytes(deflated), request, out);
        detail::require(out.size() <= request.max_output, "output beyond its limit");
        if (!intact) continue;
        detail::require(r.end == SpanEnd::final_block || payload.size() > request.max_output,
                        "an intact stream did not reach its final block");
        if (r.end != SpanEnd::final_block) continue;
        const std::optional<std::string> text = text_of(out, "");
        detail::require(text.has_value(), "a stream's first block refers before its start");
        detail::require(*text == payload, "the decoded text differs from the text deflated");
    }
}

}  // namespace ks::fuzz
