// How many threads a run works with: the one rule for the loader and the statistics alike.
#pragma once

#include <cstddef>

namespace ks {

/// No more threads than this work at once, however many CPUs there are.
constexpr unsigned max_workers = 16;

/// The CPUs this process may run on now: those of its CPU affinity mask, or fewer when a cgroup
/// CPU quota allows less (rounded up to whole CPUs); at least 1. Asks the system at every call.
unsigned count_usable_cpus();

/// count_usable_cpus() as it was at the first call in this process.
unsigned usable_cpus();

/// The threads, the calling one included, that share `pieces` pieces of work that can run apart:
/// 1 for a single piece or none, without asking the system; otherwise no more than the pieces,
/// the usable CPUs and max_workers.
unsigned worker_count(size_t pieces);

/// Of `cpus` threads at work, those that a decompressor able to decode on threads of its own
/// (liblzma's, for xz) may start: all but the one that reads its output; 0 on one CPU, where it
/// decodes on the reading thread. The parse workers share the CPUs with them: they run only
/// while decoded blocks wait, and a parse that falls behind holds the reading thread, which
/// alone hands the decoders their next blocks.
unsigned decoder_threads(unsigned cpus);

}  // namespace ks
