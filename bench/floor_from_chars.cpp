// Benchmark floor: one thread splits every line of a CSV file at commas and parses its last field
// as a double.
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// Only the last field of a line is tried as a number, so `parsed` is at most `lines`: "a,b,3" adds
// 1 line, 3 fields and 1 parsed.
struct Totals {
    std::size_t lines = 0;
    std::size_t fields = 0;
    std::size_t parsed = 0;
    double sum = 0.0;
};

// Takes a line without its '\n'. Commas inside quotes split too, and an empty line still counts as
// one line with one empty field.
void scan_line(std::string_view line, Totals& totals) {
    ++totals.lines;
    std::size_t start = 0;
    std::string_view last;
    while (true) {
        const std::size_t comma = line.find(',', start);
        ++totals.fields;
        if (comma == std::string_view::npos) {
            last = line.substr(start);
            break;
        }
        start = comma + 1;
    }
    // With CRLF line ends the '\r' is still attached; from_chars would stop before it and the
    // full-length test below would reject the number.
    if (!last.empty() && last.back() == '\r') {
        last.remove_suffix(1);
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), value);
    // from_chars accepts a numeric prefix, reading "4x5" as 4, so the end must be checked as well.
    // An empty field fails through `ec`.
    if (ec == std::errc() && end == last.data() + last.size()) {
        ++totals.parsed;
        totals.sum += value;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE|-\n", argv[0]);
        return 2;
    }
    const bool from_stdin = std::strcmp(argv[1], "-") == 0;
    std::FILE* in = from_stdin ? stdin : std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    constexpr std::size_t block_size = std::size_t{1} << 20;
    std::vector<char> buffer(block_size);
    // Holds the unfinished line at the end of a block until a later block brings its newline.
    std::string carry;
    Totals totals;
    while (true) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got == 0) {
            break;
        }
        std::string_view block(buffer.data(), got);
        std::size_t newline = block.find('\n');
        if (newline == std::string_view::npos) {
            carry.append(block);
            continue;
        }
        // The line cut by the previous block boundary.
        if (!carry.empty()) {
            carry.append(block.substr(0, newline));
            scan_line(carry, totals);
            carry.clear();
        } else {
            scan_line(block.substr(0, newline), totals);
        }
        std::size_t start = newline + 1;
        while ((newline = block.find('\n', start)) != std::string_view::npos) {
            scan_line(block.substr(start, newline - start), totals);
            start = newline + 1;
        }
        // The copy is needed because the next fread overwrites `buffer`, which `block` only views.
        // It is empty when the block ended in a newline.
        carry.assign(block.substr(start));
    }
    if (!carry.empty()) {
        scan_line(carry, totals);
    }
    // fread returns 0 both at end of file and on an error; the stream must be asked before fclose
    // ends its life.
    const bool failed = std::ferror(in) != 0;
    if (!from_stdin) {
        std::fclose(in);
    }
    if (failed) {
        std::fprintf(stderr, "%s: read error\n", argv[1]);
        return 1;
    }
    // to_chars writes no terminating zero, so the length goes to printf through `%.*s`.
    char sum_text[64];
    const auto [end, ec] = std::to_chars(sum_text, sum_text + sizeof sum_text, totals.sum);
    std::printf("lines %zu fields %zu parsed %zu sum %.*s\n", totals.lines, totals.fields,
                totals.parsed, static_cast<int>(ec == std::errc() ? end - sum_text : 0), sum_text);
    return 0;
}
