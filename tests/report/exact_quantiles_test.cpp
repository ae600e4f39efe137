// Tests that the page's quantiles equal usage's for every kind of spread of durations.
#include "report/exact_quantiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "usage/accumulator.hpp"

namespace ks::report {
namespace {

/// usage's percentile on a copy, the reference.
std::vector<double> reference(std::vector<double> values, const std::vector<double>& qs) {
    std::vector<double> out;
    for (const double q : qs) {
        size_t partitioned = 0;
        out.push_back(usage::percentile(values, q, partitioned));
    }
    return out;
}

struct Spread {
    std::string name;
    std::vector<double> values;
};

std::vector<Spread> spreads() {
    std::mt19937_64 random(42);
    std::vector<Spread> out{
        {"one value", {7.5}},
        {"two values", {3, 1}},
        {"all equal", std::vector<double>(1000, 12.25)},
        {"negatives and zero", {-5, 0, 0, 0, -0.0, 3, 1e-9, -1e-9}},
        {"huge range", {0, 1e-300, 1, 1e300, 2, 3}},
    };
    std::exponential_distribution<double> tail(1.0 / 60);
    std::vector<double> durations;
    for (int i = 0; i < 200000; ++i)
        durations.push_back(std::round(tail(random) * 1000) / 1000);
    durations.push_back(86400 * 30);  // one connection a month long
    out.push_back({"long tail with an outlier", durations});
    std::vector<double> heaped(100000, 0.0);  // most connections failed: zero seconds
    for (int i = 0; i < 777; ++i)
        heaped.push_back(static_cast<double>(i % 13));
    out.push_back({"heaped on zero", heaped});
    std::uniform_int_distribution<int> few(0, 3);
    std::vector<double> ties;
    for (int i = 0; i < 5001; ++i)
        ties.push_back(few(random) * 0.1);
    out.push_back({"four distinct values", ties});
    return out;
}

TEST(ReportExactQuantiles, EqualUsagesPercentilesWhateverTheSpread) {
    const std::vector<double> qs{0, 0.01, 0.5, 0.9, 0.95, 0.99, 0.999, 1};
    for (const Spread& s : spreads()) {
        const std::vector<double> expected = reference(s.values, qs);
        EXPECT_EQ(exact_quantiles(s.values, qs), expected) << s.name;
        // Held in pieces of uneven sizes, some empty, as the blocks of a file hold them; the
        // pieces are shared among threads, which must not change a rank.
        std::vector<std::vector<double>> pieces(1);
        for (size_t i = 0; i < s.values.size(); ++i) {
            if (i % 97 == 0) pieces.emplace_back();
            if (i % 389 == 0) pieces.emplace_back();
            pieces.back().push_back(s.values[i]);
        }
        pieces.emplace_back();
        EXPECT_EQ(exact_quantiles(pieces, qs), expected) << s.name << " in pieces";
    }
}

TEST(ReportExactQuantiles, NothingGivesNotANumber) {
    const std::vector<double> qs{0.5};
    const std::vector<double> got = exact_quantiles(std::vector<double>{}, qs);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::isnan(got[0]));
}

}  // namespace
}  // namespace ks::report
