// Exact ranks over several vectors, against a plain sort, on inputs made to mislead the sample.
#include "usage/rank_select.hpp"

#include "usage/accumulator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace ks::usage {
namespace {

struct RankCase {
    std::string name;
    std::vector<std::vector<double>> parts;
};

std::vector<RankCase> rank_cases() {
    std::mt19937_64 rng(7);
    std::vector<RankCase> cases;
    std::vector<double> random(300000);
    for (double& x : random)
        x = static_cast<double>(rng() % 100000) / 7.0;
    cases.push_back({"random in three parts and an empty one",
                     {std::vector<double>(random.begin(), random.begin() + 1000),
                      {},
                      std::vector<double>(random.begin() + 1000, random.begin() + 200000),
                      std::vector<double>(random.begin() + 200000, random.end())}});
    std::vector<double> ascending(200000);
    for (size_t i = 0; i < ascending.size(); ++i)
        ascending[i] = static_cast<double>(i);
    cases.push_back({"ascending", {ascending}});
    cases.push_back({"descending", {std::vector<double>(ascending.rbegin(), ascending.rend())}});
    cases.push_back({"all equal", {std::vector<double>(150000, 2.5)}});
    std::vector<double> few(250000);
    for (size_t i = 0; i < few.size(); ++i)
        few[i] = static_cast<double>(rng() % 3);
    cases.push_back({"three values", {few}});
    // Every sampled position holds 0 and nothing else does: the bracket misses.
    std::vector<double> misleading(1 << 20);
    for (size_t i = 0; i < misleading.size(); ++i)
        misleading[i] = i % 16 == 0 ? 0.0 : 1.0 + static_cast<double>(i % 1000);
    cases.push_back({"sample all zeros", {misleading}});
    cases.push_back({"one value", {{42.0}}});
    return cases;
}

TEST(UsageRankSelect, EqualsASortOfEverything) {
    for (const RankCase& c : rank_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::span<const double>> parts;
        std::vector<double> all;
        for (const auto& p : c.parts) {
            parts.emplace_back(p);
            all.insert(all.end(), p.begin(), p.end());
        }
        std::sort(all.begin(), all.end());
        const size_t n = all.size();
        for (const size_t k : {size_t{0}, n / 7, n / 2, n - n / 100 - 1, n - 2, n - 1}) {
            if (k >= n) continue;
            const auto [low, high] = values_at_rank(parts, k);
            EXPECT_EQ(low, all[k]) << "rank " << k;
            EXPECT_EQ(high, all[std::min(k + 1, n - 1)]) << "rank " << k + 1;
        }
        for (const double q : {0.0, 0.5, 0.9, 0.95, 0.99, 1.0}) {
            const double position = q * static_cast<double>(n - 1);
            const auto lo = static_cast<size_t>(position);
            const size_t hi = std::min(lo + 1, n - 1);
            EXPECT_DOUBLE_EQ(quantile_of(parts, q),
                             all[lo] + (position - static_cast<double>(lo)) * (all[hi] - all[lo]))
                << "q " << q;
        }
    }
}

// The interpolated value is computed from the nearer rank, as the common dataframe libraries and
// SQL's continuous quantile give it: the exact decimal where one exists.
TEST(UsageRankSelect, InterpolatesFromTheNearerRank) {
    struct Case {
        std::vector<double> values;
        double q;
        double expected;
    };
    const std::vector<Case> cases = {
        {{0.1, 30}, 0.5, 15.05},  // from the low end it would read 15.049999999999999
        {{0.1, 30}, 0.9, 27.01},  // the upper end is nearer
        {{10, 20}, 0.25, 12.5},   // the lower end is nearer
        {{1, 2, 3, 4}, 0.5, 2.5}, {{5}, 0.99, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quantile_of({std::span<const double>(c.values)}, c.q), c.expected)
            << "q " << c.q << " of " << c.values.size() << " values";
        std::vector<double> copy = c.values;
        size_t partitioned = 0;
        EXPECT_EQ(percentile(copy, c.q, partitioned), c.expected) << "q " << c.q;
    }
}

}  // namespace
}  // namespace ks::usage
