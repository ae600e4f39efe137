// Loading xz files whose blocks decode on liblzma's threads while the loader parses: the same
// table and warnings as the text gives, whatever the parsing threads and block size.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "io/compressed_fixtures.hpp"
#include "load/describe_table.hpp"
#include "load/load_table.hpp"
#include "print/text_form.hpp"
#include "test_files.hpp"

namespace ks {
namespace {

std::string describe(const Table& t) {
    return test::describe_columns(t);
}

// Rows with quoted fields, missing cells and a line with a field too many near the end; the
// last column turns to text late, so that the loader reads the file a second time.
std::string report_text(bool retyped) {
    std::string text = "year,client,d\n";
    for (int i = 0; i < 60000; ++i)
        text += std::to_string(2000 + i % 30) + ",\"c, " + std::to_string(i % 7) + "\"," +
                (i % 1000 == 999 ? "" : std::to_string(i % 13) + ".5") + "\n";
    text += "1,2,3,4\n";
    if (retyped) text += "2024,beta,x\n";
    return text;
}

// The table, or the failure, with the warnings.
std::string outcome(const std::function<Table(std::vector<std::string>&)>& load) {
    std::vector<std::string> warnings;
    try {
        std::string out = describe(load(warnings));
        for (const std::string& w : warnings)
            out += " [" + w + "]";
        return out;
    } catch (const DataFileError& e) {
        return std::string("failure: ") + e.what();
    }
}

struct XzLoadCase {
    const char* name;
    bool retyped;
    std::function<std::string(std::string_view)> compress;
};

const std::vector<XzLoadCase> cases = {
    {"blocks", false, [](std::string_view t) { return test::xz_blocks_of(t, 64 << 10); }},
    {"blocks_retyped", true, [](std::string_view t) { return test::xz_blocks_of(t, 64 << 10); }},
    {"one_block", false, [](std::string_view t) { return test::xz_of(t); }},
    {"streams_of_blocks", true,
     [](std::string_view t) {
         return test::xz_blocks_of(t.substr(0, t.size() / 3), 50000) +
                test::xz_blocks_of(t.substr(t.size() / 3), 70000);
     }},
};

void PrintTo(const XzLoadCase& c, std::ostream* out) {
    *out << c.name;
}

class LoadXz : public ::testing::TestWithParam<XzLoadCase> {};

TEST_P(LoadXz, GivesTheTableOfTheTextWithEveryThreadCountAndBlockSize) {
    const test::ScratchDir scratch("ks-load-xz");
    const std::string path = (scratch.path() / "report.csv.xz").string();
    const std::string text = report_text(GetParam().retyped);
    test::write_file(path, GetParam().compress(text));
    const std::string expected = outcome([&](std::vector<std::string>& warnings) {
        return parse_table(text, warnings, 1 << 20, path);
    });
    for (const unsigned threads : {0u, 1u, 3u}) {
        for (const size_t block : {size_t{0}, size_t{4096}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, block " + std::to_string(block));
            LoadOptions options;
            options.threads = threads;
            options.block_size = block;
            EXPECT_EQ(outcome([&](std::vector<std::string>& warnings) {
                          return load_table(path, warnings, options);
                      }),
                      expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Xz, LoadXz, ::testing::ValuesIn(cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace ks
