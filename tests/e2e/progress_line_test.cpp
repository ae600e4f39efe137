// The built binary's loading progress line: drawn then erased on a terminal, silent elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/syscall_stepping.hpp"
#include "shell_command.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using ks::test::fd_target;
using ks::test::is_open_call;
using ks::test::step_to_exit_of;

// Each run is held still under ptrace just after it opens the data file, for longer than the one
// second the line waits before it is first drawn: the line is then due as soon as loading goes
// on, however fast or busy the machine.
constexpr auto hold = std::chrono::milliseconds(1500);
// A run still going after this long has hung.
constexpr auto give_up = std::chrono::seconds(60);
// Exit status of a child that may not be traced here.
constexpr int untraceable = 125;

/// How a held run is set up beyond its arguments.
struct RunSetup {
    std::optional<std::filesystem::path>
        error_file{};                           // the error stream there, not on the terminal
    std::optional<std::string> term = "xterm";  // TERM, or nullopt to leave it unset
    int interrupt_with = 0;         // a signal sent just after the first progress line is written
    bool ignore_interrupt = false;  // the run starts with that signal ignored, as under nohup
};

/// What a held run of the binary left behind.
struct HeldRun {
    bool traceable = true;
    bool held = false;  // it opened the data file and was held there
    bool timed_out = false;
    int status = -1;       // the exit status, or 128 + the signal that ended it
    int end_signal = 0;    // the signal that ended it, 0 when it exited
    std::string terminal;  // everything the terminal received
};

/// A pseudo-terminal in raw mode, so that what the program writes arrives byte for byte.
class Terminal {
  public:
    Terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* name = ::ptsname(master_);
        if (name == nullptr) return;
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        if (slave_ < 0 || ::tcgetattr(slave_, &mode) != 0) return;
        ::cfmakeraw(&mode);
        ::tcsetattr(slave_, TCSANOW, &mode);
    }
    ~Terminal() {
        close_slave();
        if (master_ >= 0) ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool open() const { return master_ >= 0 && slave_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    /// Once the child holds the slave side, the parent lets go of it, so that reading the master
    /// ends when the child is gone.
    void close_slave() {
        if (slave_ >= 0) ::close(slave_);
        slave_ = -1;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
};

/// Steps the traced child until it has opened `data`, holds it there for `hold`, then lets it
/// run untraced; with `interrupt_with`, only once it has written to its error stream, and with
/// that signal sent. False when it ended without opening the file.
bool hold_at_open(pid_t child, const std::string& data, int interrupt_with, int& status) {
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    const bool opened = step_to_exit_of(child, status, [&](uint64_t number, uint64_t, int64_t fd) {
        return is_open_call(number) && fd_target(child, fd) == data;
    });
    if (!opened) return false;
    std::this_thread::sleep_for(hold);
    if (interrupt_with != 0) {
        // The line is due at once after the hold: its first write is the progress line.
        const bool wrote =
            step_to_exit_of(child, status, [](uint64_t number, uint64_t fd, int64_t) {
                return number == SYS_write && fd == STDERR_FILENO;
            });
        if (!wrote) return false;
        ::kill(child, interrupt_with);
    }
    ::ptrace(PTRACE_DETACH, child, nullptr, 0);
    return true;
}

/// The environment of this process with TERM set to `term`, or without TERM.
std::vector<std::string> environment_with_term(const std::optional<std::string>& term) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with("TERM=")) out.emplace_back(*e);
    if (term) out.push_back("TERM=" + *term);
    return out;
}

