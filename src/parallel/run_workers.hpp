// Starting worker threads: the one place where the program makes threads. The one exception is
// liblzma's threaded xz decoder, which starts and joins its own inside the library, out of our
// reach; their number comes from decoder_threads (threads.hpp), and the loader's parse workers
// run beside them only while decoded blocks wait.
#pragma once

#include <functional>

namespace ks {

/// Calls f(0) on the calling thread and f(1) ... f(n - 1) each on a thread of its own, all at
/// once, and returns when every call has returned; n of 0 or 1 calls f(0) alone. No call starts
/// before every thread has: when the system refuses one, nothing is called and its
/// std::system_error is thrown. A call that throws does not stop the others; once all have
/// returned, the exception of the lowest index that threw is rethrown. The calls must not wait
/// for one that may throw instead of doing what they wait for.
void run_workers(unsigned n, const std::function<void(unsigned)>& f);

}  // namespace ks
