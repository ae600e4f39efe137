// Tests of the tool's own deflate decoder against zlib's output: whole streams, spans from every
// block start with the window known and unknown, stops at block boundaries, and damaged data.
#include "io/deflate_span.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/deflate_fixtures.hpp"

namespace ks::detail {
namespace {

using test::block_starts_of;
using test::BlockStart;
using test::next_random;
using test::raw_deflate_of;
using test::report_text;

// Random bytes with copies of far earlier stretches: distances up to and near 32 KiB, and matches
// of the longest length.
std::string far_matches_text(size_t size) {
    std::string s;
    uint64_t seed = 11;
    while (s.size() < size) {
        const uint64_t r = next_random(seed);
        // The size check keeps the index below from wrapping: a copy reaches back 32768 bytes at
        // most, and by then more than 33000 exist.
        if (s.size() > 33000 && r % 3 == 0) {
            const size_t distance = 32768 - r % 64;
            const size_t length = 200 + r % 300;
            // The string grows with each byte, so the source index moves along with it and the
            // distance stays the same through the copy.
            for (size_t i = 0; i < length; ++i)
                s += s[s.size() - distance];
        } else {
            for (int i = 0; i < 300; ++i)
                s += static_cast<char>(next_random(seed) & 0xff);
        }
    }
    return s;
}

// Runs of one byte: distance 1 and long matches, and short distances below 8.
std::string runs_text(size_t size) {
    std::string s;
    uint64_t seed = 3;
    while (s.size() < size) {
        const uint64_t r = next_random(seed);
        // For r = 10 this adds 11 times 'b', then 'y', then "abcd". The loop tests the size only
        // between rounds, so the text may end somewhat longer than asked.
        s.append(r % 700 + 1, static_cast<char>('a' + r % 3));
        s += "xyz"[r % 3];
        s += std::string("abcdefg").substr(0, r % 7 + 1);
    }
    return s;
}

// One way of making deflate data: a text maker, called with the size wanted, and the settings
// handed to raw_deflate_of. A `flush_every` of 0 means no flush before the end.
struct Case {
    const char* name;
    std::string (*text)(size_t);
    int level;
    int strategy;
    size_t flush_every;
    int flush;
    int mem_level;
};

// The low memory level 2 makes short blocks, so that a modest text has many starts to decode from.
// A sync flush adds an empty stored block that ends on a byte boundary, while Z_BLOCK ends a block
// at whatever bit it reaches; both kinds of boundary have to be found.
const Case cases[] = {
    {"report level 1", report_text, 1, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, 2},
    {"report level 6", report_text, 6, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, 2},
    {"report level 9", report_text, 9, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, 2},
    {"report level 6, long blocks", report_text, 6, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, 9},
    {"report fixed codes", report_text, 6, Z_FIXED, 0, Z_NO_FLUSH, 2},
    {"report Huffman only", report_text, 6, Z_HUFFMAN_ONLY, 0, Z_NO_FLUSH, 2},
    {"report stored", report_text, 0, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, 2},
    {"report sync flushes", report_text, 6, Z_DEFAULT_STRATEGY, 10000, Z_SYNC_FLUSH, 8},
    {"report block flushes", report_text, 6, Z_DEFAULT_STRATEGY, 7777, Z_BLOCK, 8},
    {"far matches level 9", far_matches_text, 9, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, 2},
    {"far matches fixed codes", far_matches_text, 9, Z_FIXED, 0, Z_NO_FLUSH, 2},
    {"runs level 6", runs_text, 6, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, 2},
    {"runs run-length", runs_text, 6, Z_RLE, 0, Z_NO_FLUSH, 2},
};

std::span<const unsigned char> bytes_of(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// The span's output as bytes, its marks taken from `before`.
std::string resolved(const SpanOutput& out, std::string_view before) {
    // Each mark becomes one byte, so the string gets its full size before resolve_marks writes
    // into it.
    std::string text(out.marked().size(), '\0');
    const bool ok = resolve_marks(out.marked(), bytes_of(before),
                                  reinterpret_cast<unsigned char*>(text.data()));
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(ok);
    const auto bytes = out.bytes();
    // The marked part is the earlier output and the plain bytes follow it, so the order of this
    // join matters.
    return text + std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The text that a block starting at output `at` may refer back to: at most deflate_window bytes,
// and fewer near the start of the text, so at = 100 gives the first 100 bytes. The comparison
// keeps the unsigned subtraction from wrapping. The result points into `text`.
std::string_view window_before(std::string_view text, uint64_t at) {
    const uint64_t from = at > deflate_window ? at - deflate_window : 0;
    return text.substr(from, at - from);
}

TEST(DeflateSpan, DecodesWholeStreamsAsZlibWroteThem) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.text(300000);
        const std::string deflated =
            raw_deflate_of(text, c.level, c.strategy, c.flush_every, c.flush, c.mem_level);
        uint64_t end_byte = 0;
        // Called for `end_byte` alone; the starts it returns are not needed here.
        block_starts_of(deflated, end_byte);
        SpanRequest request;
        // Nothing precedes a whole stream, so its window is known and empty. No mark may then
        // appear in the output.
        request.window_known = true;
        SpanOutput out;
        const SpanResult result = decode_deflate_span(bytes_of(deflated), request, out);
        EXPECT_EQ(result.end, SpanEnd::final_block) << result.reason;
        // The decoder counts bits and zlib counts whole bytes, so the end is rounded up: bit 8003
        // lies in the 1001st byte.
        EXPECT_EQ((result.bit + 7) / 8, end_byte);
        EXPECT_TRUE(out.marked().empty());
        EXPECT_TRUE(resolved(out, "") == text);
    }
}

TEST(DeflateSpan, DecodesFromEveryBlockStartWithTheWindowKnownOrUnknown) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.text(200000);
        const std::string deflated =
            raw_deflate_of(text, c.level, c.strategy, c.flush_every, c.flush, c.mem_level);
        uint64_t end_byte = 0;
        const std::vector<BlockStart> starts = block_starts_of(deflated, end_byte);
        EXPECT_GE(starts.size(), 2u);
        // One output object serves all the spans of a case, so anything left in it by an earlier
        // decode would show up in the comparison below.
        SpanOutput out;
        for (size_t i = 0; i < starts.size(); ++i) {
            const BlockStart& start = starts[i];
            SCOPED_TRACE(start.bit);
            // A few blocks on, or to the end: long enough for marks to be copied along.
            const size_t stop = i + 5;
            const std::string_view before = window_before(text, start.output);
            // The window is handed over in both runs and only the flag differs. Both must give the
            // same text once resolved.
            for (const bool known : {false, true}) {
                SpanRequest request;
                request.start_bit = start.bit;
                // With fewer than five further starts the span runs to the end of the stream: of 8
                // starts, the span from start 2 stops at start 7, and the one from start 3 has no
                // stop.
                request.stop_bit = stop < starts.size() ? starts[stop].bit : UINT64_MAX;
                request.window_known = known;
                request.window = bytes_of(before);
                const SpanResult result = decode_deflate_span(bytes_of(deflated), request, out);
                if (stop < starts.size()) {
                    ASSERT_EQ(result.end, SpanEnd::boundary) << result.reason;
                    EXPECT_EQ(result.bit, starts[stop].bit);
                } else {
                    ASSERT_EQ(result.end, SpanEnd::final_block) << result.reason;
                    EXPECT_EQ((result.bit + 7) / 8, end_byte);
                }
                // With the window at hand every reference can be copied at once, so nothing is
                // left to resolve.
                if (known) {
                    EXPECT_TRUE(out.marked().empty());
                }
                // The output count at the stopping block is where this span's text ends; the last
                // spans end with the text itself.
                const uint64_t end_output =
                    stop < starts.size() ? starts[stop].output : text.size();
                // Comparing inside ASSERT_TRUE keeps a failure from printing both long strings.
                ASSERT_TRUE(resolved(out, before) ==
                            text.substr(start.output, end_output - start.output));
            }
        }
    }
}

