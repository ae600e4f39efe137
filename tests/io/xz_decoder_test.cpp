// Tests of reading xz files through DataReader with the decoder on one thread and on several:
// the same bytes, and the same failures, whatever the blocks, the threads and the chunking.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "io/compressed_fixtures.hpp"
#include "io/data_reader.hpp"
#include "test_files.hpp"

namespace ks {
namespace {

using test::write_file;
using test::xz_blocks_of;
using test::xz_of;

// Lines of varied digits, so that the text does not compress to nearly nothing and its blocks
// span several of the reader's 512 KiB input blocks.
std::string make_text(size_t min_size) {
    std::string text = "year,month,client,blocks,audio_duration\n";
    uint64_t seed = 42;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    };
    while (text.size() < min_size)
        text += std::to_string(2020 + next() % 5) + "," + std::to_string(1 + next() % 12) +
                ",client_" + std::to_string(next() % 1000) + "," + std::to_string(next() % 100) +
                "," + std::to_string(next() % 100000) + "." + std::to_string(next() % 1000) + "\n";
    return text;
}

const std::string& small_text() {
    static const std::string text = make_text(3000);
    return text;
}

const std::string& large_text() {
    static const std::string text = make_text(6 << 20);
    return text;
}

template <unsigned N>
unsigned threads_of() {
    return N;
}

// 0 decodes on the reading thread; 1 on one thread of liblzma's.
const std::vector<unsigned (*)()> decoder_threads = {threads_of<0>, threads_of<1>, threads_of<4>};

std::string read_all(const std::string& path, unsigned (*threads)(), size_t capacity) {
    ReadOptions options;
    options.decoder_threads = threads;
    DataReader reader(path, options);
    std::string out;
    std::vector<char> block(capacity);
    for (size_t got; (got = reader.read(block.data(), block.size())) != 0;)
        out.append(block.data(), got);
    EXPECT_EQ(reader.read(block.data(), block.size()), 0u) << "the end must stay the end";
    EXPECT_EQ(reader.consumed(), reader.total());
    return out;
}

// The message of the DataFileError that reading `path` whole raises; "" when none is raised.
std::string failure_of(const std::string& path, unsigned (*threads)(), size_t capacity) {
    try {
        read_all(path, threads, capacity);
    } catch (const DataFileError& e) {
        return e.what();
    }
    return "";
}

// The text in two halves, each its own stream.
std::string two_streams(std::string_view text,
                        const std::function<std::string(std::string_view)>& compress) {
    const size_t half = text.size() / 2;
    return compress(text.substr(0, half)) + compress(text.substr(half));
}

struct Shape {
    const char* name;
    std::function<std::string(std::string_view)> compress;
};

const std::vector<Shape> shapes = {
    {"one_block", [](std::string_view t) { return xz_of(t); }},
    {"blocks", [](std::string_view t) { return xz_blocks_of(t, 100 << 10); }},
    // Blocks far smaller than an input block, and one byte blocks at the small text's scale.
    {"tiny_blocks", [](std::string_view t) { return xz_blocks_of(t, 997); }},
    {"streams_of_blocks",
     [](std::string_view t) {
         return two_streams(t, [](std::string_view s) { return xz_blocks_of(s, 100 << 10); });
     }},
    {"one_block_then_blocks",
     [](std::string_view t) {
         const size_t half = t.size() / 2;
         return xz_of(t.substr(0, half)) + xz_blocks_of(t.substr(half), 64 << 10);
     }},
    // Stream padding: zero bytes in fours between and after streams.
    {"padded_streams",
     [](std::string_view t) {
         const std::string pad(8, '\0');
         const size_t half = t.size() / 2;
         return xz_blocks_of(t.substr(0, half), 64 << 10) + pad +
                xz_blocks_of(t.substr(half), 64 << 10) + pad;
     }},
    {"empty_stream_between",
     [](std::string_view t) {
         const size_t half = t.size() / 2;
         return xz_blocks_of(t.substr(0, half), 64 << 10) + xz_blocks_of("", 64 << 10) +
                xz_blocks_of(t.substr(half), 64 << 10);
     }},
};

void PrintTo(const Shape& c, std::ostream* out) {
    *out << c.name;
}

class XzShapes : public ::testing::TestWithParam<Shape> {
  protected:
    std::string path() const { return (scratch_.path() / "data.csv.xz").string(); }

