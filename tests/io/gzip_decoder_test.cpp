// Tests of the gzip decoder fed its input in every chunking: members, headers, trailers, padding.
#include "io/gzip_decoder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "io/compressed_fixtures.hpp"

namespace ks::detail {
namespace {

using test::gzip_of;
using test::gzip_with_full_header_of;

// Text that compresses into a few dynamic Huffman blocks.
const std::string& text() {
    // Built on the first call and shared by reference afterwards. Being local to the function, it
    // is ready even when the tables below call text() while they are themselves being initialised.
    static const std::string t = [] {
        std::string s;
        // The fixed seed gives the same bytes on every run. The arithmetic wraps modulo 2^64, and
        // the fields are taken from the higher bits because the lowest bits of such a generator
        // repeat quickly; seed >> 60 gives 0 to 15.
        uint64_t seed = 42;
        while (s.size() < 40000) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            s += "2024,7," + std::to_string(seed >> 60) + ",client_" +
                 std::to_string((seed >> 33) % 997) + "," + std::to_string((seed >> 20) % 9999) +
                 ".5\n";
        }
        return s;
    }();
    return t;
}

constexpr std::string_view path = "d.csv.gz";

/// Decodes `bytes` whole, offering them `in_chunk` bytes at a time as the data reader does (the
/// next chunk only once every byte before it is consumed, each in a buffer of its own) into
/// blocks of `out_chunk` bytes. Throws the decoder's DataFileError.
std::string decode_all(std::string_view bytes, size_t in_chunk, size_t out_chunk) {
    GzipDecoder decoder(path);
    std::string out;
    std::vector<char> block(out_chunk);
    size_t chunk_begin = 0;
    size_t chunk_end = 0;
    size_t at = 0;
    std::vector<unsigned char> chunk;
    while (!decoder.done()) {
        // Both offsets start at 0, so the first turn loads the first chunk. An empty file never
        // enters here: the decoder then gets an empty span already marked as the last input.
        if (at == chunk_end && chunk_end < bytes.size()) {
            chunk_begin = chunk_end;
            // The last chunk is clipped to the file: 10000 bytes offered by 4096 end at 4096, 8192
            // and 10000.
            chunk_end = std::min(bytes.size(), chunk_end + in_chunk);
            // The copy replaces the previous chunk, so a decoder still reading through a pointer
            // into the old one would get the wrong bytes.
            chunk.assign(bytes.begin() + static_cast<std::ptrdiff_t>(chunk_begin),
                         bytes.begin() + static_cast<std::ptrdiff_t>(chunk_end));
        }
        // `at` counts from the start of the file, so chunk_begin is taken off to index the chunk.
        // With chunks of 4096 and at = 5000, the span starts at 904 and holds 3192 bytes.
        const std::span<const unsigned char> in(chunk.data() + (at - chunk_begin), chunk_end - at);
        // The flag turns true with the chunk that reaches the end of the file and stays true while
        // that chunk is drained, even once the span is empty and only output remains.
        const GzipStep step = decoder.decode(in, chunk_end == bytes.size(), block);
        EXPECT_LE(step.consumed, in.size());
        EXPECT_LE(step.produced, block.size());
        at += step.consumed;
        out.append(block.data(), step.produced);
        const bool wants_input = at == chunk_end && chunk_end < bytes.size();
        // A step without progress is legitimate only when the chunk is used up and another
        // follows, or when it finishes the decoding. Anything else would repeat forever, and
        // ADD_FAILURE does not leave the loop by itself, hence the break.
        if (step.consumed == 0 && step.produced == 0 && !wants_input && !decoder.done()) {
            ADD_FAILURE() << "the decoder stalls at byte " << at;
            break;
        }
    }
    // Catches a decoder that reports done with bytes left over, such as padding it did not
    // consume. A throw skips this check.
    EXPECT_EQ(at, bytes.size()) << "every byte of the file is read";
    return out;
}

struct Chunking {
    size_t in;
    size_t out;
};

// Single bytes split every header field and trailer; 8 and 9 put a trailer's CRC-32 and length
// on either side of a cut; 1 MiB offers the whole file at once.
constexpr Chunking chunkings[] = {
    {1, 1 << 16}, {2, 7},    {3, 1},          {7, 4096},    {8, 1 << 16},
    {9, 1},       {4096, 1}, {4096, 1 << 16}, {1 << 20, 3}, {1 << 20, 1 << 20}};

std::string trace(const Chunking& c) {
    return "input by " + std::to_string(c.in) + ", output by " + std::to_string(c.out);
}

// `bytes` is a function, so compression runs inside the test rather than while the table is built.
// `name` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct DecodeCase {
    const char* name;
    std::function<std::string()> bytes;
    std::string expected;
};

