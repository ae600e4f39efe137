// Starting worker threads: the one place where the program makes threads.
#include "parallel/run_workers.hpp"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace ks {

void run_workers(unsigned n, const std::function<void(unsigned)>& f) {
    if (n <= 1) {
        f(0);
        return;
    }
    std::vector<std::exception_ptr> failures(n);
    const auto call = [&](unsigned i) {
        try {
            f(i);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    enum Gate : int { closed, go, stop };
    std::atomic<int> gate{closed};
    std::vector<std::thread> threads;
    threads.reserve(n - 1);
    try {
        for (unsigned i = 1; i < n; ++i)
            threads.emplace_back([&, i] {
                gate.wait(closed);
                if (gate.load() == go) call(i);
            });
    } catch (...) {
        // Workers that wait for one another could not finish with some of them missing.
        gate = stop;
        gate.notify_all();
        for (std::thread& t : threads)
            t.join();
        throw;
    }
    gate = go;
    gate.notify_all();
    call(0);
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace ks
