// The record-end rules the block joining relies on, against the scanner itself.
#include "load/record_scanner.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

}  // namespace
}  // namespace ks::detail
