// Merging the groups of joined blocks on the parsing threads while the load goes on.
#include "usage/joined_parts.hpp"

#include <utility>

#include "usage/part_ids.hpp"

namespace ks::usage {

namespace {

// A block is joined for each one parsed: taking up to two at a turn catches up with those left
// by turns that found another thread merging, and keeps the block of the thread that merges,
// whose join waits meanwhile, from holding up the others for long.
constexpr int parts_per_turn = 2;

}  // namespace

JoinedParts::JoinedParts(const Query& query, const Reads& reads, bool carries_samples)
    : query_(query),
      reads_(reads),
      carries_samples_(carries_samples),
      merged_(group_shards(query.keys.size())) {}

void JoinedParts::add(Partial part) {
    const std::lock_guard lock(waiting_mutex_);
    waiting_.push_back(std::move(part));
}

void JoinedParts::merge_waiting() {
    if (carries_samples_) return;
    const std::unique_lock merging(merged_mutex_, std::try_to_lock);
    if (!merging.owns_lock()) return;
    for (int turn = 0; turn < parts_per_turn; ++turn) {
        Partial part;
        {
            const std::lock_guard lock(waiting_mutex_);
            if (waiting_.empty()) return;
            part = std::move(waiting_.back());
            waiting_.pop_back();
        }
        use_load_ids(part, query_, reads_);
        bad_dates_ += part.bad_dates;
        left_out_ += part.left_out;
        for (size_t g = 0; g < part.groups.size(); ++g)
            merge_into(merged_, part.groups.key(g), std::move(part.accumulators[g]));
    }
}

void JoinedParts::clear() {
    const std::scoped_lock lock(merged_mutex_, waiting_mutex_);
    waiting_.clear();
    merged_ = group_shards(query_.keys.size());
    bad_dates_ = left_out_ = 0;
}

JoinedParts::Taken JoinedParts::take() {
    const std::scoped_lock lock(merged_mutex_, waiting_mutex_);
    Taken taken;
    taken.merged = std::move(merged_);
    taken.bad_dates = bad_dates_;
    taken.left_out = left_out_;
    taken.waiting = std::move(waiting_);
    merged_ = group_shards(query_.keys.size());
    waiting_.clear();
    bad_dates_ = left_out_ = 0;
    return taken;
}

}  // namespace ks::usage