TEST(DeflateSpan, StopsAtTheFirstBoundaryAtOrAfterTheStopBit) {
    const std::string text = report_text(400000);
    // Flushing every 9000 bytes gives more than forty blocks, whose boundaries need not fall on
    // whole bytes.
    const std::string deflated = raw_deflate_of(text, 6, Z_DEFAULT_STRATEGY, 9000, Z_BLOCK);
    uint64_t end_byte = 0;
    const std::vector<BlockStart> starts = block_starts_of(deflated, end_byte);
    ASSERT_GT(starts.size(), 6u);
    SpanOutput out;
    for (size_t from = 0; from + 3 < starts.size(); from += 2) {
        // Exactly at a boundary, and one bit after the one before it.
        for (const uint64_t stop : {starts[from + 2].bit, starts[from + 1].bit + 1}) {
            // Both stops must lead to the same place. A stop one bit past start `from + 1` has
            // already missed that boundary, so decoding goes on to `from + 2`, the same end as
            // when the stop is exactly there.
            SpanRequest request;
            request.start_bit = starts[from].bit;
            request.stop_bit = stop;
            const SpanResult result = decode_deflate_span(bytes_of(deflated), request, out);
            ASSERT_EQ(result.end, SpanEnd::boundary);
            EXPECT_EQ(result.bit, starts[from + 2].bit);
            const std::string_view before = window_before(text, starts[from].output);
            EXPECT_TRUE(
                resolved(out, before) ==
                text.substr(starts[from].output, starts[from + 2].output - starts[from].output));
        }
    }
}

