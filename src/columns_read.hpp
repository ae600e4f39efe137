// Which columns each command reads, so that the load keeps those and only types the others.
#pragma once

#include "args.hpp"
#include "table/kept_columns.hpp"

namespace ks {

/// What the command line `args` reads of the data file's columns beyond what the echo shows:
/// nothing for the first and last connection, which rows of `ip` are missing for the total, the
/// `blocks` values and which rows of the first column are missing for the failed connections,
/// and the values of the key and duration columns that the other queries group, compare or count.
KeptColumns columns_read(const Args& args);

}  // namespace ks
