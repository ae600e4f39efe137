// Sums of durations that do not depend on the order or grouping of the rows.
#include "usage/accumulator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace ks::usage {
namespace {

// The figures of a total must not change with the --by or --sort of the query, which only change
// the order and grouping in which the same durations are added.
TEST(UsageAudioSum, SameFigureWhateverTheOrderAndGrouping) {
    std::mt19937_64 rng(11);
    std::vector<double> durations(20000);
    for (double& d : durations)
        d = static_cast<double>(rng() % 3600000) / 1000.0;  // up to an hour, in milliseconds
    durations.push_back(1e-3);
    durations.push_back(7200.25);

    AudioSum in_order;
    double naive = 0;
    for (const double d : durations) {
        in_order.add(d);
        naive += d;
    }
    for (int round = 0; round < 20; ++round) {
        std::shuffle(durations.begin(), durations.end(), rng);
        // Groups of random sizes, summed apart and then together, as a total is.
        std::vector<AudioSum> groups(1 + rng() % 50);
        for (const double d : durations)
            groups[rng() % groups.size()].add(d);
        AudioSum total;
        for (const AudioSum& g : groups)
            total.add(g);
        EXPECT_EQ(total.value(), in_order.value()) << "round " << round;
    }
    EXPECT_NEAR(in_order.value(), naive, 1e-9 * naive);
}

}  // namespace
}  // namespace ks::usage
