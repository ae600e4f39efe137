// Reads the header on the calling thread, then streams the blocks of the data file through the
// block pipeline into a table, reading again when a stored column turns out to mix numbers and
// texts.
#include "load/load_table.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "error.hpp"
#include "io/data_reader.hpp"
#include "io/escape_text.hpp"
#include "load/block_pipeline.hpp"
#include "load/block_reader.hpp"
#include "load/load_progress.hpp"
#include "load/parse_block.hpp"
#include "load/record_scanner.hpp"
#include "load/require_utf8.hpp"
#include "load/table_assembler.hpp"
#include "parallel/threads.hpp"

namespace ks {

namespace detail {

namespace {

constexpr size_t default_block = size_t{512} << 10;
// Below this many bytes of data, starting threads costs more than it saves.
constexpr uint64_t threaded_from = uint64_t{8} << 20;
// What a stream that does not end within its first block is taken to hold: enough for every
// worker.
constexpr uint64_t assumed_stream_bytes = uint64_t{1} << 30;

/// Empty names become "Unnamed: P"; a repeated name gets ".1", ".2", ... so that every column
/// can be found by its name.
std::vector<std::string> unique_names(std::vector<std::string> names) {
    std::map<std::string, size_t> counts;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].empty()) names[i] = "Unnamed: " + std::to_string(i);
    for (std::string& name : names) {
        size_t count = counts[name];
        while (count > 0) {
            counts[name] = count + 1;
            name += "." + std::to_string(count);
            count = counts[name];
        }
        counts[name] = count + 1;
    }
    return names;
}

/// Where the bytes come from: reads, and the bytes consumed so far of how many in all (on disk,
/// for a compressed file), for the progress line and the size estimate.
struct Source {
    BlockReader::ReadFn read;
    std::function<std::pair<uint64_t, uint64_t>()> position;
    uint64_t data_size = 0;  // known before reading; 0 when unknown
    // Threads that lend themselves to the decoder call `help` until `stop_helping` is called;
    // `helpers` says how many are of use beside the given count of parse threads.
    std::function<unsigned(unsigned)> helpers;
    std::function<void()> help;
    std::function<void()> stop_helping;
};

/// Feeds text already in memory, as a file reader would.
class TextSource {
  public:
    explicit TextSource(std::string_view text) : text_(text) {}
    size_t read(char* dst, size_t capacity) {
        const size_t n = std::min(capacity, text_.size() - at_);
        std::memcpy(dst, text_.data() + at_, n);
        at_ += n;
        return n;
    }
    std::pair<uint64_t, uint64_t> position() const { return {at_, text_.size()}; }
    uint64_t data_size() const { return text_.size(); }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

/// What the first block told about the file.
struct Head {
    enum class Status { complete, need_more, no_header, open_quote } status = Status::need_more;
    std::vector<std::string> header;
    bool have_first_row = false;
    size_t first_row_fields = 0;
    size_t data_begin = 0;         // just after the header record
    uint64_t data_line_feeds = 0;  // line feeds before it
    uint64_t open_line_feeds = 0;  // for open_quote: line feeds before the unclosed record
};

Head read_head(const Block& first) {
    Head head;
    // Spreadsheets write a byte-order mark; it is not part of the first column's name.
    const bool bom = first.size >= 3 && std::memcmp(first.bytes.data(), "\xEF\xBB\xBF", 3) == 0;
    RecordScanner scanner(first.bytes.data(), first.size, bom ? 3 : 0, first.last);
    bool have_header = false;
    for (;;) {
        const RecordScanner::Status status = scanner.next();
        if (status == RecordScanner::Status::blank) continue;
        if (status == RecordScanner::Status::record) {
            if (have_header) {
                head.have_first_row = true;
                head.first_row_fields = scanner.field_count();
                head.status = Head::Status::complete;
                return head;
            }
            const std::string_view* fields = scanner.fields();
            for (size_t i = 0; i < scanner.kept_fields(); ++i)
                head.header.emplace_back(fields[i]);
            have_header = true;
            head.data_begin = scanner.position();
            head.data_line_feeds = scanner.line_feeds();
            continue;
        }
        if (!first.last) {
            head.status = Head::Status::need_more;
        } else if (have_header) {
            // Only blank lines, or an unclosed quote that the block parse reports, follow.
            head.status = Head::Status::complete;
        } else if (status == RecordScanner::Status::unfinished) {
            head.status = Head::Status::open_quote;
            head.open_line_feeds = scanner.line_feeds_before_record();
        } else {
            head.status = Head::Status::no_header;
        }
        return head;
    }
}

/// Bytes that are not UTF-8 come first among the failures of a file without a header. Returns the
/// line feeds in the block.
uint64_t check_whole(std::string_view source_name, const Block& b) {
    const Utf8Check check = check_utf8(b.bytes.data(), b.size);
    require_utf8(source_name, check, {b.bytes.data(), b.size}, 0, 0, b.last);
    return check.line_feeds;
}

/// The threads at work on a large input: one per usable CPU, within max_workers.
unsigned all_workers() {
    return worker_count(std::numeric_limits<size_t>::max());
}

/// Parsing threads: the blocks are the pieces of work; a small input does not ask for the CPUs.
/// A decompressor's own threads take none away: the workers run only while blocks wait, and
/// fewer would let the reading thread, which feeds those decoders, wait for them instead.
unsigned pick_threads(unsigned asked, uint64_t expected_bytes, size_t block_size) {
    if (asked > 0) return std::min(asked, max_workers);
    if (expected_bytes < threaded_from) return 1;
    return worker_count(static_cast<size_t>(expected_bytes / block_size));
}

/// One pass over the source. Adds to `text_columns` and returns nothing when a column mixes
/// numbers and texts.
std::optional<Table> read_once(Source& source, std::string_view source_name,
                               std::set<size_t>& text_columns, const KeptColumns& kept,
                               std::vector<std::string>& warnings, size_t block_size,
                               unsigned threads, LoadProgress& progress, const BlockSink*& sink) {
    TableAssembler* joining = nullptr;  // once the header is read
    BlockReader reader(source.read, block_size);
    reader.expect_data_size(source.data_size);
    // The data's length from the share of the file read so far; 0 while unknown.
    const auto expected_data_bytes = [&]() -> uint64_t {
        const auto [done, total] = source.position();
        const uint64_t delivered = reader.delivered();
        return done > 0 && total > 0 ? std::max(delivered, delivered * total / done) : 0;
    };
    const auto after_read = [&] {
        const auto [done, total] = source.position();
        progress.update(done, total);
        if (const uint64_t expected = expected_data_bytes(); joining && expected > 0)
            joining->expect_data_bytes(expected);
    };
    Block first;
    reader.fill(first);
    after_read();
    Head head;
    for (;;) {
        if (first.read_failure) {
            rethrow_read_failure(source_name, first, check_whole(source_name, first));
        }
        head = read_head(first);
        if (head.status != Head::Status::need_more) break;
        reader.extend(first);
        after_read();
    }
    if (head.status == Head::Status::no_header || head.status == Head::Status::open_quote) {
        check_whole(source_name, first);
        if (head.status == Head::Status::open_quote)
            throw_open_quote(source_name, head.open_line_feeds);
        throw DataFileError(std::string(source_name) +
                            ": the file holds no header line (it is empty or blank)");
    }

    Layout layout;
    const size_t names = head.header.size();
    // A first data line longer than the header: its extra leading fields label the rows.
    layout.width = head.have_first_row ? std::max(head.first_row_fields, names) : names;
    layout.label_count = layout.width - names;
    layout.text_columns.assign(layout.width, false);
    for (const size_t c : text_columns)
        if (c < layout.width) layout.text_columns[c] = true;
    std::vector<std::string> unique = unique_names(std::move(head.header));
    if (sink) {
        for (size_t i = 0; i < unique.size(); ++i)
            if (std::find(sink->as_text.begin(), sink->as_text.end(), unique[i]) !=
                sink->as_text.end())
                layout.text_columns[layout.label_count + i] = true;
        layout.sink = sink;
        sink->start(unique, layout.label_count);
    }
    // Row labels are only echoed.
    layout.keep.assign(layout.label_count, Keep::ends);
    layout.compared.assign(layout.label_count, std::nullopt);
    for (size_t i = 0; i < unique.size(); ++i) {
        layout.keep.push_back(kept.of(i, unique[i]));
        const HeldValue* option = kept.rows_equal(unique[i]);
        layout.compared.push_back(option ? std::optional(option->value()) : std::nullopt);
    }
    first.parse_from = head.data_begin;
    first.line_feeds_before_parse = head.data_line_feeds;

    TableAssembler assembler(source_name, layout);
    joining = &assembler;
    after_read();
    // A stream tells no length; one that fills more than the first block is taken to be long.
    const bool long_stream = source.position().second == 0 && !first.last;
    const unsigned parsing = pick_threads(
        threads, long_stream ? assumed_stream_bytes : expected_data_bytes(), block_size);
    // The decoder paces the load: threads that help it (bzip2's decode its blocks, the others'
    // read their input) come on top of the parse threads.
    const SourceHelp source_help{source.helpers && parsing > 1 ? source.helpers(parsing) : 0u,
                                 source.help, source.stop_helping};
    run_blocks(reader, first, layout, assembler, parsing, source_help, after_read);
    const std::vector<size_t> mixed = assembler.mixed_columns();
    if (!mixed.empty()) {
        text_columns.insert(mixed.begin(), mixed.end());
        return std::nullopt;
    }
    if (sink && sink->wants_table && sink->wants_table()) {
        sink = nullptr;
        return std::nullopt;
    }
    warnings = std::move(assembler.warnings());
    return assembler.finish(unique);
}

template <class OpenSource>
Table read_table(OpenSource open_source, std::string_view source_name, const KeptColumns& kept,
                 std::vector<std::string>& warnings, size_t block_size, unsigned threads,
                 bool show_progress, const BlockSink* sink = nullptr) {
    // Set to nothing when the sink asks for the table instead.
    // The name goes into messages and the progress line, and may hold any byte a path can.
    const std::string shown_name = escape_text(source_name);
    std::set<size_t> text_columns;
    LoadProgress progress(shown_name, show_progress);
    for (;;) {
        warnings.clear();
        auto opened = open_source();
        Source source;
        source.read = [&](char* dst, size_t n) { return opened.read(dst, n); };
        source.position = [&] { return opened.position(); };
        source.data_size = opened.data_size();
        if constexpr (requires { opened.help(); }) {
            source.helpers = [&](unsigned parse_threads) {
                return opened.helpers_wanted(parse_threads);
            };
            source.help = [&] { opened.help(); };
            source.stop_helping = [&] { opened.stop_helping(); };
        }
        if (std::optional<Table> table = read_once(source, shown_name, text_columns, kept, warnings,
                                                   block_size, threads, progress, sink))
            return std::move(*table);
    }
}

/// A DataReader with the position the progress line wants. Where the first pass found the data's
/// end is kept in `run_end`, so that a file still growing reads the same in every pass.
struct FileSource {
    DataReader reader;
    std::optional<uint64_t>& run_end;
    size_t read(char* dst, size_t n) {
        const size_t got = reader.read(dst, n);
        if (got == 0 && n > 0) run_end = reader.end();
        return got;
    }
    std::pair<uint64_t, uint64_t> position() const { return {reader.consumed(), reader.total()}; }
    uint64_t data_size() const { return reader.data_size(); }
    unsigned helpers_wanted(unsigned parse_threads) const {
        return reader.helpers_wanted(parse_threads);
    }
    void help() { reader.help(); }
    void stop_helping() { reader.stop_helping(); }
};

}  // namespace

}  // namespace detail

