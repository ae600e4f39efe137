// Runs the built kestrovane-stats with standard output on a full device (/dev/full).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "shell_command.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;

class FullOutput : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
        ks::test::write_file(dir_ / "r.csv",
                             "year,month,day,hour,client,ip,blocks,audio_duration\n"
                             "2021,7,13,10,c1,10.0.0.1,3,12.5\n");
    }
    const ks::test::ScratchDir scratch_{"ks-full"};
    const fs::path& dir_ = scratch_.path();
};

// Output lost to a full disk is a failure: status 1 and a message, never a quiet success.
TEST_P(FullOutput, FailsWithAMessage) {
    const fs::path err = dir_ / "stderr";
    const std::string command = "cd '" + dir_.string() + "' && '" KS_BINARY "' " + GetParam() +
                                " >/dev/full 2>'" + err.string() + "'; echo $?";
    const std::optional<std::string> status = ks::test::shell_output(command);
    ASSERT_TRUE(status.has_value()) << command;
    EXPECT_EQ(*status, "1\n") << "exit status of kestrovane-stats";
    EXPECT_EQ(ks::test::read_file(err),
              "Error: cannot write the output: No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(Commands, FullOutput,
                         testing::Values("infos -g year -f r.csv", "connection -g total -f r.csv",
                                         "--help"));

}  // namespace
