// Runs the built kestrovane-stats on a data file that a writer appends to while it is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "e2e/syscall_stepping.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using ks::test::fd_target;
using ks::test::is_open_call;
using ks::test::step_to_exit_of;

// Exit status of a child that may not be traced here.
constexpr int untraceable = 125;

// Row r of the data. The clients are numbers until row 60 000 names one in letters: the client
// column, which `stream -s client` stores, then turns text, so the file is read twice.
std::string row(size_t r) {
    const std::string client = r == 60'000 ? "late" : std::to_string(r % 7);
    return std::to_string(2020 + r % 3) + "," + std::to_string(1 + r % 12) + "," +
           std::to_string(1 + r % 28) + "," + std::to_string(r % 24) + "," + client + ",10.0.0." +
           std::to_string(r % 5) + "," + std::to_string(r % 4) + "," + std::to_string(r % 100) +
           ".5\n";
}

struct ToolRun {
    bool traceable = true;
    bool held = false;  // it read from the data file and was held there
    int status = -1;    // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

/// Steps the traced child until it has opened `data` and read from it, so that it has taken the
/// file's size, then runs `at_hold` while the child stands still, and lets the child go on
/// untraced. False when the child ended first.
bool hold_at_first_read(pid_t child, const std::string& data, const std::function<void()>& at_hold,
                        int& status) {
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    uint64_t data_fd = UINT64_MAX;
    const bool opened = step_to_exit_of(child, status, [&](uint64_t number, uint64_t, int64_t fd) {
        if (!is_open_call(number) || fd_target(child, fd) != data) return false;
        data_fd = static_cast<uint64_t>(fd);
        return true;
    });
    if (!opened) return false;
    const bool read_from =
        step_to_exit_of(child, status, [&](uint64_t number, uint64_t fd, int64_t) {
            return (number == SYS_read || number == SYS_pread64) && fd == data_fd;
        });
    if (!read_from) return false;
    at_hold();
    ::ptrace(PTRACE_DETACH, child, nullptr, 0);
    return true;
}

/// Runs `stream -a sum -s client -f FILE` in `dir`. With `at_hold`, the run is traced and held
/// just after its first read of the file, and `at_hold` runs then.
ToolRun run_tool(const fs::path& dir, const std::string& file,
                 const std::function<void()>& at_hold = nullptr) {
    ToolRun run;
    // Everything the child needs is made before the fork: after it, only plain system calls.
    std::string binary = KS_BINARY;
    std::string words[] = {"stream", "-a", "sum", "-s", "client", "-f", file};
    char* argv[] = {binary.data(),   words[0].data(), words[1].data(),
                    words[2].data(), words[3].data(), words[4].data(),
                    words[5].data(), words[6].data(), nullptr};
    const std::string out_path = (dir / "stdout").string();
    const std::string err_path = (dir / "stderr").string();
    const std::string dir_path = dir.string();
    const bool traced = static_cast<bool>(at_hold);

    const pid_t child = ::fork();
    if (child < 0) return run;
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::chdir(dir_path.c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(untraceable);
        ::execv(argv[0], argv);
        ::_exit(127);
    }

    int status = 0;
    if (traced) {
        // The first stop comes with the new program, before it runs a single instruction.
        if (::waitpid(child, &status, 0) != child) return run;
        if (WIFEXITED(status)) {
            run.traceable = WEXITSTATUS(status) != untraceable;
            run.status = WEXITSTATUS(status);
            return run;
        }
        run.held = hold_at_first_read(child, fs::canonical(dir / file).string(), at_hold, status);
        if (!run.held) {
            if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return run;
        }
    }
    if (::waitpid(child, &status, 0) != child) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ks::test::read_file(out_path);
    run.err = ks::test::read_file(err_path);
    return run;
}

// The answer is the answer on the file as it was when the run opened it, its last line made
// whole: in both passes, what was appended later is left out.
//
// The run is held still just after its first read of the file, when it has taken the file's
// size, and the writer then ends the line that size cuts and appends more rows, as the server
// would. So the end of the cut line is always there when the run reads past the size, and the
// appended rows are always there for a run that would read them, in its first pass or in its
// second. Left to the scheduler instead, a busy machine let the run reach the size before the
// line was ended, and then a cut last line is all there is to read.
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

    bool appended = false;
    const auto append = [&] {
        const int fd = ::open((dir / "growing.csv").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return;
        // The end of the cut line, then rows as a server writes them, a few at a time.
        const std::string line_end = cut_row.substr(cut);
        bool written =
            ::write(fd, line_end.data(), line_end.size()) == static_cast<ssize_t>(line_end.size());
        for (size_t next = rows_at_open + 1; written && next < rows_at_open + 2'000; next += 20) {
            std::string chunk;
            for (size_t r = next; r < next + 20; ++r)
                chunk += row(r);
            written = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
        }
        ::close(fd);
        appended = written;
    };
    const ToolRun growing = run_tool(dir, "growing.csv", append);
    if (!growing.traceable) GTEST_SKIP() << "no ptrace here";
    ASSERT_TRUE(growing.held) << "the run never read the file; status " << growing.status;
    ASSERT_TRUE(appended) << "the writer could not append to the file";

    const ToolRun expected = run_tool(dir, "prefix.csv");
    EXPECT_EQ(expected.status, 0) << expected.err;
    EXPECT_TRUE(expected.out.find("[300001 rows x 8 columns]") != std::string::npos)
        << expected.out;
    EXPECT_EQ(growing.status, expected.status);
    EXPECT_EQ(growing.out, expected.out);
    EXPECT_EQ(growing.err, expected.err);
}

}  // namespace