Table load_table(const std::string& path, std::vector<std::string>& warnings,
                 const LoadOptions& options) {
    const size_t block = options.block_size > 0 ? options.block_size : detail::default_block;
    std::optional<uint64_t> end;
    // A stream is read once; a second pass reads what this kept of it.
    StreamCopy stream_copy;
    const ReadOptions read{
        .end = std::nullopt,
        .detect_format = options.detect_format,
        .dash_is_stdin = options.allow_stdin,
        .stream_copy = &stream_copy,
        .decoder_threads = [] { return decoder_threads(detail::all_workers()); }};
    const bool from_stdin = options.allow_stdin && path == "-";
    return detail::read_table(
        [&] {
            ReadOptions pass = read;
            pass.end = end;
            return detail::FileSource{DataReader(path, pass), end};
        },
        from_stdin ? std::string(standard_input_name) : path, options.kept, warnings, block,
        options.threads, options.show_progress, options.sink);
}

Table parse_table(std::string_view text, std::vector<std::string>& warnings, size_t block_size,
                  std::string_view source_name, unsigned threads, const KeptColumns& kept) {
    return detail::read_table([&] { return detail::TextSource(text); }, source_name, kept, warnings,
                              std::max<size_t>(block_size, 1), std::max(threads, 1u), false);
}

}  // namespace ks
