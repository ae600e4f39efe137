// Wall time of reading a compressed data file whole through DataReader, with the threads that
// it asks to help it, and nothing parsing: the decoder's own pace. Usage:
// bench_gzip_read_speed FILE [CPUS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "io/data_reader.hpp"

namespace {
unsigned cpus_given = 1;
unsigned decoder_threads_given() {
    return cpus_given > 1 ? cpus_given - 1 : 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [CPUS]\n", argv[0]);
        return 2;
    }
    cpus_given = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 15;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        ks::ReadOptions options;
        options.decoder_threads = decoder_threads_given;
        ks::DataReader reader(argv[1], options);
        std::vector<std::thread> helpers;
        for (unsigned i = 0; i < reader.helpers_wanted(cpus_given); ++i)
            helpers.emplace_back([&] { reader.help(); });
        std::vector<char> block(size_t{512} << 10);
        uint64_t total = 0;
        while (const size_t n = reader.read(block.data(), block.size()))
            total += n;
        reader.stop_helping();
        for (std::thread& t : helpers)
            t.join();
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%zu helpers: %llu bytes in %.3f s, %.0f MB/s\n", helpers.size(),
                    static_cast<unsigned long long>(total), took,
                    static_cast<double>(total) / took / 1e6);
    }
    return 0;
}
