// Buffered standard output.
#include "io/output.hpp"

namespace ks {

Output::~Output() {
    try {
        flush();
    } catch (const OutputClosed&) {
        // Nothing can be reported to a closed pipe.
    }
}

void Output::flush() {
    if (buffer_.empty()) return;
    const size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), stream_);
    const bool failed = written != buffer_.size() || std::fflush(stream_) != 0;
    buffer_.clear();
    if (failed) throw OutputClosed{};
}

}  // namespace ks