TEST(DeflateSpan, SwitchesToBytesOnceTheWindowNoLongerMatters) {
    // Random bytes are literals, none of them copied from the window: after the first 32 KiB the
    // rest comes as plain bytes.
    std::string text;
    uint64_t seed = 13;
    while (text.size() < 300000)
        text += static_cast<char>(next_random(seed));
    // Z_HUFFMAN_ONLY looks for no matches at all, so even a chance repeat in the random bytes
    // cannot refer back to the window.
    const std::string deflated = raw_deflate_of(text, 6, Z_HUFFMAN_ONLY, 0, Z_NO_FLUSH, 2);
    uint64_t end_byte = 0;
    const std::vector<BlockStart> starts = block_starts_of(deflated, end_byte);
    ASSERT_GT(starts.size(), 3u);
    SpanRequest request;
    // Starting at the second block leaves text before the span that the decoder is not told about.
    request.start_bit = starts[1].bit;
    SpanOutput out;
    ASSERT_EQ(decode_deflate_span(bytes_of(deflated), request, out).end, SpanEnd::final_block);
    // The switch need not come at exactly 32 KiB; the bound allows 65536 more marks before it
    // counts as too late.
    EXPECT_LT(out.marked().size(), deflate_window + 65536);
    EXPECT_GT(out.bytes().size(), text.size() / 2);
    EXPECT_TRUE(resolved(out, window_before(text, starts[1].output)) ==
                text.substr(starts[1].output));
}

TEST(DeflateSpan, MarksReachingBeforeAShortWindowFailToResolve) {
    const std::string text = report_text(100000);
    // The flush at 50000 bytes makes sure that a second block exists, with plenty of text before
    // it.
    const std::string deflated = raw_deflate_of(text, 6, Z_DEFAULT_STRATEGY, 50000, Z_BLOCK);
    uint64_t end_byte = 0;
    const std::vector<BlockStart> starts = block_starts_of(deflated, end_byte);
    ASSERT_GT(starts.size(), 1u);
    SpanRequest request;
    request.start_bit = starts[1].bit;
    SpanOutput out;
    // Decoding succeeds, because a reference before the span only leaves a mark. Whether the
    // window reaches far enough is settled when the marks are resolved.
    ASSERT_EQ(decode_deflate_span(bytes_of(deflated), request, out).end, SpanEnd::final_block);
    std::string dst(out.marked().size(), '\0');
    const std::string_view before = window_before(text, starts[1].output);
    // Only the last 100 bytes of the window are given, so a mark that points further back has no
    // byte to take.
    EXPECT_FALSE(resolve_marks(out.marked(), bytes_of(before.substr(before.size() - 100)),
                               reinterpret_cast<unsigned char*>(dst.data())));
}

// Deflate bits written least significant first.
struct BitWriter {
    std::string bytes;
    // Bits taken in the last byte. Zero means that it is full, or that there is none yet, so the
    // next bit starts a new byte.
    unsigned used = 0;
    // Fields are packed without gaps: put(1, 1) and then put(3, 2) leave the single byte 7.
    void put(uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            if (used == 0) bytes += '\0';
            bytes.back() = static_cast<char>(static_cast<unsigned char>(bytes.back()) |
                                             (((value >> i) & 1u) << used));
            used = (used + 1) % 8;
        }
    }
};

std::string bits_of(std::initializer_list<std::pair<uint32_t, unsigned>> fields) {
    BitWriter w;
    for (const auto& [value, n] : fields)
        w.put(value, n);
    // The zero bytes give the decoder input to read past the last field, so that it meets the
    // damage and does not report truncation instead.
    return w.bytes + std::string(16, '\0');
}

