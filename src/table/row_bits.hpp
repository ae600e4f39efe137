// One bit per row of a column: which cells are missing, or which equal a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ks {

/// A set of rows, one bit each, for columns whose values are not stored.
class RowBits {
  public:
    /// Makes room for rows below `rows`; new rows are not in the set.
    void resize(size_t rows) { words_.resize((rows + 63) / 64, 0); }
    void set(size_t row) { words_[row / 64] |= uint64_t{1} << (row % 64); }
    bool test(size_t row) const { return (words_[row / 64] >> (row % 64) & 1) != 0; }
    bool empty() const { return words_.empty(); }

  private:
    std::vector<uint64_t> words_;
};

}  // namespace ks
