// Runs the built kestrovane-stats with too little memory to load a data file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell_command.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;  // the sanitizers reserve more address space than any cap
#else
constexpr bool sanitized = false;
#endif

TEST(OutOfMemory, LoadingFailsNamingTheFile) {
    if (sanitized) GTEST_SKIP() << "an address-space cap cannot be set under the sanitizers";
    const ks::test::ScratchDir scratch{"ks-memory"};
    const fs::path data = scratch.path() / "big.csv";
    {
        // One line of 100 MB: its block alone needs more than the cap below.
        std::ofstream out(data);
        out << "year,month,day,hour,client,ip,blocks,audio_duration\n2024,1,1,1,"
            << std::string(100'000'000, 'x') << ",10.0.0.1,1,30\n";
    }
    const fs::path err = scratch.path() / "stderr";
    const std::optional<std::string> status =
        ks::test::shell_output("cd '" + scratch.path().string() +
                               "' && (ulimit -v 102400; '" KS_BINARY
                               "' stream -a sum -s client -f big.csv >/dev/null 2>'" +
                               err.string() + "'; echo $?)");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, "1\n");
    EXPECT_EQ(ks::test::read_file(err),
              "DataFileError: big.csv: not enough memory to load the data file\n");
}

}  // namespace
