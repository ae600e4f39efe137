// Tests of the atomic replacement of the report file.
#include "report/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace ks::report
