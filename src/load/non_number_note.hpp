// What one block's column met of the cells that are neither missing nor finite numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks::detail {

/// The block's first such cell, and, for a column that is not stored, how many there are: a
/// stored column can count them again from its cells when asked, one that is not stored cannot.
class NonNumberNote {
  public:
    /// The first cell's text, and the line feeds before its record, counted as the parser counts
    /// them for dropped lines.
    struct First {
        std::string text;
        uint64_t line_feeds = 0;
    };

    /// Starts a block. A note that takes its first cell adds itself to `waiting`, for the parser
    /// to place the cell's line once the record ends; the cell's line is not known where it is
    /// read.
    void reset(std::vector<NonNumberNote*>* waiting) {
        first_.reset();
        count_ = 0;
        waiting_ = waiting;
    }
    void note(std::string_view field) {
        ++count_;
        if (first_) return;
        first_.emplace(First{std::string(field), 0});
        if (waiting_ != nullptr) waiting_->push_back(this);
    }
    void place(uint64_t line_feeds) { first_->line_feeds = line_feeds; }

    const std::optional<First>& first() const { return first_; }
    int64_t count() const { return count_; }

  private:
    std::optional<First> first_;
    int64_t count_ = 0;
    std::vector<NonNumberNote*>* waiting_ = nullptr;
};

}  // namespace ks::detail
