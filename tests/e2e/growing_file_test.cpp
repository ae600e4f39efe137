// Runs the built kestrovane-stats on a data file that a writer appends to while it is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "shell_command.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;

// Row r of the data; row 60 000 holds a text hour, so the file is read twice (first as numbers).
std::string row(size_t r) {
    const std::string hour = r == 60'000 ? "late" : std::to_string(r % 24);
    return std::to_string(2020 + r % 3) + "," + std::to_string(1 + r % 12) + "," +
           std::to_string(1 + r % 28) + "," + hour + ",c" + std::to_string(r % 7) + ",10.0.0." +
           std::to_string(r % 5) + "," + std::to_string(r % 4) + "," + std::to_string(r % 100) +
           ".5\n";
}

struct ToolRun {
    std::string out;
    std::string err;
};

ToolRun run_tool(const fs::path& dir, const std::string& file) {
    const std::optional<std::string> out = ks::test::shell_output(
        "cd '" + dir.string() + "' && '" KS_BINARY "' stream -a sum -s client -f " + file +
        " 2>stderr; echo $?");
    return {out.value_or("no status"), ks::test::read_file(dir / "stderr")};
}

// Appends rows to `path` as long as `stop` is false, once the tool has read from the file: the
// first write ends the line the file was cut in when the tool opened it.
void append_while_read(const fs::path& path, const std::string& line_end, size_t next_row,
                       const std::atomic<bool>& stop) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_ACCESS), 0);
    pollfd ready{watch, POLLIN, 0};
    const bool read_from = ::poll(&ready, 1, 60'000) == 1;
    // The tool has the whole file at open to read before it needs the end of the cut line.
    if (read_from) {
        ASSERT_EQ(::write(fd, line_end.data(), line_end.size()),
                  static_cast<ssize_t>(line_end.size()));
    }
    ::close(watch);
    ASSERT_TRUE(read_from) << "the tool never read the file";

    std::string chunk;
    // At most 40 MB, a little at a time, as a server writes.
    for (size_t written = 0; !stop && written < (size_t{40} << 20);) {
        for (int i = 0; i < 500; ++i)
            chunk += row(next_row++);
        ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        written += chunk.size();
        chunk.clear();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fd);
}

// The answer is the answer on the file as it was when the run opened it, its last line made
// whole: in both passes, what was appended later is left out.
TEST(GrowingFile, AnswersOnTheFileAsItWasAtOpen) {
    const ks::test::ScratchDir scratch{"ks-growing"};
    const fs::path& dir = scratch.path();
    constexpr size_t rows_at_open = 300'000;
    std::string at_open = "year,month,day,hour,client,ip,blocks,audio_duration\n";
    for (size_t r = 0; r < rows_at_open; ++r)
        at_open += row(r);
    const std::string cut_row = row(rows_at_open);
    const size_t cut = cut_row.size() / 2;
    ks::test::write_file(dir / "prefix.csv", at_open + cut_row);
    ks::test::write_file(dir / "growing.csv", at_open + cut_row.substr(0, cut));

    std::atomic<bool> stop{false};
    std::thread writer(append_while_read, dir / "growing.csv", cut_row.substr(cut),
                       rows_at_open + 1, std::cref(stop));
    const ToolRun growing = run_tool(dir, "growing.csv");
    stop = true;
    writer.join();
    ASSERT_GT(fs::file_size(dir / "growing.csv"), at_open.size() + cut_row.size())
        << "the writer did not write while the file was read";

    const ToolRun expected = run_tool(dir, "prefix.csv");
    EXPECT_TRUE(expected.out.find("[300001 rows x 8 columns]") != std::string::npos)
        << expected.out;
    EXPECT_EQ(growing.out, expected.out);
    EXPECT_EQ(growing.err, expected.err);
}

}  // namespace
