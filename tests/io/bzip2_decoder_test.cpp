// Tests of bzip2 read block by block: many blocks, threads that help, concatenated streams of
// different block sizes, and damage reported at the damaged block's byte.
#include "io/bzip2_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "error.hpp"
#include "io/compressed_fixtures.hpp"
#include "io/data_reader.hpp"
#include "test_files.hpp"

namespace ks {
namespace {

using test::bzip2_of;

// CSV rows from a fixed LCG: text that bzip2 -1 cuts into a block per 100 kB or so.
std::string rows_text(size_t min_size) {
    std::string text = "year,month,client,blocks,audio_duration\n";
    uint64_t seed = 99;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    };
    while (text.size() < min_size) {
        text += std::to_string(2020 + next() % 5) + "," + std::to_string(1 + next() % 12) +
                ",client_" + std::to_string(next() % 500) + "," + std::to_string(next() % 1000) +
                "," + std::to_string(next() % 100000) + "." + std::to_string(next() % 10) + "\n";
    }
    return text;
}

const std::string& many_blocks_text() {
    static const std::string text = rows_text(1200 * 1000);
    return text;
}

// Where the block magics and end magics of `bytes` begin, in bits, found one bit at a time.
struct Magics {
    std::vector<uint64_t> blocks;
    std::vector<uint64_t> ends;
};

Magics magics_of(std::string_view bytes) {
    Magics found;
    const auto bit = [&](uint64_t at) {
        return (static_cast<unsigned char>(bytes[at / 8]) >> (7 - at % 8)) & 1u;
    };
    const uint64_t bits = bytes.size() * 8;
    uint64_t window = 0;
    for (uint64_t at = 0; at < bits; ++at) {
        window = ((window << 1) | bit(at)) & 0xffffffffffffULL;
        if (at < 47) continue;
        if (window == 0x314159265359ULL) found.blocks.push_back(at - 47);
        if (window == 0x177245385090ULL) found.ends.push_back(at - 47);
    }
    return found;
}

std::string flip_bit(std::string bytes, uint64_t bit) {
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (0x80 >> (bit % 8)));
    return bytes;
}

// Reads the file whole `capacity` bytes at a time while `helpers` threads help, as the loader
// lends them; the text, or "failure: " and the message.
std::string read_helped(const std::string& path, size_t capacity, unsigned helpers) {
    DataReader reader(path);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < helpers; ++i)
        threads.emplace_back([&reader] { reader.help(); });
    std::string out;
    try {
        std::vector<char> block(capacity);
        while (const size_t got = reader.read(block.data(), block.size()))
            out.append(block.data(), got);
    } catch (const DataFileError& e) {
        out = std::string("failure: ") + e.what();
    }
    reader.stop_helping();
    for (std::thread& t : threads)
        t.join();
    return out;
}

class Bzip2Reading : public ::testing::Test {
  protected:
    std::string write(std::string_view bytes) const {
        const std::string path = (scratch_.path() / "d.csv.bz2").string();
        test::write_file(path, bytes);
        return path;
    }

    const test::ScratchDir scratch_{"ks-bzip2"};
};

TEST_F(Bzip2Reading, ManyBlocksReadBackWithEveryCapacityAndHelperCount) {
    const std::string z = bzip2_of(many_blocks_text(), 1);
    ASSERT_GE(magics_of(z).blocks.size(), 10u) << "the fixture must hold many blocks";
    const std::string path = write(z);
    for (const size_t capacity : {size_t{4093}, size_t{65536}, size_t{100000}, size_t{1} << 20}) {
        for (const unsigned helpers : {0u, 1u, 3u, 8u}) {
            EXPECT_TRUE(read_helped(path, capacity, helpers) == many_blocks_text())
                << "capacity " << capacity << ", " << helpers << " helpers";
        }
    }
}

struct StreamsCase {
    const char* name;
    std::vector<int> levels;    // one stream per level, the text shared out among them
    std::vector<size_t> empty;  // streams that hold nothing
};

const std::vector<StreamsCase> streams_cases = {
    {"levels_1_9_5", {1, 9, 5}, {}},
    {"empty_stream_between", {9, 1, 2}, {1}},
    {"empty_streams_first_and_last", {3, 1, 7, 1}, {0, 3}},
    {"one_empty_stream", {4}, {0}},
};

TEST_F(Bzip2Reading, ConcatenatedStreamsOfDifferentBlockSizesReadBack) {
    const std::string& text = many_blocks_text();
    for (const StreamsCase& c : streams_cases) {
        std::string z;
        std::string expected;
        size_t at = 0;
        for (size_t i = 0; i < c.levels.size(); ++i) {
            const bool empty = std::find(c.empty.begin(), c.empty.end(), i) != c.empty.end();
            const size_t n = empty ? 0 : (i + 1 == c.levels.size() ? text.size() - at : 300000);
            z += bzip2_of(std::string_view(text).substr(at, n), c.levels[i]);
            expected += text.substr(at, n);
            at += n;
        }
        const std::string path = write(z);
        for (const unsigned helpers : {0u, 2u}) {
            EXPECT_TRUE(read_helped(path, 65536, helpers) == expected)
                << c.name << ", " << helpers << " helpers";
        }
    }
}