const std::vector<DecodeCase> decode_cases = {
    {"one_member", [] { return gzip_of(text()); }, text()},
    {"stored_blocks", [] { return gzip_of(text(), 0); }, text()},
    {"full_header", [] { return gzip_with_full_header_of(text()); }, text()},
    {"empty_member", [] { return gzip_of(""); }, ""},
    {"members_one_empty",
     [] { return gzip_of(text()) + gzip_of("") + gzip_with_full_header_of("last\n"); },
     text() + "last\n"},
    {"zero_padding", [] { return gzip_of(text()) + std::string(1000, '\0'); }, text()},
    {"one_zero_byte_of_padding", [] { return gzip_of("a\n") + std::string(1, '\0'); }, "a\n"},
};

class GzipDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(GzipDecode, GivesTheTextInEveryChunking) {
    const std::string bytes = GetParam().bytes();
    for (const Chunking& c : chunkings) {
        SCOPED_TRACE(trace(c));
        // Comparing inside EXPECT_TRUE keeps tens of thousands of characters out of a failure
        // message; the trace tells which chunking failed.
        EXPECT_TRUE(decode_all(bytes, c.in, c.out) == GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Members, GzipDecode, ::testing::ValuesIn(decode_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Works on its own copy, so the caller's string stays intact. XOR with 1 changes any byte, for
// example 0x08 to 0x09, and at() throws on a position outside the string.
std::string flipped(std::string bytes, size_t at) {
    bytes.at(at) ^= 0x01;
    return bytes;
}

// Drops the decoded text and keeps only the message. An exception of another type passes through
// and fails the test.
std::string failure_of(std::string_view bytes, const Chunking& c) {
    try {
        decode_all(bytes, c.in, c.out);
    } catch (const DataFileError& e) {
        return e.what();
    }
    // Cannot match an expected failure, since each of those starts with the path.
    return "";
}

struct FailureCase {
    std::string name;
    std::function<std::string()> bytes;
    std::string message;  // after "<path>: "
};

std::vector<FailureCase> failure_cases() {
    std::vector<FailureCase> cases = {
        {"empty", [] { return std::string(); }, "not gzip data (the file is empty)"},
        {"first_magic_byte_alone", [] { return std::string("\x1f"); }, "not gzip data"},
        {"second_magic_byte_wrong", [] { return std::string("\x1f\x8c rest"); }, "not gzip data"},
        {"magic_byte_after_a_member", [] { return gzip_of(text()) + "\x1f"; },
         "unexpected data after the end of the gzip data"},
        {"magic_number_alone_after_a_member", [] { return gzip_of(text()) + "\x1f\x8b"; },
         "truncated gzip data"},
        {"member_after_zero_padding",
         [] { return gzip_of(text()) + std::string(5, '\0') + gzip_of("x\n"); },
         "unexpected data after the end of the gzip data"},
        {"method_other_than_deflate", [] { return flipped(gzip_of(text()), 2); },
         "damaged gzip data (unknown compression method)"},
        {"header_checksum_flipped",
         [] {
             // The CRC-16 ends the header, just before the deflate data.
             const std::string full = gzip_with_full_header_of(text());
             // The sum is 53: the 10 fixed bytes come first and the 2 of the CRC-16 last, so
             // header - 1 is offset 52, the checksum's last byte. It must follow any change to the
             // fields that the fixture writes.
             const size_t header = 10 + 2 + 8 + 23 + 8 + 2;
             return flipped(full, header - 1);
         },
         "damaged gzip data (header checksum mismatch)"},
    };
    // Every byte of a trailer, in the first member and in a later one: ISA-L checks both fields
    // at once, and the decoder tells which one disagrees.
    for (size_t byte = 0; byte < 8; ++byte) {
        // The eight trailer bytes are the CRC-32 and then the length, four each, so bytes 0 to 3
        // must be reported as a checksum fault and 4 to 7 as a length fault.
        const std::string what = byte < 4 ? "checksum" : "length";
        // `byte` is captured by value because the lambda runs long after the loop has ended.
        cases.push_back({"trailer_byte_" + std::to_string(byte),
                         [byte] {
                             const std::string z = gzip_of(text());
                             return flipped(z, z.size() - 8 + byte);
                         },
                         "damaged gzip data (" + what + " mismatch)"});
        cases.push_back({"second_member_trailer_byte_" + std::to_string(byte),
                         [byte] {
                             // The flip is made before the members are joined, so the offset
                             // counts from the end of the second member and the first stays
                             // intact.
                             const std::string z = gzip_with_full_header_of("second\n");
                             return gzip_of(text()) + flipped(z, z.size() - 8 + byte);
                         },
                         "damaged gzip data (" + what + " mismatch)"});
    }
    return cases;
}

class GzipFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(GzipFailure, NamesTheFileAndTheFaultInEveryChunking) {
    const std::string bytes = GetParam().bytes();
    for (const Chunking& c : chunkings) {
        SCOPED_TRACE(trace(c));
        // One message has to hold for all chunkings: where the input is cut must not turn one
        // fault into another, such as damage into truncation.
        EXPECT_EQ(failure_of(bytes, c), std::string(path) + ": " + GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(DamagedData, GzipFailure, ::testing::ValuesIn(failure_cases()),
                         [](const auto& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace ks::detail
