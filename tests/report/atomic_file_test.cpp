// Tests of the atomic replacement of the report file.
#include "report/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "error.hpp"
#include "test_files.hpp"

namespace ks::report {
namespace {

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReportAtomicFile, ReplacesTheTargetWholeAndLeavesNothingBeside) {
    const test::ScratchDir dir("ks-report");
    const std::filesystem::path target = dir.path() / "report.html";
    test::write_file(target, "old report");
    write_file_atomically(target.string(), "new report");
    EXPECT_EQ(test::read_file(target), "new report");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.html"});

    // A new file, named without a folder, is made in the working folder.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    write_file_atomically("fresh.html", std::string(1 << 20, 'x'));
    std::filesystem::current_path(before);
    EXPECT_EQ(test::read_file(dir.path() / "fresh.html").size(), size_t{1} << 20);
}

TEST(ReportAtomicFile, NewFileIsReadableByOthersAsTheUmaskAllows) {
    const test::ScratchDir dir("ks-report");
    const mode_t old_mask = ::umask(022);
    write_file_atomically((dir.path() / "r.html").string(), "x");
    ::umask(027);
    write_file_atomically((dir.path() / "s.html").string(), "x");
    ::umask(old_mask);
    struct stat r {
    }, s{};
    ASSERT_EQ(::stat((dir.path() / "r.html").c_str(), &r), 0);
    ASSERT_EQ(::stat((dir.path() / "s.html").c_str(), &s), 0);
    EXPECT_EQ(r.st_mode & 0777, 0644u);
    EXPECT_EQ(s.st_mode & 0777, 0640u);
}

TEST(ReportAtomicFile, FailureNamesThePathAndLeavesTheOldFileAsItWas) {
    const test::ScratchDir dir("ks-report");
    const std::filesystem::path missing = dir.path() / "no" / "report.html";
    try {
        write_file_atomically(missing.string(), "x");
        FAIL() << "no failure";
    } catch (const OutputError& e) {
        EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
    }
    // A folder where the report should be: the rename fails, the temporary file goes.
    std::filesystem::create_directory(dir.path() / "taken");
    test::write_file(dir.path() / "taken" / "inside", "kept");
    EXPECT_THROW(write_file_atomically((dir.path() / "taken").string(), "x"), OutputError);
    EXPECT_EQ(test::read_file(dir.path() / "taken" / "inside"), "kept");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});
}

TEST(ReportAtomicFile, PipeIsWrittenAndStaysAPipe) {
    // A device such as /dev/null is written the same way; a pipe shows it without risking the
    // machine's own device when the test fails.
    const test::ScratchDir dir("ks-report");
    const std::filesystem::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is open before the write, which then neither waits nor fills the pipe;
    // should the pipe be replaced instead, the read finds nothing rather than waiting forever.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    write_file_atomically(fifo.string(), "through the pipe");
    char got[64] = {};
    const ssize_t n = ::read(reader, got, sizeof got);
    ::close(reader);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "through the pipe");
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(ReportAtomicFile, LinkIsFollowedAndKept) {
    const test::ScratchDir dir("ks-report");
    std::filesystem::create_directory(dir.path() / "real");
    test::write_file(dir.path() / "real" / "report.html", "old report");
    std::filesystem::create_symlink("real/report.html", dir.path() / "latest.html");
    write_file_atomically((dir.path() / "latest.html").string(), "new report");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "latest.html"));
    EXPECT_EQ(test::read_file(dir.path() / "real" / "report.html"), "new report");
    EXPECT_EQ(names_in(dir.path() / "real"), std::vector<std::string>{"report.html"});
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"latest.html", "real"}));
}

}  // namespace
}  // namespace ks::report