TEST(DeflateSpan, ReportsDamagedData) {
    struct Damage {
        const char* name;
        std::string data;
        std::string_view reason;
    };
    // Fixed-code literal 'a' is 8 bits 0x30 + 0x61 = 0x91, written most significant bit first.
    const auto reversed = [](uint32_t code, unsigned n) {
        // Huffman codes go in from their top bit, while BitWriter writes the lowest bit first, so
        // codes are turned round beforehand: 1 in 7 bits becomes 64. Plain number fields are
        // written as they are.
        uint32_t r = 0;
        for (unsigned i = 0; i < n; ++i)
            r |= ((code >> i) & 1) << (n - 1 - i);
        return r;
    };
    // Each row begins with the final-block flag and the two type bits. The stored row then fills
    // up the first byte and gives 5 twice, where the second number should be the first one
    // inverted. The count field 30 asks for 257 + 30 = 287 literal codes, above the 286 allowed.
    // Four code lengths of 1 are twice as many as one bit can tell apart.
    const Damage damages[] = {
        {"reserved block type", bits_of({{1, 1}, {3, 2}}), "invalid block type"},
        {"stored length without its complement",
         bits_of({{1, 1}, {0, 2}, {0, 5}, {5, 16}, {5, 16}}), "invalid stored block lengths"},
        {"too many literal codes", bits_of({{1, 1}, {2, 2}, {30, 5}, {0, 5}, {0, 4}}),
         "too many length or distance symbols"},
        {"code-length code oversubscribed",
         bits_of({{1, 1}, {2, 2}, {0, 5}, {0, 5}, {0, 4}, {1, 3}, {1, 3}, {1, 3}, {1, 3}}),
         "invalid code lengths set"},
        // Fixed code: literal 'a', then length 3 (code 257, 7 bits 0000001) at distance 2
        // (code 1, 5 bits): one byte made so far.
        {"distance before the start",
         bits_of(
             {{1, 1}, {1, 2}, {reversed(0x91, 8), 8}, {reversed(1, 7), 7}, {reversed(1, 5), 5}}),
         "invalid distance too far back"},
        {"fixed code 286", bits_of({{1, 1}, {1, 2}, {reversed(0xc6, 8), 8}}),
         "invalid literal/length code"},
        {"fixed distance code 30",
         bits_of(
             {{1, 1}, {1, 2}, {reversed(0x91, 8), 8}, {reversed(1, 7), 7}, {reversed(30, 5), 5}}),
         "invalid distance code"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        SpanRequest request;
        // With a known, empty window, a distance before the start is an error at once; with an
        // unknown one it could be a valid reference to earlier text.
        request.window_known = true;
        SpanOutput out;
        const SpanResult result = decode_deflate_span(bytes_of(d.data), request, out);
        EXPECT_EQ(result.end, SpanEnd::damaged);
        EXPECT_EQ(result.reason, d.reason);
    }
}

TEST(DeflateSpan, ReportsTruncationWhereverTheDataIsCut) {
    const std::string text = report_text(60000) + runs_text(30000);
    // Level 0 stores the text, so its cuts fall in block lengths and raw bytes; the other levels
    // put them in code tables and symbols.
    for (const int level : {0, 1, 6}) {
        const std::string deflated = raw_deflate_of(text, level);
        SpanOutput out;
        // Every length from 0 to 16 is tried, then steps grow by about a sixteenth: 160 is
        // followed by 171. The whole stream is never among them, so each cut must be reported.
        for (size_t keep = 0; keep < deflated.size(); keep += 1 + keep / 16) {
            SpanRequest request;
            request.window_known = true;
            const SpanResult result =
                decode_deflate_span(bytes_of(deflated).first(keep), request, out);
            ASSERT_EQ(result.end, SpanEnd::truncated) << "level " << level << " cut at " << keep;
        }
    }
}

TEST(DeflateSpan, StopsAtTheOutputLimit) {
    // Zeros shrink to very little, so a small input here would expand to eight times the limit.
    const std::string zeros(size_t{8} << 20, '\0');
    const std::string deflated = raw_deflate_of(zeros, 9);
    SpanRequest request;
    request.max_output = size_t{1} << 20;
    SpanOutput out;
    const SpanResult result = decode_deflate_span(bytes_of(deflated), request, out);
    EXPECT_EQ(result.end, SpanEnd::too_long);
    // The limit is a hard one: a match that would cross it must not be written beyond it.
    EXPECT_LE(out.size(), request.max_output);
}

TEST(DeflateSpan, SurvivesRandomAndFlippedInput) {
    const std::string text = report_text(50000);
    const std::string deflated = raw_deflate_of(text, 6);
    uint64_t seed = 5;
    SpanOutput out;
    for (int trial = 0; trial < 300; ++trial) {
        std::string data = deflated;
        // Even trials are pure noise, which tends to fail early. Odd trials flip a bit in up to
        // three bytes of good data, so that decoding can get further before it meets the damage.
        if (trial % 2 == 0) {
            for (char& c : data)
                c = static_cast<char>(next_random(seed));
        } else {
            for (int flips = 0; flips < 3; ++flips)
                data[next_random(seed) % data.size()] ^= static_cast<char>(1 << (trial % 8));
        }
        for (const bool known : {false, true}) {
            SpanRequest request;
            // A start anywhere in the first eight bytes mostly falls inside a block and not at a
            // header.
            request.start_bit = next_random(seed) % 64;
            request.window_known = known;
            // Damaged data may still decode to long output, so the limit bounds the memory and
            // time of each trial.
            request.max_output = 1 << 20;
            const SpanResult result = decode_deflate_span(bytes_of(data), request, out);
            // Any kind of end is accepted; what counts is that decoding returns and stays near its
            // input. The position may pass the end by 192 bits at most: for 1000 bytes, up to bit
            // 8192.
            EXPECT_LE(result.bit, uint64_t{data.size()} * 8 + 16 * 8 + 64);
        }
    }
}

}  // namespace
}  // namespace ks::detail
