// Streams the data file through the scanner and the column builders into a table.
#include "table/csv_reader.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "io/data_file_error.hpp"
#include "io/data_reader.hpp"
#include "table/column_builder.hpp"
#include "table/csv_scanner.hpp"
#include "table/utf8_validator.hpp"

namespace ks {

namespace detail {

namespace {

// Bytes handed over by one read from the source when nothing else is asked for.
constexpr size_t default_block = size_t{1} << 20;

/// Empty names become "Unnamed: P"; a repeated name gets ".1", ".2", ... so that every column
/// can be found by its name.
std::vector<std::string> unique_names(std::vector<std::string> names) {
    // Holds, for each name already given out, the next suffix to try on it; zero means the name is
    // free.
    std::map<std::string, size_t> counts;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].empty()) names[i] = "Unnamed: " + std::to_string(i);
    for (std::string& name : names) {
        size_t count = counts[name];
        // A suffixed name may itself be taken, so the loop goes on from the longer name: "a",
        // "a.1", "a" become "a", "a.1", "a.1.1".
        while (count > 0) {
            counts[name] = count + 1;
            name += "." + std::to_string(count);
            count = counts[name];
        }
        counts[name] = count + 1;
    }
    return names;
}

/// Feeds text already in memory in blocks, as a file reader would.
class TextSource {
public:
    // Only a view is kept, so the text must outlive the source.
    explicit TextSource(std::string_view text) : text_(text) {}
    // Returns 0 once the text is used up, which read_once takes as the end of the data.
    size_t read(char* dst, size_t capacity) {
        const size_t n = std::min(capacity, text_.size() - at_);
        std::memcpy(dst, text_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string_view text_;
    size_t at_ = 0;
};

/// One pass over the source. Throws ColumnNeedsText when a column must be read again as text.
template <class Source>
Table read_once(Source& source, std::string_view source_name, const std::set<size_t>& text_columns,
                std::vector<std::string>& warnings, size_t block_size) {
    // An earlier pass that was given up may have reported lines already; this pass meets them
    // again.
    warnings.clear();
    std::vector<char> buffer(std::max<size_t>(2 * block_size, 64));
    size_t begin = 0, filled = 0;
    bool at_end = false;
    bool bom_checked = false;
    Utf8Validator validator(source_name);

    // The unread bytes lie from begin to filled. They move to the front and at most one block is
    // added behind them, so views into the buffer do not survive this call. It runs only when no
    // record is waiting to be used.
    const auto refill = [&] {
        if (begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, filled - begin);
            filled -= begin;
            begin = 0;
        }
        // A record longer than the buffer makes it grow; it never shrinks during one read.
        if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
        // There is room for at least one byte here, so a count of zero is taken to mean that the
        // source has ended.
        const size_t n = source.read(buffer.data() + filled,
                                     std::min(buffer.size() - filled, block_size));
        // Only the new bytes are passed on, so the validator sees each byte once and in order,
        // however often the scanner starts a record again.
        validator.feed(buffer.data() + filled, n);
        filled += n;
        if (n == 0) {
            at_end = true;
            validator.finish();
        }
    };

    std::vector<std::string> header;
    bool have_header = false;
    bool have_first_row = false;
    size_t label_count = 0, width = 0;
    std::vector<ColumnBuilder> builders;
    const auto make_builders = [&](size_t n) {
        builders.reserve(n);
        for (size_t i = 0; i < n; ++i) builders.emplace_back(i, text_columns.count(i) > 0);
    };

    size_t rows = 0;
    uint64_t line = 1;
    std::vector<std::string_view> fields;
    for (;;) {
        if (!bom_checked) {
            // The mark may be split between reads: with blocks of one byte it takes three refills
            // to see it whole. Data shorter than three bytes gets past this test through at_end.
            if (filled - begin < 3 && !at_end) {
                refill();
                continue;
            }
            // Spreadsheets write a byte-order mark; it is not part of the first column's name.
            if (std::string_view(buffer.data() + begin, filled - begin).substr(0, 3) ==
                "\xEF\xBB\xBF")
                begin += 3;
            bom_checked = true;
        }
        bool open_quote = false;
        const ScanResult r =
            scan_record(buffer.data() + begin, filled - begin, at_end, fields, open_quote);
        if (r.status == ScanStatus::need_more) {
            refill();
            continue;
        }
        if (r.status == ScanStatus::end) {
            if (open_quote)
                throw DataFileError(std::string(source_name) + ": line " + std::to_string(line) +
                                    ": a quoted field opened on this line is never closed");
            break;
        }
        const uint64_t record_line = line;
        line += 1 + r.line_feeds;
        // The fields stay valid after this step, since the bytes are not moved before the next
        // refill.
        begin += r.consumed;
        if (r.status == ScanStatus::blank) continue;

        if (!have_header) {
            header.reserve(fields.size());
            // The names are copied because later refills overwrite the bytes under the views.
            for (const std::string_view f : fields) header.emplace_back(f);
            have_header = true;
            continue;
        }
        if (!have_first_row) {
            // A first data line longer than the header: its extra leading fields label the rows.
            label_count = fields.size() > header.size() ? fields.size() - header.size() : 0;
            // With 3 names and 4 fields in the first row there is 1 label column and the width is
            // 4. A first row shorter than the header gives no labels and the header's width.
            width = std::max(fields.size(), header.size());
            make_builders(width);
            have_first_row = true;
        }
        // The row is dropped before any builder has received a cell of it, which keeps all columns
        // equally long.
        if (fields.size() > width) {
            warnings.push_back("Skipping line " + std::to_string(record_line) + ": expected " +
                               std::to_string(width) + " fields, saw " +
                               std::to_string(fields.size()));
            continue;
        }
        for (size_t i = 0; i < fields.size(); ++i) builders[i].add(fields[i]);
        // A short row is filled up with missing cells, so that each builder gets exactly one cell
        // per row.
        for (size_t i = fields.size(); i < width; ++i) builders[i].add_missing();
        ++rows;
    }

    if (!have_header)
        throw DataFileError(std::string(source_name) +
                            ": the file holds no header line (it is empty or blank)");
    // With a header alone the builders are still needed, to give each name a column without cells.
    if (!have_first_row) {
        width = header.size();
        make_builders(width);
    }
    const std::vector<std::string> names = unique_names(std::move(header));

    Table table;
    table.rows = rows;
    for (size_t i = 0; i < label_count; ++i) table.labels.push_back(builders[i].finish(""));
    // Builders are numbered with the label columns in front, names without them: with 1 label
    // column, builder 1 takes name 0.
    for (size_t i = label_count; i < width; ++i)
        table.columns.push_back(builders[i].finish(names[i - label_count]));
    return table;
}

// Repeats the pass until no column asks to be text. A builder that starts as text never throws
// ColumnNeedsText, so each failed pass over the same data adds a new position to the set, and the
// number of passes is at most one more than the number of columns.
template <class OpenSource>
Table read_table(OpenSource open_source, std::string_view source_name,
                 std::vector<std::string>& warnings, size_t block_size) {
    std::set<size_t> text_columns;
    for (;;) {
        // Each pass needs a source that starts at the first byte, as the one before may have
        // stopped anywhere.
        auto source = open_source();
        try {
            return read_once(source, source_name, text_columns, warnings, block_size);
        } catch (const ColumnNeedsText& retype) {
            text_columns.insert(retype.position);
        }
    }
}

}  // namespace

}  // namespace detail

Table load_table(const std::string& path, std::vector<std::string>& warnings) {
    return detail::read_table([&] { return DataReader(path); }, path, warnings,
                              detail::default_block);
}

Table parse_table(std::string_view text, std::vector<std::string>& warnings, size_t block_size,
                  std::string_view source_name) {
    // A block of zero bytes would make the first read return nothing, which counts as the end of
    // the data.
    return detail::read_table([&] { return detail::TextSource(text); }, source_name, warnings,
                              std::max<size_t>(block_size, 1));
}

}  // namespace ks
