// Runs the blocks of the data file through worker threads and joins them in file order.
#pragma once

#include <functional>

#include "load/block_reader.hpp"
#include "load/table_assembler.hpp"

namespace ks::detail {

/// Threads lent to the source's decoder while blocks are read: `count` threads call `help`,
/// which returns once `stop` is called.
struct SourceHelp {
    unsigned count = 0;
    std::function<void()> help;
    std::function<void()> stop;
};

/// Parses `first` (already filled, header already read) and every block the reader gives after
/// it, and adds them to `assembler` in file order. With `threads` of 1 everything happens on the
/// calling thread; otherwise the calling thread reads blocks while `threads` workers parse them,
/// the worker that finds the next block in file order due adding it, and the threads of
/// `source_help` help the reading. `after_read` is called on the calling thread after each block
/// is read. Rethrows the first failure in file order.
void run_blocks(BlockReader& reader, Block& first, const Layout& layout, TableAssembler& assembler,
                unsigned threads, const SourceHelp& source_help,
                const std::function<void()>& after_read);

}  // namespace ks::detail
