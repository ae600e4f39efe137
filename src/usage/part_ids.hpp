// A parsed block's groups named by the ids of every load rather than by the block's own codes.
#pragma once

#include "usage/query.hpp"
#include "usage/row_pass.hpp"

namespace ks::usage {

/// Rewrites the client and address keys of `part`, and its sets of clients and addresses, from
/// the block's codes to the ids in Partial::client_ids and ip_ids, which it then forgets: a part
/// rewritten already, or whose rows held ids from the start, is left as it is. The ids must be
/// complete (every code numbered).
void use_load_ids(Partial& part, const Query& query, const Reads& reads);

}  // namespace ks::usage
