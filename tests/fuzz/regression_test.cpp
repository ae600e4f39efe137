// Replays the fuzz seeds and the saved failing inputs through the fuzz targets in the unit tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets.hpp"

namespace {

namespace fs = std::filesystem;

using Target = void (*)(const uint8_t*, size_t);

// `target` is the name of the folder the file sits in, and it alone decides which fuzz target
// replays the file.
struct FuzzInput {
    std::string target;
    fs::path path;
};

// Maps a folder name to its target. An unknown name gives nullptr, which fails the test for that
// file, so a new target's folder needs a line here too.
Target target_named(const std::string& name) {
    if (name == "csv") return ks::fuzz::csv_target;
    if (name == "ini") return ks::fuzz::ini_target;
    if (name == "command_line") return ks::fuzz::command_line_target;
    if (name == "data_reader") return ks::fuzz::data_reader_target;
    if (name == "deflate_span") return ks::fuzz::deflate_span_target;
    return nullptr;
}

std::vector<FuzzInput> saved_inputs() {
    std::vector<FuzzInput> inputs;
    const fs::path root = fs::path(KS_TEST_DATA_DIR) / "fuzz";
    for (const char* kind : {"corpus", "regressions"}) {
        // Iterating a folder that does not exist would throw, so a missing kind just adds no
        // inputs.
        if (!fs::is_directory(root / kind)) continue;
        for (const fs::directory_entry& dir : fs::directory_iterator(root / kind)) {
            if (!dir.is_directory()) continue;
            // Takes only files directly inside a target's folder, such as corpus/csv/a.bin; deeper
            // folders are not entered.
            for (const fs::directory_entry& file : fs::directory_iterator(dir.path()))
                if (file.is_regular_file() && file.path().filename().string()[0] != '.')
                    inputs.push_back({dir.path().filename().string(), file.path()});
        }
    }
    // Directory iteration has no specified order; sorting by path keeps the order of the tests
    // stable.
    std::sort(inputs.begin(), inputs.end(),
              [](const FuzzInput& a, const FuzzInput& b) { return a.path < b.path; });
    return inputs;
}

class FuzzReplay : public testing::TestWithParam<FuzzInput> {};

TEST_P(FuzzReplay, KeepsItsProperties) {
    const FuzzInput& input = GetParam();
    const Target target = target_named(input.target);
    ASSERT_NE(target, nullptr) << "no fuzz target named " << input.target;
    std::ifstream in(input.path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Caught here so that the failure names the input file; a target that returns normally has
    // passed.
    try {
        target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const ks::fuzz::PropertyFailure& failure) {
        FAIL() << input.path << ": " << failure.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Saved, FuzzReplay, testing::ValuesIn(saved_inputs()),
    [](const testing::TestParamInfo<FuzzInput>& case_info) {
        // For example, corpus/csv/two-rows.bin becomes corpus_csv_two_rows. GoogleTest needs
        // unique names, so files in one folder must differ in more than extension or punctuation.
        std::string name = case_info.param.path.parent_path().parent_path().filename().string() +
                           "_" + case_info.param.target + "_" +
                           case_info.param.path.stem().string();
        // GoogleTest accepts only letters, digits and underscores in these names.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
