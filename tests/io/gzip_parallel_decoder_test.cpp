// Tests of the gzip decoder that decodes the first member in chunks on several threads: the text
// at every chunk size and thread count, and for every odd file exactly what GzipDecoder gives.
#include "io/gzip_parallel_decoder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "error.hpp"
#include "io/compressed_fixtures.hpp"
#include "io/deflate_fixtures.hpp"

namespace ks::detail {
namespace {

using test::gzip_of;
using test::gzip_with_full_header_of;
using test::next_random;
using test::report_text;

constexpr std::string_view path = "d.csv.gz";

const std::string& text() {
    static const std::string t = report_text(1500000);
    return t;
}

// An empty `error` means that the decoding reached its end. After a failure, `text` holds just
// what was handed over before the throw.
struct Outcome {
    std::string text;
    std::string error;
};

// What GzipDecoder makes of `bytes`, given whole.
Outcome sequential_outcome(std::string_view bytes) {
    Outcome outcome;
    try {
        GzipDecoder decoder(path);
        std::vector<char> block(1 << 16);
        size_t at = 0;
        while (!decoder.done()) {
            // All the remaining input is offered on each turn and marked as the last, so no chunk
            // boundary can influence this reference result.
            const GzipStep step = decoder.decode(
                {reinterpret_cast<const unsigned char*>(bytes.data()) + at, bytes.size() - at},
                true, block);
            at += step.consumed;
            outcome.text.append(block.data(), step.produced);
        }
    } catch (const DataFileError& e) {
        outcome.error = e.what();
    }
    return outcome;
}

// What the parallel decoder makes of `bytes`, its chunks of `chunk` bytes, with `helpers`
// threads, read into blocks of `block` bytes.
Outcome parallel_outcome(std::string_view bytes, size_t chunk, unsigned helpers, size_t block) {
    Outcome outcome;
    GzipParallelDecoder decoder(
        std::string(path), bytes.size(),
        [bytes](uint64_t offset, unsigned char* dst, size_t n) {
            // Also keeps the unsigned subtraction below from wrapping when the offset lies past
            // the end.
            if (offset >= bytes.size()) return size_t{0};
            // A short read now and then, as pread may give.
            const size_t got = std::min({n, bytes.size() - offset, size_t{300000}});
            // The callback holds a view of `bytes` and changes no state of its own, so calls from
            // several threads do not disturb each other. A request for 4 MiB gets at most 300000
            // bytes, so the decoder has to ask again for the rest.
            std::memcpy(dst, bytes.data() + offset, got);
            return got;
        },
        chunk);
    std::vector<std::thread> threads;
    // With 0 helpers no thread starts, and the calls to read() must get through the whole file
    // alone.
    for (unsigned i = 0; i < helpers; ++i)
        threads.emplace_back([&] { decoder.help(); });
    try {
        std::vector<char> buffer(block);
        // A read of 0 bytes marks the end, so the loop also leaves on an empty file text without
        // appending anything.
        while (const size_t n = decoder.read(buffer.data(), buffer.size()))
            outcome.text.append(buffer.data(), n);
        // Checked only after a clean end, where padding and later members must be counted as well.
        EXPECT_EQ(decoder.consumed(), bytes.size());
    } catch (const DataFileError& e) {
        outcome.error = e.what();
    }
    // Placed after the try block so that success and failure both pass through it. The helpers are
    // told to stop before they are joined, and joined before the decoder they refer to is
    // destroyed.
    decoder.stop_helping();
    for (std::thread& t : threads)
        t.join();
    return outcome;
}

// `chunk` and `block` are in bytes: the first is how the decoder divides the compressed file, the
// second how much text one read may return. `helpers` counts the threads besides the reading one.
struct Setting {
    size_t chunk;
    unsigned helpers;
    size_t block;
};

// Chunks far smaller than a deflate block (most hold no block start), about a block, and many
// blocks; no helper, one, several.
constexpr Setting settings[] = {
    {3000, 2, 1 << 16},   {20000, 0, 4096},     {20000, 3, 1 << 19},   {65536, 1, 777},
    {100000, 4, 1 << 16}, {300000, 8, 1 << 20}, {1 << 22, 2, 1 << 16},
};

std::string trace(const Setting& s) {
    return "chunks of " + std::to_string(s.chunk) + ", " + std::to_string(s.helpers) +
           " helpers, blocks of " + std::to_string(s.block);
}

// Holds no expected text or message, because GzipDecoder supplies both when the test runs. A new
// odd file therefore needs only its bytes.
struct FileCase {
    const char* name;
    std::function<std::string()> bytes;
};

const std::vector<FileCase> file_cases = {
    {"level_1", [] { return gzip_of(text(), 1); }},
    {"level_6", [] { return gzip_of(text(), 6); }},
    {"level_9", [] { return gzip_of(text(), 9); }},
    {"stored_blocks", [] { return gzip_of(text(), 0); }},
    {"full_header", [] { return gzip_with_full_header_of(text()); }},
    {"empty_member", [] { return gzip_of(""); }},
    {"two_members", [] { return gzip_of(text()) + gzip_of("last,line\n"); }},
    {"zero_padding", [] { return gzip_of(text()) + std::string(1000, '\0'); }},
    {"garbage_after", [] { return gzip_of(text()) + "garbage"; }},
    {"second_member_cut", [] { return gzip_of(text()) + test::cut(gzip_of(text()), 5000); }},
    {"not_gzip", [] { return text(); }},
    {"cut_in_the_header", [] { return test::cut(gzip_of(text()), 5); }},
    {"cut_in_the_middle", [] { return test::cut(gzip_of(text()), 200000); }},
    {"cut_in_the_trailer",
     [] {
         // The trailer takes eight bytes, so the cut leaves five of them: the whole CRC-32 and one
         // byte of the length.
         const std::string g = gzip_of(text());
         return test::cut(g, g.size() - 3);
     }},
    {"damaged_in_the_middle", [] { return test::flipped(gzip_of(text()), 150000); }},
    {"damaged_near_the_end",
     [] {
         // 2000 bytes before the end is well ahead of the eight trailer bytes, so the flip lands
         // in the deflate data.
         const std::string g = gzip_of(text());
         return test::flipped(g, g.size() - 2000);
     }},
    {"checksum_mismatch",
     [] {
         // The CRC-32 fills the bytes from size - 8 to size - 5, so size - 6 is its third byte.
         const std::string g = gzip_of(text());
         return test::flipped(g, g.size() - 6);
     }},
    {"length_mismatch",
     [] {
         // The length fills the last four bytes, so size - 2 is its third byte and the checksum
         // stays intact.
         const std::string g = gzip_of(text());
         return test::flipped(g, g.size() - 2);
     }},
};

class GzipParallel : public ::testing::TestWithParam<FileCase> {};

TEST_P(GzipParallel, GivesWhatTheSequentialDecoderGives) {
    const std::string bytes = GetParam().bytes();
    // Computed once per file, since it depends on none of the settings.
    const Outcome expected = sequential_outcome(bytes);
    for (const Setting& s : settings) {
        SCOPED_TRACE(trace(s));
        const Outcome got = parallel_outcome(bytes, s.chunk, s.helpers, s.block);
        EXPECT_EQ(got.error, expected.error);
        // Text is compared only for files that decode whole. How much of it comes out before a
        // failure is left open, while the message must be the same in every setting.
        if (expected.error.empty()) {
            EXPECT_TRUE(got.text == expected.text)
                << got.text.size() << " bytes instead of " << expected.text.size();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, GzipParallel, ::testing::ValuesIn(file_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The comparison above would still pass if both decoders changed a message in the same way; the
// literal strings here would not.
TEST(GzipParallel, PinsTheMessagesOfDamagedMembers) {
    const std::string g = gzip_of(text());
    struct Expected {
        std::string bytes;
        std::string_view message;
    };
    // The flips hit the checksum and the length in turn, the cut removes the second half of the
    // member, and the last case adds one byte that starts no member.
    const Expected cases[] = {
        {test::flipped(g, g.size() - 6), "d.csv.gz: damaged gzip data (checksum mismatch)"},
        {test::flipped(g, g.size() - 2), "d.csv.gz: damaged gzip data (length mismatch)"},
        {test::cut(g, g.size() / 2), "d.csv.gz: truncated gzip data"},
        {g + "x", "d.csv.gz: unexpected data after the end of the gzip data"},
    };
    // A single setting is enough here, because the test above already compares the messages across
    // all the settings.
    for (const Expected& c : cases)
        EXPECT_EQ(parallel_outcome(c.bytes, 50000, 3, 1 << 16).error, c.message);
}

}  // namespace
}  // namespace ks::detail