/// Runs the binary with `args`, standard output on a terminal and the error stream on it too or
/// where `setup` says, held at the opening of `data`; returns what the terminal received.
HeldRun run_held(const std::vector<std::string>& args, const fs::path& data,
                 const RunSetup& setup) {
    HeldRun run;
    Terminal terminal;
    if (!terminal.open()) {
        run.traceable = false;
        return run;
    }
    std::string binary = KS_BINARY;
    std::vector<std::string> words = args;
    std::vector<char*> argv{binary.data()};
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = environment_with_term(setup.term);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::optional<fs::path>& error_file = setup.error_file;

    const pid_t child = ::fork();
    if (child < 0) return run;
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int err = error_file ? ::open(error_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                   : terminal.slave();
        if (in < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(terminal.slave(), 1);
        ::dup2(err, 2);
        if (setup.ignore_interrupt) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(setup.interrupt_with, &ignore, nullptr);
        }
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(untraceable);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    terminal.close_slave();

    // The first stop comes with the new program, before it runs a single instruction.
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return run;
    if (WIFEXITED(status)) {
        run.traceable = WEXITSTATUS(status) != untraceable;
        run.status = WEXITSTATUS(status);
        return run;
    }
    run.held = hold_at_open(child, fs::canonical(data).string(), setup.interrupt_with, status);
    if (!run.held) {
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + give_up;
    for (;;) {
        pollfd ready{terminal.master(), POLLIN, 0};
        if (::poll(&ready, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(terminal.master(), buffer, sizeof buffer);
            if (n > 0) {
                run.terminal.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;  // EIO: the child and everything holding the terminal are gone
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            run.timed_out = true;
            break;
        }
    }
    ::waitpid(child, &status, 0);
    run.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

/// Control characters as escapes, for failure messages.
std::string visible(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\x1b') {
            out += "\\e";
        } else {
            out += c;
        }
    }
    return out;
}

class ProgressLine : public testing::Test {
  protected:
    void SetUp() override {
        std::string text = "year,month,day,hour,client,ip,blocks,audio_duration\n";
        for (int i = 0; i < 5000; ++i) {
            text += "2021,7," + std::to_string(1 + i % 28) + ",10,client_" + std::to_string(i % 9) +
                    ",10.0.0." + std::to_string(i % 200) + ",12," + std::to_string(i % 90) + ".5\n";
        }
        ks::test::write_file(data_, text);
        const std::optional<std::string> plain =
            ks::test::shell_output(std::string(KS_BINARY) + " connection -g total -f '" +
                                   data_.string() + "' 2>/dev/null");
        ASSERT_TRUE(plain.has_value());
        plain_output_ = *plain;
    }

    std::vector<std::string> args() const {
        return {"connection", "-g", "total", "-f", data_.string()};
    }

    const ks::test::ScratchDir scratch_{"ks-progress"};
    const fs::path data_ = scratch_.path() / "data.csv";
    std::string plain_output_;  // standard output of the same run, not on a terminal
};

TEST_F(ProgressLine, IsDrawnThenErasedBeforeTheTableOnATerminal) {
    const HeldRun run = run_held(args(), data_, RunSetup{});
    if (!run.traceable) GTEST_SKIP() << "no pseudo-terminal or no ptrace here";
    ASSERT_TRUE(run.held) << "the data file was never opened; status " << run.status;
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0);

    // Drawings of the line, each from the start of the line and clearing what follows, then one
    // erase; standard output goes around them.
    const std::string& seen = run.terminal;
    const std::string drawing = "\rloading " + data_.string() + ": ";
    const std::string erase = "\r\x1b[K";
    const size_t first = seen.find(drawing);
    ASSERT_NE(first, std::string::npos) << visible(seen);
    const size_t erased = seen.find(erase, first);
    ASSERT_NE(erased, std::string::npos) << visible(seen);
    const std::string drawings = seen.substr(first, erased - first);
    const std::string after = seen.substr(erased + erase.size());

    for (size_t at = 0; at < drawings.size();) {
        const size_t next = std::min(drawings.find('\r', at + 1), drawings.size());
        const std::string one = drawings.substr(at, next - at);
        EXPECT_TRUE(one.starts_with(drawing)) << visible(one);
        EXPECT_TRUE(one.ends_with(" MiB/s\x1b[K")) << visible(one);
        EXPECT_NE(one.find(" MiB of "), std::string::npos) << visible(one);
        at = next;
    }
    EXPECT_EQ(seen.substr(0, first) + after, plain_output_) << visible(seen);
    EXPECT_NE(after.find("[5000 rows x 8 columns]"), std::string::npos)
        << "the table echo must follow the erased line:\n"
        << visible(seen);
    EXPECT_EQ(after.find("loading "), std::string::npos) << visible(after);
}

TEST_F(ProgressLine, IsNeverWrittenWhenTheErrorStreamIsNoTerminal) {
    const fs::path errors = scratch_.path() / "stderr";
    const HeldRun run = run_held(args(), data_, RunSetup{.error_file = errors});
    if (!run.traceable) GTEST_SKIP() << "no pseudo-terminal or no ptrace here";
    ASSERT_TRUE(run.held) << "the data file was never opened; status " << run.status;
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ks::test::read_file(errors), "");
    EXPECT_EQ(run.terminal, plain_output_) << visible(run.terminal);
}

TEST_F(ProgressLine, NamesTheFileEscaped) {
    // A file name is outside text: its ESC and its raw 0x9b (the 8-bit CSI) must not reach the
    // terminal.
    const fs::path hostile = scratch_.path() / "d\x1b[31m\x9b.csv";
    fs::copy_file(data_, hostile);
    const HeldRun run =
        run_held({"connection", "-g", "total", "-f", hostile.string()}, hostile, RunSetup{});
    if (!run.traceable) GTEST_SKIP() << "no pseudo-terminal or no ptrace here";
    ASSERT_TRUE(run.held) << "the data file was never opened; status " << run.status;
    ASSERT_FALSE(run.timed_out);
    const std::string shown = "\rloading " + scratch_.path().string() + "/d\\x1b[31m\\x9b.csv: ";
    EXPECT_NE(run.terminal.find(shown), std::string::npos) << visible(run.terminal);
    EXPECT_EQ(run.terminal.find("\x1b[31m"), std::string::npos) << visible(run.terminal);
    EXPECT_EQ(run.terminal.find('\x9b'), std::string::npos) << visible(run.terminal);
}

TEST_F(ProgressLine, IsNeverWrittenOnATerminalThatCannotEraseIt) {
    // A dumb terminal has no erase sequence; without TERM nothing is known of the terminal.
    for (const std::optional<std::string>& term :
         {std::optional<std::string>("dumb"), std::optional<std::string>(""),
          std::optional<std::string>()}) {
        const std::string shown = term ? "TERM=" + *term : "no TERM";
        const HeldRun run = run_held(args(), data_, RunSetup{.term = term});
        if (!run.traceable) GTEST_SKIP() << "no pseudo-terminal or no ptrace here";
        ASSERT_TRUE(run.held) << shown << ": the data file was never opened";
        ASSERT_FALSE(run.timed_out) << shown;
        EXPECT_EQ(run.status, 0) << shown;
        EXPECT_EQ(run.terminal.find('\x1b'), std::string::npos) << shown << visible(run.terminal);
        EXPECT_EQ(run.terminal, plain_output_) << shown << visible(run.terminal);
    }
}

TEST_F(ProgressLine, IsErasedWhenTheRunIsInterruptedAndTheSignalEndsIt) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        const HeldRun run = run_held(args(), data_, RunSetup{.interrupt_with = signal_number});
        if (!run.traceable) GTEST_SKIP() << "no pseudo-terminal or no ptrace here";
        ASSERT_TRUE(run.held) << signal_number << ": no progress line was written";
        ASSERT_FALSE(run.timed_out) << signal_number;
        // Ended by the signal itself, as a shell or a supervisor expects, not by an exit.
        EXPECT_EQ(run.end_signal, signal_number) << "status " << run.status;
        const std::string& seen = run.terminal;
        const std::string drawing = "\rloading " + data_.string() + ": ";
        const size_t first = seen.find(drawing);
        ASSERT_NE(first, std::string::npos) << signal_number << visible(seen);
        // The erase is the last thing the terminal got: the prompt comes back on a clean line.
        EXPECT_TRUE(seen.ends_with(" MiB/s\x1b[K\r\x1b[K")) << signal_number << visible(seen);
    }
}

TEST_F(ProgressLine, LeavesAnIgnoredInterruptIgnored) {
    // Under nohup, or in a background job, SIGINT is ignored: the line must not make it fatal.
    const HeldRun run =
        run_held(args(), data_, RunSetup{.interrupt_with = SIGINT, .ignore_interrupt = true});
    if (!run.traceable) GTEST_SKIP() << "no pseudo-terminal or no ptrace here";
    ASSERT_TRUE(run.held) << "no progress line was written";
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.end_signal, 0);
    EXPECT_EQ(run.status, 0);
    const std::string erase = "\r\x1b[K";
    const size_t erased = run.terminal.find(erase);
    ASSERT_NE(erased, std::string::npos) << visible(run.terminal);
    EXPECT_NE(run.terminal.find("[5000 rows x 8 columns]", erased), std::string::npos)
        << visible(run.terminal);
}

}  // namespace