// The damaged block is named by the byte that holds its magic's first bit, found here by a
// search of the file's bits of its own.
TEST_F(Bzip2Reading, DamageNamesTheBlockOrTheStreamEndWhereItIs) {
    const std::string one = bzip2_of(many_blocks_text().substr(0, 500000), 1);
    const std::string two = bzip2_of(many_blocks_text().substr(500000), 2);
    const Magics m1 = magics_of(one);
    const Magics m2 = magics_of(two);
    ASSERT_GE(m1.blocks.size(), 4u);
    ASSERT_GE(m2.blocks.size(), 2u);
    ASSERT_EQ(m1.ends.size(), 1u);
    const auto middle = [](const Magics& m, size_t block) {
        return (m.blocks[block] + (block + 1 < m.blocks.size() ? m.blocks[block + 1] : m.ends[0])) /
               2;
    };
    const auto block_at = [](uint64_t bit) {
        return "damaged bzip2 data (block at byte " + std::to_string(bit / 8) + ")";
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"third block", flip_bit(one, middle(m1, 2)), block_at(m1.blocks[2])},
        {"first block", flip_bit(one, middle(m1, 0)), block_at(m1.blocks[0])},
        {"last block", flip_bit(one, middle(m1, m1.blocks.size() - 1)), block_at(m1.blocks.back())},
        {"third block's CRC", flip_bit(one, m1.blocks[2] + 48 + 5), block_at(m1.blocks[2])},
        // Its magic no longer found, the third block is read as part of the second.
        {"third block's magic", flip_bit(one, m1.blocks[2] + 3), block_at(m1.blocks[1])},
        {"second stream's first block", one + flip_bit(two, middle(m2, 0)),
         block_at(one.size() * 8 + m2.blocks[0])},
        {"stream checksum", flip_bit(one, m1.ends[0] + 48 + 31) + two,
         "damaged bzip2 data (stream checksum mismatch at byte " + std::to_string(m1.ends[0] / 8) +
             ")"},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.bytes);
        for (const unsigned helpers : {0u, 3u}) {
            EXPECT_EQ(read_helped(path, 65536, helpers), "failure: " + path + ": " + c.message)
                << c.name << ", " << helpers << " helpers";
        }
    }
}

TEST_F(Bzip2Reading, TruncatedOrFollowedDataFails) {
    const std::string z = bzip2_of(many_blocks_text().substr(0, 400000), 1);
    const Magics m = magics_of(z);
    ASSERT_GE(m.blocks.size(), 3u);
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"cut inside a block", z.substr(0, (m.blocks[1] + m.blocks[2]) / 16),
         "truncated bzip2 data"},
        {"cut where a block begins", z.substr(0, m.blocks[2] / 8), "truncated bzip2 data"},
        {"cut inside the end magic", z.substr(0, m.ends[0] / 8 + 3), "truncated bzip2 data"},
        {"cut inside the stream checksum", z.substr(0, z.size() - 2), "truncated bzip2 data"},
        {"header only", z.substr(0, 4), "truncated bzip2 data"},
        {"no block after the header", "BZh1" + std::string(40, 'x'),
         "damaged bzip2 data (block at byte 4)"},
        {"garbage after", z + "garbage", "unexpected data after the end of the bzip2 data"},
        {"a header's start after", z + "BZ", "unexpected data after the end of the bzip2 data"},
        {"zero bytes after", z + std::string(8, '\0'),
         "unexpected data after the end of the bzip2 data"},
        {"another format", test::gzip_of(many_blocks_text()), "not bzip2 data"},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.bytes);
        for (const unsigned helpers : {0u, 3u}) {
            EXPECT_EQ(read_helped(path, 65536, helpers),
                      "failure: " + path + ": " + std::string(c.message))
                << c.name << ", " << helpers << " helpers";
        }
    }
}

// The loader's progress and size estimate read the compressed bytes consumed: those of the blocks
// delivered so far, not of those decoded ahead.
TEST_F(Bzip2Reading, ConsumedFollowsTheBlocksDelivered) {
    const std::string z = bzip2_of(many_blocks_text(), 1);
    const std::string path = write(z);
    DataReader reader(path);
    std::thread helper([&reader] { reader.help(); });
    std::vector<char> block(50000);
    const double ratio =
        static_cast<double>(z.size()) / static_cast<double>(many_blocks_text().size());
    uint64_t delivered = 0;
    uint64_t last = 0;
    while (const size_t got = reader.read(block.data(), block.size())) {
        delivered += got;
        EXPECT_GE(reader.consumed(), last);
        last = reader.consumed();
        // The blocks begun hold the bytes delivered and at most 100 kB more; the whole file is
        // read into memory at once.
        EXPECT_LE(static_cast<double>(reader.consumed()),
                  static_cast<double>(delivered + 100000) * ratio * 1.25 + 64)
            << "at " << delivered;
    }
    EXPECT_EQ(reader.consumed(), z.size());
    reader.stop_helping();
    helper.join();
}

}  // namespace
}  // namespace ks
