// Row-wise work in fixed stretches of rows, shared among the worker threads, results in row order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

#include "parallel/run_workers.hpp"
#include "parallel/threads.hpp"

namespace ks {

// Rows are taken in fixed stretches whose results are merged in row order, so that the answer
// never depends on how many threads ran them.
constexpr size_t stretch_rows = size_t{1} << 18;
// Per-stretch results are kept until the merge; beyond this many bytes one stretch is used.
constexpr size_t stretch_memory_limit = size_t{64} << 20;

/// work(begin, end) for every stretch of `n` positions, stretch_rows at a time (all of them at
/// once when the `result_bytes` that each result holds would pass stretch_memory_limit), on
/// several threads when there are several stretches; the results in stretch order. When work
/// throws, the exception of the first stretch in order that threw is rethrown, as on one thread.
template <class Result, class Work>
std::vector<Result> by_stretch(size_t n, size_t result_bytes, const Work& work) {
    size_t stretches = (n + stretch_rows - 1) / stretch_rows;
    if (stretches > 1 && stretches * result_bytes > stretch_memory_limit) stretches = 1;
    std::vector<Result> results(stretches);
    const size_t size = stretches <= 1 ? n : stretch_rows;
    const auto run = [&](size_t i) { results[i] = work(i * size, std::min(n, (i + 1) * size)); };
    // worker_count asks the system for the CPUs only when there are several stretches.
    const unsigned threads = worker_count(stretches);
    if (threads <= 1) {
        for (size_t i = 0; i < stretches; ++i)
            run(i);
        return results;
    }
    std::vector<std::exception_ptr> failures(stretches);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    run_workers(threads, [&](unsigned) {
        // Stretches are taken in order and each one taken is run: every stretch before a failed
        // one runs, so the first failure in order is always seen.
        while (!failed.load(std::memory_order_relaxed)) {
            const size_t i = next++;
            if (i >= stretches) return;
            try {
                run(i);
            } catch (...) {
                failures[i] = std::current_exception();
                failed = true;
            }
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return results;
}

}  // namespace ks
