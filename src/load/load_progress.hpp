// The progress line shown on a terminal while a large data file loads.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ks::detail {

/// "loading <name>: 123.4 MiB of 456.7 MiB (27%), 310 MiB/s" after `seconds` of loading with
/// `done` of `total` bytes read; without the total and percentage when `total` is 0.
std::string progress_text(std::string_view name, uint64_t done, uint64_t total, double seconds);

/// When the line is due: first one second into loading, then at most five times a second.
class ProgressThrottle {
  public:
    bool due(double seconds) {
        if (seconds < next_) return false;
        next_ = seconds + 0.2;
        return true;
    }

  private:
    double next_ = 1.0;
};

/// Writes the progress line to the error stream, overwriting itself, when `enabled` (the caller
/// knows whether the error stream is a terminal), and erases it before it goes away.
class LoadProgress {
  public:
    LoadProgress(std::string_view name, bool enabled);
    ~LoadProgress() { erase(); }
    LoadProgress(const LoadProgress&) = delete;
    LoadProgress& operator=(const LoadProgress&) = delete;

    void update(uint64_t done, uint64_t total);
    /// Removes the line, so that what is printed next starts on a clean line.
    void erase();

  private:
    std::string name_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    ProgressThrottle throttle_;
};

}  // namespace ks::detail
