// Runs the built kestrovane-stats on every case under tests/e2e/cases in a fresh working directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/case_file.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;
    bool timed_out = false;
    uint64_t peak_rss_mb = 0;
};

using ks::test::read_file;
using ks::test::write_file;

std::string shell_quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

void run_shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

const char* const connection_header = "year,month,day,hour,client,ip,blocks,audio_duration\n";

/// Writes a file too large to keep as a case body, by the generator's name.
void generate(const fs::path& path, const std::string& kind, uint64_t count) {
    std::ofstream out(path, std::ios::binary);
    if (kind == "rows") {
        // Row r: year 2020 + r % 3, client c(r % 7), blocks r % 4, duration r % 100 + 0.5.
        out << connection_header;
        std::string line;
        for (uint64_t r = 0; r < count; ++r) {
            line = std::to_string(2020 + r % 3) + "," + std::to_string(1 + r % 12) + "," +
                   std::to_string(1 + r % 28) + "," + std::to_string(r % 24) + ",c" +
                   std::to_string(r % 7) + ",10.0.0." + std::to_string(r % 5) + "," +
                   std::to_string(r % 4) + "," + std::to_string(r % 100) + ".5\n";
            out << line;
        }
    } else if (kind == "long_line") {
        // One connection whose client name is `count` bytes long.
        out << connection_header << "2021,7,13,10,";
        const std::string chunk(1 << 16, 'x');
        for (uint64_t left = count; left > 0;) {
            const uint64_t n = std::min<uint64_t>(left, chunk.size());
            out.write(chunk.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
        out << ",10.0.0.1,3,30\n";
    } else if (kind == "endless_line") {
        // One connection, then `count` zero bytes and no line feed: sparse, so no disk is used.
        out << connection_header << "2021,7,13,10,c,10.0.0.1,3,30\n";
        out.close();
        fs::resize_file(path, fs::file_size(path) + count);
        return;
    } else if (kind == "open_quote") {
        // One connection, then a quote that is never closed, then `count` bytes of short lines,
        // all inside the quoted field.
        out << connection_header << "2021,7,13,10,c,10.0.0.1,3,30\n2021,7,13,10,\"c";
        const std::string lines(uint64_t{1} << 20, '\n');
        for (uint64_t written = 0; written < count; written += lines.size())
            out.write(lines.data(), static_cast<std::streamsize>(
                                        std::min<uint64_t>(lines.size(), count - written)));
    } else if (kind == "wide" || kind == "wide_retyped") {
        // `count` columns; one row of texts, or (retyped) a row of numbers and then one of texts,
        // which sends every column back from number to text.
        for (uint64_t c = 0; c < count; ++c)
            out << (c ? "," : "") << "c" << c;
        out << "\n";
        if (kind == "wide_retyped") {
            for (uint64_t c = 0; c < count; ++c)
                out << (c ? "," : "") << c;
            out << "\n";
        }
        for (uint64_t c = 0; c < count; ++c)
            out << (c ? "," : "") << "t" << c;
        out << "\n";
    } else {
        throw std::runtime_error("unknown generator: " + kind);
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

/// Creates one input file, compressing its text with the named tool where asked.
void create_input(const ks::e2e::InputFile& file, const fs::path& work, const fs::path& scratch) {
    const fs::path target = work / file.path;
    if (file.directory) {
        fs::create_directories(target);
        return;
    }
    fs::create_directories(target.parent_path());
    if (file.fifo) {
        if (mkfifo(target.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
        return;
    }
    if (!file.link_target.empty()) {
        fs::create_symlink(file.link_target, target);
        return;
    }
    const fs::path plain = scratch / "plain";
    if (!file.generator.empty()) {
        if (file.compression.empty()) {
            generate(target, file.generator, file.generator_count);
            return;
        }
        generate(plain, file.generator, file.generator_count);
    } else {
        if (file.compression.empty()) {
            write_file(target, file.content);
            return;
        }
        write_file(plain, file.content);
    }
    if (file.compression == "zip") {
        // One member named like the archive without ".zip", or as `member=` says; zip adds it to
        // an archive made by an earlier section.
        const fs::path members = scratch / "zip";
        fs::create_directories(members);
        const fs::path member =
            members / (file.zip_member.empty() ? target.stem() : fs::path(file.zip_member));
        fs::rename(plain, member);
        run_shell("cd " + shell_quoted(members) + " && zip -q -X " + shell_quoted(target) + " " +
                  shell_quoted(member.filename()));
    } else {
        run_shell(file.compression + " -c " + shell_quoted(plain) + " > " + shell_quoted(target));
    }
    if (file.truncated) fs::resize_file(target, fs::file_size(target) / 2);
}

/// Writes `bytes` into a pipe's writing end from a thread, then closes it; a run that stops
/// reading early makes the writing fail rather than end the tests (SIGPIPE is held back).
std::thread feed_pipe(int fd, std::string bytes) {
    return std::thread([fd, b = std::move(bytes)] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        for (size_t at = 0; at < b.size();) {
            const ssize_t put = write(fd, b.data() + at, b.size() - at);
            if (put <= 0) break;
            at += static_cast<size_t>(put);
        }
        close(fd);
    });
}

RunResult run_binary(const std::vector<std::string>& args, const fs::path& work,
                     const fs::path& scratch, const ks::e2e::Limits& limits,
                     const std::string& stdin_from) {
    const fs::path out_path = scratch / "stdout";
    const fs::path err_path = scratch / "stderr";
    std::vector<char*> argv;
    std::string binary = KS_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> words = args;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int feed[2] = {-1, -1};
    if (!stdin_from.empty() && pipe2(feed, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int in = stdin_from.empty() ? open("/dev/null", O_RDONLY) : feed[0];
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(work.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::thread feeder;
    if (!stdin_from.empty()) {
        close(feed[0]);
        feeder = feed_pipe(feed[1], read_file(work / stdin_from));
    }
    // Polled so that a run that hangs is killed rather than stopping the whole suite.
    RunResult result;
    int wait_status = 0;
    struct rusage usage {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.seconds);
    for (;;) {
        const pid_t done = wait4(child, &wait_status, WNOHANG, &usage);
        if (done == child) break;
        if (done < 0) throw std::runtime_error("wait4 failed");
        if (std::chrono::steady_clock::now() > deadline && !result.timed_out) {
            kill(child, SIGKILL);
            result.timed_out = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (feeder.joinable()) feeder.join();
    result.peak_rss_mb = static_cast<uint64_t>(usage.ru_maxrss) / 1024;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

std::vector<fs::path> case_files() {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(KS_TEST_DATA_DIR) / "e2e" / "cases";
    if (!fs::is_directory(dir)) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".case") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string test_name(const fs::path& path) {
    std::string name = path.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

void expect_stream(const char* stream, const std::optional<ks::e2e::Expected>& expected,
                   const std::string& actual) {
    if (!expected) return;
    if (expected->contains)
        EXPECT_TRUE(ks::e2e::contains_lines(actual, expected->text))
            << stream << " lacks, in this order, the lines of:\n"
            << expected->text << "--- " << stream << " was:\n"
            << actual;
    else
        EXPECT_EQ(actual, expected->text) << "on " << stream;
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer keeps several shadow bytes for every byte the tool touches, so resident memory
// no longer tells the tool's own use; the plain and address-sanitized builds check it.
constexpr bool thread_sanitized = true;
#else
constexpr bool thread_sanitized = false;
#endif

class EndToEnd : public testing::TestWithParam<fs::path> {};

TEST_P(EndToEnd, MatchesItsCase) {
    const ks::e2e::Case test_case = ks::e2e::parse_case(read_file(GetParam()));
    std::string command_line = "kestrovane-stats";
    for (const std::string& arg : test_case.args)
        command_line += " '" + arg + "'";
    SCOPED_TRACE(command_line);

    const ks::test::ScratchDir root_dir("ks-e2e");
    const fs::path& root = root_dir.path();
    const fs::path work = root / "work";
    const fs::path scratch = root / "scratch";
    fs::create_directories(work);
    fs::create_directories(scratch);

    for (const ks::e2e::InputFile& file : test_case.files)
        create_input(file, work, scratch);
    const RunResult result =
        run_binary(test_case.args, work, scratch, test_case.limits, test_case.stdin_from);

    EXPECT_FALSE(result.timed_out) << "killed after " << test_case.limits.seconds << " s";
    if (test_case.limits.rss_mb > 0 && !thread_sanitized) {
        EXPECT_LE(result.peak_rss_mb, test_case.limits.rss_mb) << "peak resident memory in MiB";
    }
    EXPECT_EQ(result.status, test_case.status) << "stderr was:\n" << result.err;
    expect_stream("stdout", test_case.out, result.out);
    expect_stream("stderr", test_case.err, result.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(case_files()),
                         [](const testing::TestParamInfo<fs::path>& case_info) {
                             return test_name(case_info.param);
                         });

}  // namespace
