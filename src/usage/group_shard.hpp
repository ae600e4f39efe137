// Groups split by the high bits of their hash, so that several threads merge them apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "usage/accumulator.hpp"
#include "usage/group_table.hpp"

namespace ks::usage {

/// The groups of one shard and what each gathered.
struct GroupShard {
    GroupTable groups;
    std::vector<Accumulator> accumulators;
};
inline constexpr size_t shard_bits = 6;
inline constexpr size_t shard_count = size_t{1} << shard_bits;

/// The shard of the group `key` of `groups`: the same in every table of the same width.
inline size_t shard_of(const GroupTable& groups, const int64_t* key) {
    return static_cast<size_t>(groups.hash(key) >> (64 - shard_bits));
}

/// Adds what `acc` gathered to the group `key` of `shards`, made if it is new.
inline void merge_into(std::vector<GroupShard>& shards, const int64_t* key, Accumulator&& acc) {
    GroupShard& shard = shards[shard_of(shards[0].groups, key)];
    const uint32_t g = shard.groups.find_or_add(key);
    if (g == shard.accumulators.size()) shard.accumulators.emplace_back();
    shard.accumulators[g].merge(std::move(acc));
}

/// Empty shards of groups told apart by `width` integers.
inline std::vector<GroupShard> group_shards(size_t width) {
    std::vector<GroupShard> shards(shard_count);
    for (GroupShard& shard : shards)
        shard.groups = GroupTable(width);
    return shards;
}

}  // namespace ks::usage
