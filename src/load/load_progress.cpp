// Formatting, pacing and writing of the loading progress line, and its erasure on interruption.
#include "load/load_progress.hpp"

#include <csignal>
#include <cstring>

#include <signal.h>
#include <unistd.h>

namespace ks {

bool progress_line_fits(bool error_stream_is_terminal, const char* term) {
    return error_stream_is_terminal && term != nullptr && *term != '\0' &&
           std::strcmp(term, "dumb") != 0;
}

namespace detail {

namespace {

constexpr uint64_t mib = uint64_t{1} << 20;

// Back to the start of the line and clear it.
constexpr char erase_sequence[] = "\r\033[K";

constexpr std::array<int, 2> interrupting_signals{SIGINT, SIGTERM};

// Whether the progress line stands on the terminal, for the signal handler, which can learn it
// nowhere else: the one piece of global state, written only by the one live LoadProgress.
volatile std::sig_atomic_t line_on_screen = 0;

// Only async-signal-safe calls: erase the line, put back the default action and raise the signal
// again, so that the process ends as it would have without the line (status, core, shell).
extern "C" void erase_then_end(int signal_number) {
    if (line_on_screen != 0) {
        const ssize_t written = ::write(STDERR_FILENO, erase_sequence, sizeof erase_sequence - 1);
        static_cast<void>(written);  // nothing better to do when the terminal is gone
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
}

void write_all(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (n <= 0) return;  // a progress line is not worth failing the run for
        at += static_cast<size_t>(n);
    }
}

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
    if (!enabled_) return;
    // Only a shown line needs the clock; its first reading maps pages of the process in.
    start_ = std::chrono::steady_clock::now();
    struct sigaction action {};
    action.sa_handler = erase_then_end;
    ::sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < interrupting_signals.size(); ++i) {
        ::sigaction(interrupting_signals[i], nullptr, &previous_[i]);
        // A signal the process was told to ignore (nohup, a background job) stays ignored.
        if (previous_[i].sa_handler == SIG_IGN) continue;
        taken_[i] = ::sigaction(interrupting_signals[i], &action, nullptr) == 0;
    }
}

LoadProgress::~LoadProgress() {
    erase();
    for (size_t i = 0; i < interrupting_signals.size(); ++i)
        if (taken_[i]) ::sigaction(interrupting_signals[i], &previous_[i], nullptr);
}

void LoadProgress::update(uint64_t done, uint64_t total) {
    if (!enabled_) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (!throttle_.due(seconds)) return;
    // Back to the start of the line, the new text, then clear what an older, longer text left;
    // in one write, so that an interruption finds either the old line or the new one whole.
    line_on_screen = 1;
    write_all("\r" + progress_text(name_, done, total, seconds) + "\033[K");
    shown_ = true;
}

void LoadProgress::erase() {
    if (!shown_) return;
    write_all(erase_sequence);
    line_on_screen = 0;
    shown_ = false;
}

}  // namespace detail

}  // namespace ks
