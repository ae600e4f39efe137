// The built program gives the same answers on one CPU as on all of them.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shell_command.hpp"
#include "test_files.hpp"

namespace ks {
namespace {

/// Over 8 MiB, so that it is parsed on several threads, and over two stretches of rows, with
/// durations of many sizes, so that the order of the additions shows in the last digits.
std::string large_report() {
    std::string csv = "year,month,day,hour,client,ip,blocks,audio_duration\n";
    uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state >> 33;
    };
    const char* const clients[] = {"acme", "Beta Desk", "gamma", "delta-studio", "\"e, f\""};
    for (int row = 0; row < 300'000; ++row) {
        const uint64_t r = next();
        csv += std::to_string(2019 + r % 5) + "," + std::to_string(1 + r % 12) + "," +
               std::to_string(1 + r % 28) + "," + std::to_string(r % 24) + "," + clients[r % 5] +
               ",10.0." + std::to_string(r % 7) + "." + std::to_string(r % 250) + "," +
               std::to_string(r % 3000) + ",";
        if (r % 101 != 0)
            csv += std::to_string(next() % (uint64_t{1} << (r % 40))) + "." +
                   std::to_string(100 + next() % 900);
        csv += "\n";
    }
    return csv;
}

/// The first CPU this process may run on.
std::optional<int> first_cpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
    for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return static_cast<int>(cpu);
    return std::nullopt;
}

TEST(PinnedProgram, SameAnswersOnOneCpu) {
    const std::optional<int> cpu = first_cpu();
    if (!cpu || !test::shell_output("command -v taskset >/dev/null"))
        GTEST_SKIP() << "taskset is not installed";
    const test::ScratchDir dir("ks-pinned");
    const std::string data = (dir.path() / "report.csv").string();
    test::write_file(data, large_report());
    for (const char* args : {"stream -a sum -s year", "stream -a mean -s client -u m",
                             "stream -a max -s month -t 7", "connection -g total"}) {
        const std::string command = "'" KS_BINARY "' " + std::string(args) + " -f '" + data + "'";
        const std::optional<std::string> all = test::shell_output(command);
        const std::optional<std::string> one =
            test::shell_output("taskset -c " + std::to_string(*cpu) + " " + command);
        ASSERT_TRUE(all && one) << args;
        EXPECT_GT(all->size(), 100u) << args;
        EXPECT_EQ(*one, *all) << args;
    }
}

}  // namespace
}  // namespace ks
