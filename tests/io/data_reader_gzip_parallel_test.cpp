// Tests of a large gzip file read through DataReader on several threads: the same bytes, the
// same end and the same messages as when one thread decodes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "error.hpp"
#include "io/compressed_fixtures.hpp"
#include "io/data_reader.hpp"
#include "test_files.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
using test::gzip_of;
using test::write_file;

// Lines of random digits and letters: little to compress, so that a file large enough to be
// decoded in parallel stays quick to make.
const std::string& big_text() {
    static const std::string text = [] {
        std::string s = "year,month,client,token\n";
        uint64_t seed = 1234;
        while (s.size() < (size_t{15} << 20)) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            s += "2024," + std::to_string((seed >> 60) % 12 + 1) + ",client " +
                 std::to_string((seed >> 40) % 300) + ",";
            for (int i = 0; i < 24; ++i) {
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                s += "abcdefghijklmnopqrstuvwxyz0123456789"[(seed >> 33) % 36];
            }
            s += '\n';
        }
        return s;
    }();
    return text;
}

const std::string& big_gzip() {
    static const std::string bytes = gzip_of(big_text(), 1);
    return bytes;
}

// Files from this size on are decoded in parallel here, as the larger ones of real use are.
constexpr uint64_t parallel_from = uint64_t{8} << 20;

unsigned eight_decoder_threads() {
    return 8;
}

// Reads `path` whole with the threads the reader asks for, or on the calling thread alone.
std::string read_all(const std::string& path, bool threaded, uint64_t* end = nullptr) {
    ReadOptions options;
    if (threaded) options.decoder_threads = eight_decoder_threads;
    options.parallel_gzip_from = parallel_from;
    DataReader reader(path, options);
    std::vector<std::thread> helpers(threaded ? reader.helpers_wanted(4) : 0);
    for (std::thread& t : helpers)
        t = std::thread([&reader] { reader.help(); });
    std::string out;
    std::vector<char> block(size_t{512} << 10);
    try {
        while (const size_t got = reader.read(block.data(), block.size()))
            out.append(block.data(), got);
    } catch (...) {
        reader.stop_helping();
        for (std::thread& t : helpers)
            t.join();
        throw;
    }
    reader.stop_helping();
    for (std::thread& t : helpers)
        t.join();
    EXPECT_EQ(reader.consumed(), reader.total());
    if (end != nullptr) *end = reader.end();
    return out;
}

std::string failure_of(const std::string& path, bool threaded) {
    try {
        read_all(path, threaded);
    } catch (const DataFileError& e) {
        return e.what();
    }
    return "";
}

class GzipParallelReading : public ::testing::Test {
  protected:
    std::string path_of(std::string_view name) const { return (scratch_.path() / name).string(); }
    const test::ScratchDir scratch_{"ks-gzip-parallel"};
};

TEST_F(GzipParallelReading, ReadsTheSameBytesToTheSameEnd) {
    ASSERT_GT(big_gzip().size(), parallel_from) << "large enough to be decoded in parallel";
    const std::string path = path_of("big.csv.gz");
    write_file(path, big_gzip());
    uint64_t end = 0;
    EXPECT_TRUE(read_all(path, true, &end) == big_text());
    EXPECT_EQ(end, big_gzip().size());
}

// Below the size where the chunks pay, the file is inflated on the reading thread, which asks
// for one helper at most (to read ahead), never for the chunk decoders.
TEST_F(GzipParallelReading, OnlyLargeFilesAskForChunkDecoders) {
    const std::string path = path_of("big.csv.gz");
    write_file(path, big_gzip());
    ReadOptions options;
    options.decoder_threads = eight_decoder_threads;
    EXPECT_LE(DataReader(path, options).helpers_wanted(4), 1u) << "the default size";
    options.parallel_gzip_from = big_gzip().size() + 1;
    EXPECT_LE(DataReader(path, options).helpers_wanted(4), 1u);
    options.parallel_gzip_from = big_gzip().size();
    EXPECT_EQ(DataReader(path, options).helpers_wanted(4), 8u);
}

TEST_F(GzipParallelReading, ReadsAFileAsItWasAtOpen) {
    const std::string path = path_of("growing.csv.gz");
    write_file(path, big_gzip());
    ReadOptions options;
    options.decoder_threads = eight_decoder_threads;
    options.parallel_gzip_from = parallel_from;
    DataReader reader(path, options);
    std::thread helper([&reader] { reader.help(); });
    std::ofstream(path, std::ios::binary | std::ios::app) << "appended after the open";
    std::string out;
    std::vector<char> block(size_t{1} << 20);
    while (const size_t got = reader.read(block.data(), block.size()))
        out.append(block.data(), got);
    reader.stop_helping();
    helper.join();
    EXPECT_TRUE(out == big_text());
    EXPECT_EQ(reader.end(), big_gzip().size());
}

TEST_F(GzipParallelReading, GivesTheMessagesOfOneThread) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string& g = big_gzip();
    const Case cases[] = {
        {"more_members", g + gzip_of("2024,1,client 1,last\n") + std::string(10, '\0')},
        {"garbage_after", g + "garbage"},
        {"damaged", test::flipped(g, g.size() / 2)},
        {"truncated", test::cut(g, g.size() - g.size() / 3)},
        {"checksum", test::flipped(g, g.size() - 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = path_of(std::string(c.name) + ".csv.gz");
        write_file(path, c.bytes);
        EXPECT_EQ(failure_of(path, true), failure_of(path, false));
        if (std::string_view(c.name) == "more_members") {
            EXPECT_TRUE(read_all(path, true) == big_text() + "2024,1,client 1,last\n");
        }
    }
}

}  // namespace
}  // namespace ks
