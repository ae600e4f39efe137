// Starting worker threads: every index once, all at once, and failures rethrown in index order.
#include "parallel/run_workers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ks {
namespace {

// Zero workers still means one call, with index 0 on the calling thread. Distinct thread ids must
// match the number of calls, so no thread may take two indices.
TEST(RunWorkers, EachIndexOnceIndexZeroOnTheCaller) {
    for (const unsigned n : {0u, 1u, 2u, 5u, 16u}) {
        std::mutex mutex;
        std::vector<unsigned> calls;
        std::set<std::thread::id> threads;
        std::thread::id zero_ran_on;
        run_workers(n, [&](unsigned i) {
            // The calls run at the same time and share the vector, the set and zero_ran_on by
            // reference; without the lock these writes would race.
            const std::lock_guard lock(mutex);
            calls.push_back(i);
            threads.insert(std::this_thread::get_id());
            if (i == 0) zero_ran_on = std::this_thread::get_id();
        });
        std::sort(calls.begin(), calls.end());
        std::vector<unsigned> expected(std::max(n, 1u));
        for (unsigned i = 0; i < expected.size(); ++i)
            expected[i] = i;
        EXPECT_EQ(calls, expected) << n << " workers";
        EXPECT_EQ(threads.size(), expected.size()) << n << " workers";
        EXPECT_EQ(zero_ran_on, std::this_thread::get_id()) << n << " workers";
    }
}

// Every call waits for all the others: this ends only when they run at the same time.
TEST(RunWorkers, CallsRunAtOnce) {
    const unsigned n = 6;
    // The count must equal the number of calls: with fewer calls, or calls made one after another,
    // the first would block forever and the test would hang instead of failing.
    std::latch all_in(n);
    std::atomic<unsigned> done{0};
    run_workers(n, [&](unsigned) {
        all_in.arrive_and_wait();
        ++done;
    });
    EXPECT_EQ(done, n);
}

TEST(RunWorkers, LowestFailingIndexRethrownAfterAllReturn) {
    struct Case {
        std::vector<unsigned> failing;
        std::string expected;
    };
    // The failing lists are tried in both orders, and with index 0, which runs on the caller.
    const Case cases[] = {
        {{3}, "3"}, {{2, 4}, "2"}, {{4, 2}, "2"}, {{0, 1}, "0"}, {{5}, "5"},
    };
    for (const Case& c : cases) {
        std::atomic<unsigned> returned{0};
        std::string thrown;
        try {
            run_workers(6, [&](unsigned i) {
                // Counted before the throw, so failing calls are included and six is right for
                // each case.
                ++returned;
                for (const unsigned f : c.failing)
                    if (f == i) throw std::runtime_error(std::to_string(i));
            });
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
        EXPECT_EQ(thrown, c.expected);
        EXPECT_EQ(returned, 6u) << "every call ran though " << c.expected << " failed";
    }
}

}  // namespace
}  // namespace ks
