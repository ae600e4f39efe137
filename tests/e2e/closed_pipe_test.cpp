// Runs the built kestrovane-stats into a reader that stops after one line (`| head -1`).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell_command.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the binary once per parameter string with its output piped into `head -1`, and checks its
// exit status and error stream. SetUp writes a fresh input file before each of these tests, and
// the stream is closed when it returns, so the rows are complete before the run.
class ClosedPipe : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        // 60 000 distinct clients and ips: every listing is far larger than a pipe's buffer.
        std::ofstream out(dir_ / "r.csv");
        out << "year,month,day,hour,client,ip,blocks,audio_duration\n";
        // The ip is built from r in base 256, which keeps it distinct: row 300 gives client300 and
        // 10.0.1.44.
        for (int r = 0; r < 60000; ++r)
            out << 2000 + r % 30 << ",7,13,10,client" << r << ",10." << r / 65536 << "."
                << r / 256 % 256 << "." << r % 256 << ",1," << r % 100 << ".5\n";
    }
    // Must stay declared before dir_, which is initialised from it.
    const ks::test::ScratchDir scratch_{"ks-pipe"};
    const fs::path& dir_ = scratch_.path();
};

TEST_P(ClosedPipe, EndsQuietlyWithStatusZero) {
    const fs::path err = dir_ / "stderr";
    const fs::path script = dir_ / "run.sh";
    // PIPESTATUS is a bash array; its element 0 is the binary's status, while $? would give that
    // of head.
    ks::test::write_file(script, "cd '" + dir_.string() + "' && '" KS_BINARY "' " + GetParam() +
                                     " -f r.csv 2>'" + err.string() +
                                     "' | head -1 >/dev/null; echo ${PIPESTATUS[0]}\n");
    const std::optional<std::string> status =
        ks::test::shell_output("bash '" + script.string() + "'");
    ASSERT_TRUE(status.has_value()) << script;
    EXPECT_EQ(*status, "0\n") << "exit status of kestrovane-stats";
    EXPECT_EQ(ks::test::read_file(err), "") << "stderr";
}

INSTANTIATE_TEST_SUITE_P(Listings, ClosedPipe,
                         testing::Values("infos -g client", "connection -g ip",
                                         "stream -a sum -s client"));

}  // namespace