  private:
    const test::ScratchDir scratch_{"ks-xz"};
};

TEST_P(XzShapes, SmallTextReadsBackInEveryChunkingOnEveryThreadCount) {
    write_file(path(), GetParam().compress(small_text()));
    for (const auto threads : decoder_threads) {
        for (const size_t capacity : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
            SCOPED_TRACE(std::to_string(threads()) + " threads, capacity " +
                         std::to_string(capacity));
            EXPECT_EQ(read_all(path(), threads, capacity), small_text());
        }
    }
}

TEST_P(XzShapes, LargeTextReadsBackOnEveryThreadCount) {
    write_file(path(), GetParam().compress(large_text()));
    for (const auto threads : decoder_threads) {
        for (const size_t capacity : {size_t{65536}, size_t{1000003}, size_t{8} << 20}) {
            SCOPED_TRACE(std::to_string(threads()) + " threads, capacity " +
                         std::to_string(capacity));
            EXPECT_TRUE(read_all(path(), threads, capacity) == large_text());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Xz, XzShapes, ::testing::ValuesIn(shapes),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

using test::cut;
using test::flipped;

// The large text in blocks of 256 KiB: about 24 of them, 60 KiB or so each once compressed.
const std::string& many_blocks() {
    static const std::string bytes = xz_blocks_of(large_text(), 256 << 10);
    return bytes;
}

struct FailureCase {
    const char* name;
    std::function<std::string()> bytes;
    std::string message;  // the text after "<path>: "
};

const std::vector<FailureCase> failure_cases = {
    {"truncated_in_the_first_block", [] { return cut(many_blocks(), 5000); }, "truncated xz data"},
    {"truncated_in_a_middle_block", [] { return cut(many_blocks(), many_blocks().size() / 2); },
     "truncated xz data"},
    // What is missing is only the index and the stream footer, after the last block.
    {"truncated_after_the_blocks", [] { return cut(many_blocks(), many_blocks().size() - 40); },
     "truncated xz data"},
    {"truncated_in_the_second_stream",
     [] { return many_blocks() + cut(many_blocks(), many_blocks().size() / 3); },
     "truncated xz data"},
    {"flipped_in_a_middle_block", [] { return flipped(many_blocks(), many_blocks().size() / 2); },
     "damaged xz data"},
    {"flipped_in_the_footer", [] { return flipped(many_blocks(), many_blocks().size() - 6); },
     "damaged xz data"},
    {"garbage_after", [] { return many_blocks() + "garbage that is no xz stream"; },
     "damaged xz data"},
    {"plain_text", [] { return small_text(); }, "not xz data"},
    {"empty_file", [] { return std::string(); }, "not xz data (the file is empty)"},
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class XzFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(XzFailure, NamesTheFileAndTheFaultOnEveryThreadCount) {
    const test::ScratchDir scratch("ks-xz");
    const std::string path = (scratch.path() / "d.xz").string();
    write_file(path, GetParam().bytes());
    for (const auto threads : decoder_threads) {
        for (const size_t capacity : {size_t{4096}, size_t{1} << 20}) {
            SCOPED_TRACE(std::to_string(threads()) + " threads, capacity " +
                         std::to_string(capacity));
            EXPECT_EQ(failure_of(path, threads, capacity), path + ": " + GetParam().message);
        }
    }
}

// The file grows while it is read, as a report being rotated does: what was written at open is
// read, a stream still being written then reads as truncated, on threads as on one.
TEST(XzGrowing, ReadsToTheSizeAtOpenOnEveryThreadCount) {
    const test::ScratchDir scratch("ks-xz");
    const std::string path = (scratch.path() / "d.csv.xz").string();
    const std::string first = large_text().substr(0, 2 << 20);
    const std::string second = xz_blocks_of(large_text().substr(2 << 20), 128 << 10);
    for (const auto threads : decoder_threads) {
        SCOPED_TRACE(std::to_string(threads()) + " threads");
        ReadOptions options;
        options.decoder_threads = threads;
        write_file(path, xz_blocks_of(first, 128 << 10));
        {
            DataReader whole_stream(path, options);
            std::ofstream(path, std::ios::binary | std::ios::app) << second;
            std::string got;
            std::vector<char> block(1 << 16);
            for (size_t n; (n = whole_stream.read(block.data(), block.size())) != 0;)
                got.append(block.data(), n);
            EXPECT_TRUE(got == first);
        }
        write_file(path, xz_blocks_of(first, 128 << 10) + second.substr(0, second.size() / 2));
        {
            DataReader cut_stream(path, options);
            std::ofstream(path, std::ios::binary | std::ios::app)
                << second.substr(second.size() / 2);
            std::vector<char> block(1 << 16);
            try {
                while (cut_stream.read(block.data(), block.size()) != 0) {
                }
                ADD_FAILURE() << "a stream cut at open must not read whole";
            } catch (const DataFileError& e) {
                EXPECT_EQ(std::string(e.what()), path + ": truncated xz data");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Xz, XzFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace ks
