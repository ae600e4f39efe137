// Renaming a block's groups by the ids its texts were given when it was joined.
#include "usage/part_ids.hpp"

#include <vector>

namespace ks::usage {

// Uses each code as a position in the block's id lists, first for the group keys, then for the
// accumulators' sets.
void use_load_ids(Partial& part, const Query& query, const Reads& reads) {
    if (part.client_ids.empty() && part.ip_ids.empty()) return;
    const std::vector<Key>& keys = query.keys;
    part.groups.rewrite_keys([&](int64_t* key) {
        for (size_t k = 0; k < keys.size(); ++k) {
            const std::vector<uint32_t>& ids =
                keys[k] == Key::client ? part.client_ids : part.ip_ids;
            // A missing text has key -1, which has no id and stays; with client_ids {7, 4}, client
            // key 1 becomes 4.
            if ((keys[k] == Key::client || keys[k] == Key::ip) && key[k] >= 0)
                key[k] = ids[static_cast<size_t>(key[k])];
        }
    });
    for (Accumulator& acc : part.accumulators) {
        if (!acc.spread) continue;
        if (reads.client) acc.spread->clients.translate(part.client_ids);
        if (reads.ip) acc.spread->ips.translate(part.ip_ids);
    }
    // Emptied only after both loops have read them; a second call would otherwise take ids for
    // codes.
    part.client_ids = std::vector<uint32_t>();
    part.ip_ids = std::vector<uint32_t>();
}

}  // namespace ks::usage
