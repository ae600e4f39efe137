// Loading from standard input and FIFOs, with the format told by the data's first bytes: the same
// table as the text gives, also when a column mixing numbers and texts needs a second pass.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "io/compressed_fixtures.hpp"
#include "io/stream_feed.hpp"
#include "load/describe_table.hpp"
#include "load/load_table.hpp"
#include "print/text_form.hpp"
#include "table/require_column.hpp"
#include "test_files.hpp"

namespace ks {
namespace {

std::string describe(const Table& t) {
    return test::describe_columns(t);
}

std::string rows(size_t n, const std::string& row) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += row;
    return out;
}

// Numbers in `blocks` for many blocks, then a text: the loader learns late that the column holds
// texts, and reads the input a second time.
const std::string retyped =
    "year,client,blocks\n" + rows(30000, "2024,acme,12\n") + "2024,beta,x\n";
// A line with a field too many, dropped with a warning.
const std::string plain = "year,client,blocks\n2024,acme,12\n2024,beta,0,9\n2023,\"c, d\",3\n";

LoadOptions by_content(unsigned threads) {
    LoadOptions options;
    options.detect_format = true;
    options.allow_stdin = true;
    options.threads = threads;
    options.block_size = 4096;
    return options;
}

// The table, or the failure, that `load` gives, with the warnings.
std::string outcome(const std::function<Table(std::vector<std::string>&)>& load) {
    std::vector<std::string> warnings;
    try {
        const Table t = load(warnings);
        std::string out = t.source + ": " + describe(t);
        for (const std::string& w : warnings)
            out += " [" + w + "]";
        return out;
    } catch (const DataFileError& e) {
        return std::string("failure: ") + e.what();
    }
}

std::string expected_of(const std::string& text, const std::string& source) {
    return outcome([&](std::vector<std::string>& warnings) {
        return parse_table(text, warnings, 1 << 20, source);
    });
}

class TmpdirScope {
  public:
    explicit TmpdirScope(const char* value) {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        if (value != nullptr) ::setenv("TMPDIR", value, 1);
    }
    ~TmpdirScope() {
        if (saved_) {
            ::setenv("TMPDIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TmpdirScope(const TmpdirScope&) = delete;
    TmpdirScope& operator=(const TmpdirScope&) = delete;

  private:
    std::optional<std::string> saved_;
};

struct StreamCase {
    const char* name;
    const std::string* text;
    std::function<std::string(std::string_view)> compress;
    const char* tmpdir;      // nullptr keeps the test's own
    bool second_pass_fails;  // with nowhere to keep the copy
};

const std::string second_pass_failure =
    ": cannot read the stream a second time: no copy could be kept in /nonexistent-ks-folder (No "
    "such file or directory); set TMPDIR to a writable folder";

const std::vector<StreamCase> stream_cases = {
    {"plain", &plain, nullptr, nullptr, false},
    {"gzip", &plain, [](std::string_view t) { return test::gzip_of(t); }, nullptr, false},
    {"retyped_plain", &retyped, nullptr, nullptr, false},
    {"retyped_zstd_frames", &retyped,
     [](std::string_view t) {
         return test::zstd_of(t.substr(0, 1000)) + test::zstd_of(t.substr(1000));
     },
     nullptr, false},
    {"retyped_xz", &retyped, [](std::string_view t) { return test::xz_of(t); }, nullptr, false},
    // One pass needs no copy; two cannot do without it.
    {"one_pass_without_a_copy", &plain, nullptr, "/nonexistent-ks-folder", false},
    {"retyped_without_a_copy", &retyped, [](std::string_view t) { return test::gzip_of(t); },
     "/nonexistent-ks-folder", true},
};

class FromStream : public ::testing::TestWithParam<StreamCase> {
  protected:
    std::string bytes() const {
        const StreamCase& c = GetParam();
        return c.compress ? c.compress(*c.text) : *c.text;
    }
    std::string expected(const std::string& source) const {
        if (GetParam().second_pass_fails) return "failure: " + source + second_pass_failure;
        return expected_of(*GetParam().text, source);
    }
};

void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(FromStream, StandardInputLoadsAsTheText) {
    const TmpdirScope tmpdir(GetParam().tmpdir);
    for (const unsigned threads : {0u, 1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const test::StdinFromPipe feed(bytes());
        EXPECT_EQ(outcome([&](std::vector<std::string>& warnings) {
                      return load_table("-", warnings, by_content(threads));
                  }),
                  expected("<stdin>"));
    }
}

TEST_P(FromStream, FifoLoadsAsTheText) {
    const test::ScratchDir scratch("ks-load-fifo");
    const TmpdirScope tmpdir(GetParam().tmpdir);
    const std::string path = (scratch.path() / "report.csv.1").string();
    const test::FifoFeed feed(path, bytes());
    EXPECT_EQ(outcome([&](std::vector<std::string>& warnings) {
                  return load_table(path, warnings, by_content(2));
              }),
              expected(path));
}

INSTANTIATE_TEST_SUITE_P(Inputs, FromStream, ::testing::ValuesIn(stream_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(FromStreamEdges, MissingColumnNamesStandardInputAndTheColumnsItHas) {
    const test::StdinFromPipe feed(test::bzip2_of(plain));
    std::vector<std::string> warnings;
    const Table t = load_table("-", warnings, by_content(1));
    try {
        require_column(t, "audio_duration");
        FAIL() << "no MissingColumnError";
    } catch (const MissingColumnError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "<stdin>: the data file has no column \"audio_duration\" (its columns: year, "
                  "client, blocks); point --file at a connections report");
    }
}

// The older commands' load: "-" is a file of that name.
TEST(FromStreamEdges, DashIsAFileNameWithoutTheOption) {
    EXPECT_EQ(outcome([](std::vector<std::string>& warnings) {
                  return load_table("-", warnings, LoadOptions{});
              }),
              "failure: -: cannot open: No such file or directory");
}

}  // namespace
}  // namespace ks
