// Runs the built kestrovane-stats with too little memory to load a data file, and on lines that
// never end, with the memory a run may take capped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "io/compressed_fixtures.hpp"
#include "shell_command.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;  // the sanitizers reserve more address space than any cap
#else
constexpr bool sanitized = false;
#endif

const char* const header = "year,month,day,hour,client,ip,blocks,audio_duration\n";

struct CappedRun {
    std::string status;
    std::string err;
};

// Runs `args` in `dir` with the address space capped at `cap_kib`.
CappedRun run_capped(const fs::path& dir, unsigned cap_kib, const std::string& args) {
    const fs::path err = dir / "stderr";
    const std::optional<std::string> status = ks::test::shell_output(
        "cd '" + dir.string() + "' && (ulimit -v " + std::to_string(cap_kib) +
        "; '" KS_BINARY "' " + args + " >/dev/null 2>'" + err.string() + "'; echo $?)");
    return {status.value_or("no status"), ks::test::read_file(err)};
}

std::string rows(size_t count) {
    std::string text;
    for (size_t r = 0; r < count; ++r)
        text += "2024,1," + std::to_string(1 + r % 28) + ",1,c" + std::to_string(r % 7) +
                ",10.0.0.1,3," + std::to_string(r % 100) + ".5\n";
    return text;
}

TEST(OutOfMemory, LoadingFailsNamingTheFile) {
    if (sanitized) GTEST_SKIP() << "an address-space cap cannot be set under the sanitizers";
    const ks::test::ScratchDir scratch{"ks-memory"};
    {
        // One line of 100 MB: its block alone needs more than the cap below.
        std::ofstream out(scratch.path() / "big.csv");
        out << header << "2021,1,1,1," << std::string(100'000'000, 'x') << ",10.0.0.1,1,30\n";
    }
    const CappedRun run = run_capped(scratch.path(), 102400, "stream -a sum -s client -f big.csv");
    EXPECT_EQ(run.status, "1\n");
    EXPECT_EQ(run.err, "DataFileError: big.csv: not enough memory to load the data file\n");
}

// However the memory runs out, for the blocks, the columns or the threads' stacks, the run says
// so and names the file.
TEST(OutOfMemory, EveryShortageNamesTheFile) {
    if (sanitized) GTEST_SKIP() << "an address-space cap cannot be set under the sanitizers";
    const ks::test::ScratchDir scratch{"ks-memory"};
    ks::test::write_file(scratch.path() / "rows.csv", header + rows(400'000));
    for (const unsigned cap_kib : {30'000u, 60'000u}) {
        SCOPED_TRACE("cap " + std::to_string(cap_kib) + " KiB");
        const CappedRun run =
            run_capped(scratch.path(), cap_kib, "stream -a sum -s year -f rows.csv");
        EXPECT_EQ(run.status, "1\n");
        EXPECT_TRUE(run.err.starts_with("DataFileError: rows.csv: not enough memory")) << run.err;
    }
}

// A line that never ends (zeros in a compressed file, here 304 MiB of them) stops at the line
// limit with a run that stays under 1 GiB of address space.
TEST(OutOfMemory, EndlessLineFailsNamingItsLine) {
    if (sanitized) GTEST_SKIP() << "an address-space cap cannot be set under the sanitizers";
    const ks::test::ScratchDir scratch{"ks-memory"};
    // gzip members may follow one another: one member of zeros, repeated, is quick to make.
    const std::string zeros = ks::test::gzip_of(std::string(size_t{16} << 20, '\0'), 1);
    std::string endless;
    for (int i = 0; i < 19; ++i)
        endless += zeros;
    const struct {
        const char* name;
        std::string before;
        const char* line;
    } cases[] = {
        {"zeros.csv.gz", header, "2"},
        {"rows_then_zeros.csv.gz", header + rows(50'000), "50002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ks::test::write_file(scratch.path() / c.name, ks::test::gzip_of(c.before) + endless);
        const CappedRun run =
            run_capped(scratch.path(), 1 << 20, std::string("connection -g total -f ") + c.name);
        EXPECT_EQ(run.status, "1\n");
        EXPECT_EQ(run.err, std::string("DataFileError: ") + c.name + ": line " + c.line +
                               " is longer than 256 MiB\n");
    }
}

}  // namespace
