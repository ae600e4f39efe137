// Mapping memory in ahead of a write that is known to fill it.
#pragma once

#include <cstddef>

namespace ks {

/// Maps in the pages of [data, data + bytes) for writing, in one system call. A write to fresh
/// memory otherwise takes one page fault per 4 KiB page, which on virtual machines costs about
/// 10 µs each against under 1 µs here: for a small file, more than reading and parsing it. The
/// bytes keep their values. Only for memory that is about to be written whole, since every page
/// mapped counts in the resident size. Does nothing where the kernel lacks the request.
void prefault_for_write(void* data, size_t bytes);

}  // namespace ks
