// The progress line shown on a terminal while a large data file loads.
#pragma once

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

namespace ks {

/// Whether the error stream can take a line that redraws and erases itself: it is a terminal,
/// and TERM names one that knows the erase sequence (set, not empty, not "dumb"). `term` is the
/// value of TERM, or nullptr when it is not set.
bool progress_line_fits(bool error_stream_is_terminal, const char* term);

namespace detail {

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
/// knows whether the error stream can take it), and erases it before it goes away. While an
/// enabled one lives, SIGINT and SIGTERM (unless ignored) first erase a line that is shown, then
/// end the process as they would have; one load at a time has a progress line.
class LoadProgress {
  public:
    LoadProgress(std::string_view name, bool enabled);
    ~LoadProgress();
    LoadProgress(const LoadProgress&) = delete;
    LoadProgress& operator=(const LoadProgress&) = delete;

    void update(uint64_t done, uint64_t total);
    /// Removes the line, so that what is printed next starts on a clean line.
    void erase();

  private:
    std::string name_;
    bool enabled_;
    bool shown_ = false;
    // SIGINT's and SIGTERM's actions before this line took them over, put back at the end.
    std::array<struct sigaction, 2> previous_{};
    std::array<bool, 2> taken_{};
    std::chrono::steady_clock::time_point start_;
    ProgressThrottle throttle_;
};

}  // namespace detail

}  // namespace ks
