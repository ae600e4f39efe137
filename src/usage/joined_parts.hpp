// The groups of a load's joined blocks, merged while the load goes on rather than after it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "usage/group_shard.hpp"
#include "usage/query.hpp"
#include "usage/row_pass.hpp"

namespace ks::usage {

/// The groups of each block of one load once it is joined (its texts all numbered), merged
/// into shards of the load's own by the parsing threads, a few at a time between their blocks:
/// a compressed file's parsing threads wait on its decoder much of the time, and the merge is
/// then done before the load ends instead of after it. Parts that carry samples are only kept,
/// in file order: their durations are laid out group by group, and are moved once, by the
/// merge that ends the load. Keeps its arguments by reference.
class JoinedParts {
  public:
    JoinedParts(const Query& query, const Reads& reads, bool carries_samples);
    JoinedParts(const JoinedParts&) = delete;
    JoinedParts& operator=(const JoinedParts&) = delete;

    /// On the joining thread: the groups of a joined block, its ids complete.
    void add(Partial part);
    /// On a parsing thread, between blocks: merges a few of the parts waiting, unless another
    /// thread is merging already; what no thread merges waits for the end of the load.
    void merge_waiting();
    /// Forgets every part, merged or not: the pass starts over.
    void clear();

    struct Taken {
        /// The groups merged already, by shard, named by the ids of every load.
        std::vector<GroupShard> merged;
        int64_t bad_dates = 0;
        int64_t left_out = 0;
        /// The parts not merged, named by their blocks' codes; in file order when they carry
        /// samples.
        std::vector<Partial> waiting;
    };
    /// Everything gathered, once the load has ended.
    Taken take();

  private:
    const Query& query_;
    const Reads& reads_;
    const bool carries_samples_;
    std::mutex waiting_mutex_;  // guards waiting_
    std::vector<Partial> waiting_;
    std::mutex merged_mutex_;  // guards merged_ and the counts: held by the one thread merging
    std::vector<GroupShard> merged_;
    int64_t bad_dates_ = 0;
    int64_t left_out_ = 0;
};

}  // namespace ks::usage
