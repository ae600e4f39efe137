// The record-end rules the block joining relies on, against the scanner itself.
#include "load/record_scanner.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ks::detail {
namespace {

// A record opened by a quoted field and going on with `rest` is unfinished for the scanner
// exactly when the rules say the quoted field runs through `rest`.
TEST(ContinuesQuotedRecord, AgreesWithTheScanner) {
    std::mt19937 random(7);
    const std::string alphabet = "\"\",\n\ra";
    for (int n = 0; n < 20000; ++n) {
        std::string rest;
        const size_t length = random() % 12;
        for (size_t i = 0; i < length; ++i)
            rest += alphabet[random() % alphabet.size()];
        const std::string record = "\"" + rest;
        const std::string padded = record + std::string(scan_padding, '\0');
        RecordScanner scanner(padded.data(), record.size(), 0, false);
        const bool unfinished = scanner.next() == RecordScanner::Status::unfinished;
        EXPECT_EQ(continues_quoted_record(rest.data(), rest.size()), unfinished)
            << testing::PrintToString(rest);
        if (HasFailure()) return;
    }
}

TEST(ContinuesQuotedRecord, Examples) {
    const struct {
        const char* bytes;
        bool open;
    } cases[] = {
        {"", true},
        {"plain text\nmore lines\n", true},
        {"doubled \"\" quotes\n", true},
        {"closed\"\n", false},
        {"closed\", then a field\n", false},
        {"closed\"\"\"\n", false},
        {"closed\" and reopened,\"\n", true},
        {"closed\",\"reopened\n", true},
        {"closed\"\r\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(continues_quoted_record(c.bytes, std::char_traits<char>::length(c.bytes)), c.open)
            << testing::PrintToString(std::string(c.bytes));
}

// What one call of next() gave.
struct Scanned {
    std::string status;
    std::vector<std::string> fields;
    uint64_t line_feeds_before = 0;
    bool operator==(const Scanned&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Scanned& s) {
    os << s.status << " after " << s.line_feeds_before << " line feeds:";
    for (const std::string& f : s.fields)
        os << ' ' << testing::PrintToString(f);
    return os;
}

// The record rules read byte by byte: a record ends at a line feed outside quotes, a carriage
// return before that line feed is dropped, a quote opens a quoted field only at the start of a
// field or right after a closing quote (where the pair stands for one quote), and a record of
// one field of blanks and tabs is blank.
std::vector<Scanned> scan_byte_by_byte(const std::string& data, bool at_end) {
    std::vector<Scanned> out;
    size_t pos = 0;
    uint64_t lines = 0;
    while (pos < data.size()) {
        enum { start, plain, quoted, closed } state = start;
        uint64_t quoted_feeds = 0;
        size_t i = pos;
        for (; i < data.size(); ++i) {
            const char c = data[i];
            if (state == quoted) {
                if (c == '"') state = closed;
                quoted_feeds += c == '\n';
                continue;
            }
            if (c == '\n') break;
            if (c == '"' && (state == start || state == closed))
                state = quoted;
            else
                state = c == ',' ? start : plain;
        }
        if (i == data.size() && (!at_end || state == quoted)) {
            out.push_back({"unfinished", {}, lines});
            return out;
        }
        size_t end = i;
        if (end > pos && data[end - 1] == '\r') --end;
        Scanned record{"record", {""}, lines};
        state = start;
        for (size_t j = pos; j < end; ++j) {
            const char c = data[j];
            if (state == quoted) {
                if (c == '"')
                    state = closed;
                else
                    record.fields.back() += c;
            } else if (c == '"' && (state == start || state == closed)) {
                if (state == closed) record.fields.back() += '"';
                state = quoted;
            } else if (c == ',') {
                record.fields.emplace_back();
                state = start;
            } else {
                record.fields.back() += c;
                state = plain;
            }
        }
        const std::string_view raw(data.data() + pos, end - pos);
        if (record.fields.size() == 1 && raw.find_first_not_of(" \t") == std::string_view::npos)
            record = {"blank", {}, lines};
        out.push_back(record);
        lines += quoted_feeds + (i < data.size() ? 1 : 0);
        pos = i < data.size() ? i + 1 : data.size();
    }
    return out;
}

std::vector<Scanned> scan(const std::string& data, bool at_end) {
    const std::string padded = data + std::string(scan_padding, '\0');
    RecordScanner scanner(padded.data(), data.size(), 0, at_end);
    std::vector<Scanned> out;
    for (;;) {
        const RecordScanner::Status status = scanner.next();
        if (status == RecordScanner::Status::end) return out;
        Scanned s{"", {}, scanner.line_feeds_before_record()};
        if (status == RecordScanner::Status::unfinished) {
            s.status = "unfinished";
            out.push_back(s);
            return out;
        }
        s.status = status == RecordScanner::Status::blank ? "blank" : "record";
        if (status == RecordScanner::Status::record)
            for (size_t i = 0; i < scanner.kept_fields(); ++i)
                s.fields.emplace_back(scanner.fields()[i]);
        out.push_back(s);
    }
}

// Records of random bytes, among them runs long enough to cross several 64-byte windows, so
// that separators, quotes, doubled quotes and carriage returns fall on every window edge.
TEST(RecordScanner, AgreesWithTheRulesReadByteByByte) {
    std::mt19937 random(3);
    const std::vector<std::string> pieces = {
        "a",    "7",  "2.5", ",",  ",",        ",",    "\"",   "\"\"",     "\n",
        "\r\n", "\r", " ",   "\t", "\xc3\xa9", "\x80", "\xff", "\"x, y\"", "\"say \"\"hi\"\"\"",
    };
    for (int n = 0; n < 20000; ++n) {
        std::string data;
        // Now and then tens of kilobytes of records.
        const size_t count = n % 50 == 0 ? 500 + random() % 1000 : random() % 40;
        for (size_t i = 0; i < count; ++i) {
            if (random() % 16 == 0)
                data += std::string(random() % 100, 'x');
            else
                data += pieces[random() % pieces.size()];
        }
        for (const bool at_end : {true, false})
            ASSERT_EQ(scan(data, at_end), scan_byte_by_byte(data, at_end))
                << testing::PrintToString(data) << (at_end ? " at the end" : " with more to come");
    }
}

// Each way a record can go on, placed at every offset across the first 64-byte windows: the
// fast paths must not depend on where a window ends.
TEST(RecordScanner, EveryOffsetAcrossWindowEdges) {
    const char* const tails[] = {
        ",b\n",
        ",b\r\n",
        "\r\n",
        "\r",
        "\"q\",b\n",
        "\"q\"\r\n",
        "\"a,b\",c\n",
        "\"a\"\"b\",c\n",
        "\"\"\"\"\n",
        "\"\",\"\"\r\n",
        "\"x\ny\",z\n",
        "a\"b,c\n",
        "\"ab\"cd,e\n",
        "\xc3\xa9,\xff\n",
        "\"\xc3\xa9\"\"\",1\n",
        " \t\n",
        ",,,\n",
        "\"unclosed,\n",
    };
    for (const char* tail : tails)
        for (size_t lead = 0; lead < 140; ++lead)
            for (const bool at_end : {true, false}) {
                const std::string data = std::string(lead, 'x') + tail + "next,1\n";
                ASSERT_EQ(scan(data, at_end), scan_byte_by_byte(data, at_end))
                    << testing::PrintToString(data);
                const std::string cut = std::string(lead, 'x') + tail;
                ASSERT_EQ(scan(cut, at_end), scan_byte_by_byte(cut, at_end))
                    << testing::PrintToString(cut);
            }
}

}  // namespace
}  // namespace ks::detail
