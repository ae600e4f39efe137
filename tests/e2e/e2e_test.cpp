// Runs the built kestrovane-stats on every case under tests/e2e/cases in a fresh working directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/case_file.hpp"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string shell_quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

void run_shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

/// Creates one input file, compressing its text with the named tool where asked.
void create_input(const ks::e2e::InputFile& file, const fs::path& work, const fs::path& scratch) {
    const fs::path target = work / file.path;
    if (file.directory) {
        fs::create_directories(target);
        return;
    }
    fs::create_directories(target.parent_path());
    if (file.compression.empty()) {
        write_file(target, file.content);
        return;
    }
    if (file.compression == "zip") {
        // The archive holds one member named like the archive without ".zip".
        const fs::path members = scratch / "zip";
        fs::create_directories(members);
        const fs::path member = members / target.stem();
        write_file(member, file.content);
        run_shell("cd " + shell_quoted(members) + " && zip -q -X " + shell_quoted(target) + " " +
                  shell_quoted(member.filename()));
        return;
    }
    const fs::path plain = scratch / "plain";
    write_file(plain, file.content);
    run_shell(file.compression + " -c " + shell_quoted(plain) + " > " + shell_quoted(target));
}

RunResult run_binary(const std::vector<std::string>& args, const fs::path& work,
                     const fs::path& scratch) {
    const fs::path out_path = scratch / "stdout";
    const fs::path err_path = scratch / "stderr";
    std::vector<char*> argv;
    std::string binary = KS_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> words = args;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(work.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    RunResult result;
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

class EndToEnd : public testing::TestWithParam<fs::path> {};

TEST_P(EndToEnd, MatchesItsCase) {
    const ks::e2e::Case test_case = ks::e2e::parse_case(read_file(GetParam()));
    std::string command_line = "kestrovane-stats";
    for (const std::string& arg : test_case.args)
        command_line += " '" + arg + "'";
    SCOPED_TRACE(command_line);

    std::string root_template = (fs::temp_directory_path() / "ks-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(root_template.data()), nullptr);
    const fs::path root = root_template;
    const fs::path work = root / "work";
    const fs::path scratch = root / "scratch";
    fs::create_directories(work);
    fs::create_directories(scratch);

    for (const ks::e2e::InputFile& file : test_case.files)
        create_input(file, work, scratch);
    const RunResult result = run_binary(test_case.args, work, scratch);
    fs::remove_all(root);

    EXPECT_EQ(result.status, test_case.status) << "stderr was:\n" << result.err;
    expect_stream("stdout", test_case.out, result.out);
    expect_stream("stderr", test_case.err, result.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(case_files()),
                         [](const testing::TestParamInfo<fs::path>& info) {
                             return test_name(info.param);
                         });

}  // namespace
