// Tests of reading zstd files of several frames through DataReader, and of the faults that only
// a frame's checksum or its end can show.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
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

using test::write_file;
using test::zstd_of;
using test::zstd_skippable_frame;

std::string csv_text(size_t min_size) {
    std::string text = "year,client,audio_duration\n";
    for (uint64_t i = 0; text.size() < min_size; ++i)
        text += std::to_string(2020 + i % 5) + ",client_" + std::to_string(i * 7919 % 1000) + "," +
                std::to_string(i * 104729 % 100000) + ".5\n";
    return text;
}

const std::string& text() {
    static const std::string t = csv_text(1 << 20);
    return t;
}

// Bytes that do not compress: zstd keeps them in raw blocks, where a flipped byte decodes without
// complaint and only the frame's checksum can tell.
std::string noise(size_t size) {
    std::string out(size, '\0');
    uint64_t seed = 7;
    for (char& c : out) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        c = static_cast<char>(seed >> 56);
    }
    return out;
}

// One frame compressed as a stream, without its size in the header, as `zstd` writes from a pipe.
std::string zstd_streamed(std::string_view t) {
    ZSTD_CCtx* const cctx = ZSTD_createCCtx();
    if (cctx == nullptr) throw std::runtime_error("ZSTD_createCCtx");
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(t.size()) + 1024, '\0');
    ZSTD_inBuffer in{t.data(), t.size(), 0};
    ZSTD_outBuffer made{out.data(), out.size(), 0};
    size_t rc = 0;
    do {
        rc = ZSTD_compressStream2(cctx, &made, &in, ZSTD_e_end);
    } while (!ZSTD_isError(rc) && rc != 0);
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(rc)) throw std::runtime_error("ZSTD_compressStream2");
    out.resize(made.pos);
    return out;
}

// The text cut in `n` pieces, each compressed by `compress`, one after the other.
std::string frames(std::string_view t, size_t n,
                   const std::function<std::string(std::string_view)>& compress) {
    std::string out;
    const size_t step = t.size() / n + 1;
    for (size_t at = 0; at < t.size(); at += step)
        out += compress(t.substr(at, step));
    return out;
}

// With `helped`, a thread lends itself to the reader as the loader's do, and reads ahead.
std::string read_all(const std::string& path, size_t capacity, bool helped = false) {
    DataReader reader(path);
    std::thread helper;
    if (helped) helper = std::thread([&reader] { reader.help(); });
    std::string out;
    std::vector<char> block(capacity);
    for (size_t got; (got = reader.read(block.data(), block.size())) != 0;)
        out.append(block.data(), got);
    reader.stop_helping();
    if (helper.joinable()) helper.join();
    return out;
}

struct FramesCase {
    const char* name;
    std::function<std::string(std::string_view)> write;
};

const std::vector<FramesCase> frames_cases = {
    {"twelve_frames", [](auto t) { return frames(t, 12, [](auto s) { return zstd_of(s); }); }},
    {"frames_without_their_size",
     [](auto t) { return frames(t, 5, [](auto s) { return zstd_streamed(s); }); }},
    {"skippable_frames_between",
     [](auto t) {
         return frames(t, 4, [](auto s) { return zstd_skippable_frame("x") + zstd_of(s); });
     }},
    // The reader takes the file in blocks of 512 KiB: the second frame's magic number is cut
    // by the end of the first.
    {"magic_number_across_input_blocks",
     [](auto t) {
         return zstd_skippable_frame(std::string((512 << 10) - 8 - 2, 'x')) + zstd_of(t);
     }},
    {"frames_with_and_without_checksums",
     [](auto t) { return frames(t, 6, [](auto s) { return zstd_of(s, 1, s.size() % 2 == 0); }); }},
};

void PrintTo(const FramesCase& c, std::ostream* out) {
    *out << c.name;
}

class ZstdFrames : public ::testing::TestWithParam<FramesCase> {};

TEST_P(ZstdFrames, ReadBackAsTheTextInEveryChunking) {
    const test::ScratchDir scratch("ks-zstd");
    const std::string path = (scratch.path() / "data.csv.zst").string();
    write_file(path, GetParam().write(text()));
    for (const size_t capacity : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        EXPECT_TRUE(read_all(path, capacity) == text());
    }
    EXPECT_TRUE(read_all(path, 4096, true) == text()) << "read ahead";
}

INSTANTIATE_TEST_SUITE_P(Zstd, ZstdFrames, ::testing::ValuesIn(frames_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

using test::cut;
using test::flipped;

struct FailureCase {
    const char* name;
    std::function<std::string()> bytes;
    std::string message;  // the text after "<path>: "
};

const std::vector<FailureCase> failure_cases = {
    {"raw_block_flipped", [] { return flipped(zstd_of(noise(300000)), 150000); },
     "damaged zstd data (checksum mismatch)"},
    {"raw_block_flipped_in_the_second_of_three_frames",
     [] {
         const std::string frame = zstd_of(noise(100000));
         return frame + flipped(frame, frame.size() / 2) + frame;
     },
     "damaged zstd data (checksum mismatch)"},
    {"truncated_in_the_third_frame",
     [] {
         const std::string frame = zstd_of(text());
         return frame + frame + cut(frame, frame.size() / 2);
     },
     "truncated zstd data"},
    {"truncated_skippable_frame",
     [] { return zstd_of(text()) + cut(zstd_skippable_frame(std::string(1000, 'x')), 500); },
     "truncated zstd data"},
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class ZstdFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ZstdFailure, NamesTheFileAndTheFault) {
    const test::ScratchDir scratch("ks-zstd");
    const std::string path = (scratch.path() / "d.zst").string();
    write_file(path, GetParam().bytes());
    for (const size_t capacity : {size_t{1} << 12, size_t{1} << 20}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        try {
            read_all(path, capacity);
            ADD_FAILURE() << "no DataFileError";
        } catch (const DataFileError& e) {
            EXPECT_EQ(std::string(e.what()), path + ": " + GetParam().message);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zstd, ZstdFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace ks
