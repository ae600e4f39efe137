// Buffered standard output.
#include "io/output.hpp"

#include <cerrno>
#include <system_error>

namespace ks {

Output::~Output() {
    try {
        flush();
    } catch (...) {
        // Runs flush before they end, where a failure is reported; here it can only be lost.
    }
}

void Output::flush() {
    if (buffer_.empty()) return;
    errno = 0;
    const size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), stream_);
    const bool failed = written != buffer_.size() || std::fflush(stream_) != 0;
    buffer_.clear();
    if (!failed) return;
    const int error = errno;
    std::clearerr(stream_);
    if (error == EPIPE) throw OutputClosed{};
    throw OutputError("cannot write the output: " +
                      (error != 0 ? std::system_category().message(error) : "write failed"));
}

}  // namespace ks
