// The loading progress line: its text, its pace, and silence where it must not show.
#include "load/load_progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ks::detail {
namespace {

TEST(LoadProgress, TextGivesSizesShareAndRate) {
    struct Case {
        uint64_t done, total;
        double seconds;
        const char* expected;
    };
    const uint64_t mib = uint64_t{1} << 20;
    const std::vector<Case> cases = {
        {mib * 1234 / 10, mib * 4567 / 10, 0.5,
         "loading f.csv: 123.4 MiB of 456.7 MiB (27%), 247 MiB/s"},
        {0, 10 * mib, 1.0, "loading f.csv: 0.0 MiB of 10.0 MiB (0%), 0 MiB/s"},
        {10 * mib, 10 * mib, 2.0, "loading f.csv: 10.0 MiB of 10.0 MiB (100%), 5 MiB/s"},
        // Rounded to the nearest tenth; more than the total (a growing file) stays at 100%.
        {mib * 106 / 100, mib, 1.0, "loading f.csv: 1.1 MiB of 1.0 MiB (100%), 1 MiB/s"},
        {5 * mib, 0, 1.0, "loading f.csv: 5.0 MiB, 5 MiB/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progress_text("f.csv", c.done, c.total, c.seconds), c.expected);
}

TEST(LoadProgress, ThrottleWaitsASecondThenAFifthOfASecond) {
    ProgressThrottle throttle;
    std::string shown;
    for (const double t : {0.0, 0.5, 0.99, 1.0, 1.1, 1.19, 1.25, 1.3, 1.5, 3.0, 3.1})
        shown += throttle.due(t) ? "y" : "n";
    EXPECT_EQ(shown, "nnnynnynyyn");
}

TEST(LoadProgress, WritesNothingWhenDisabledOrQuick) {
    for (const bool enabled : {false, true}) {
        testing::internal::CaptureStderr();
        {
            LoadProgress progress("f.csv", enabled);
            // Far under a second has passed: nothing is due yet, even on a terminal.
            progress.update(1, 2);
            progress.erase();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << enabled;
    }
}

TEST(LoadProgress, FitsOnlyATerminalThatCanEraseIt) {
    struct Case {
        bool terminal;
        const char* term;
        bool fits;
    };
    const std::vector<Case> cases = {
        {true, "xterm-256color", true}, {true, "linux", true},
        {true, "dumb", false},          {true, "", false},
        {true, nullptr, false},         {false, "xterm", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progress_line_fits(c.terminal, c.term), c.fits)
            << c.terminal << " " << (c.term ? c.term : "(unset)");
}

}  // namespace
}  // namespace ks::detail
