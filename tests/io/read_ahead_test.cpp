// Chunks read ahead on a lent thread reach the decoder in file order, with the reads' failures.
#include "io/read_ahead.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace ks::detail {
namespace {

constexpr size_t chunk = 7;
constexpr size_t headroom = 3;

/// Serves `text` in reads of 1 to `chunk` bytes, varying; read number `fail_at` throws instead.
struct Source {
    std::string text;
    size_t fail_at = SIZE_MAX;
    size_t at = 0;
    std::atomic<size_t> reads{0};

    size_t read(unsigned char* dst, size_t n) {
        const size_t call = reads++;
        if (call == fail_at) throw std::runtime_error("read " + std::to_string(call) + " failed");
        const size_t size = std::min({n, 1 + call % chunk, text.size() - at});
        std::memcpy(dst, text.data() + at, size);
        at += size;
        return size;
    }
};

/// Takes every chunk; a thread lends itself once `start_after` chunks are taken and is stopped
/// after `stop_after`. The text of the chunks, then "!" and the failure's message if one came.
std::string take_all(Source& source, size_t start_after, size_t stop_after) {
    ReadAhead ahead([&](unsigned char* dst, size_t n) { return source.read(dst, n); }, chunk,
                    headroom, 2);
    ReadAhead::Buffer buffer = ahead.make_buffer();
    std::thread helper;
    std::string out;
    try {
        for (size_t taken = 0;; ++taken) {
            if (taken == start_after) helper = std::thread([&] { ahead.run(); });
            if (taken == stop_after) ahead.stop();
            const size_t got = ahead.next(buffer);
            if (got == 0) break;
            out.append(reinterpret_cast<const char*>(buffer.get()) + headroom, got);
            // What is read ahead is not yet taken.
            EXPECT_EQ(ahead.taken(), out.size());
        }
    } catch (const std::runtime_error& e) {
        out += std::string("!") + e.what();
    }
    ahead.stop();
    if (helper.joinable()) helper.join();
    return out;
}

TEST(ReadAhead, ChunksComeInOrderWhoeverReadsThem) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += std::to_string(i) + ",";
    struct Case {
        size_t start_after, stop_after;
    };
    // Never lent, lent from the start, lent later; stopped early, late or never.
    const Case cases[] = {
        {SIZE_MAX, SIZE_MAX}, {0, SIZE_MAX}, {5, SIZE_MAX}, {0, 3}, {4, 40}, {2, 2}};
    for (const Case& c : cases) {
        Source source{text};
        EXPECT_EQ(take_all(source, c.start_after, c.stop_after), text)
            << "lent after " << c.start_after << ", stopped after " << c.stop_after;
    }
}

TEST(ReadAhead, FailureComesAfterTheChunksReadBeforeIt) {
    const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Reads 0 to 4 give 1 to 5 bytes: 15 bytes before read 5.
    for (const size_t start_after : {SIZE_MAX, size_t{0}, size_t{2}}) {
        Source source{text, 5};
        EXPECT_EQ(take_all(source, start_after, SIZE_MAX), text.substr(0, 15) + "!read 5 failed")
            << "lent after " << start_after;
    }
}

}  // namespace
}  // namespace ks::detail
