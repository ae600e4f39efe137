// Formatting, pacing and writing of the loading progress line.
#include "load/load_progress.hpp"

#include <cstdio>

namespace ks::detail {

namespace {

constexpr uint64_t mib = uint64_t{1} << 20;

// Bytes in MiB with one decimal, rounded.
std::string mib_text(uint64_t bytes) {
    const uint64_t tenths = (bytes * 10 + mib / 2) / mib;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

}  // namespace

std::string progress_text(std::string_view name, uint64_t done, uint64_t total, double seconds) {
    std::string text = "loading " + std::string(name) + ": " + mib_text(done);
    if (total > 0) {
        const uint64_t percent = done >= total ? 100 : done * 100 / total;
        text += " of " + mib_text(total) + " (" + std::to_string(percent) + "%)";
    }
    if (seconds > 0) {
        const auto rate = static_cast<uint64_t>(static_cast<double>(done) / seconds / mib + 0.5);
        text += ", " + std::to_string(rate) + " MiB/s";
    }
    return text;
}

LoadProgress::LoadProgress(std::string_view name, bool enabled) : name_(name), enabled_(enabled) {
    // Only a shown line needs the clock; its first reading maps pages of the process in.
    if (enabled_) start_ = std::chrono::steady_clock::now();
}

void LoadProgress::update(uint64_t done, uint64_t total) {
    if (!enabled_) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (!throttle_.due(seconds)) return;
    // Back to the start of the line, the new text, then clear what an older, longer text left.
    const std::string line = "\r" + progress_text(name_, done, total, seconds) + "\033[K";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    shown_ = true;
}

void LoadProgress::erase() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace ks::detail
