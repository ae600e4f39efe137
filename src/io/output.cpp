// Buffered standard output.
#include "io/output.hpp"

namespace ks {

void Output::flush() {
    if (buffer_.empty()) return;
    std::fwrite(buffer_.data(), 1, buffer_.size(), stream_);
    std::fflush(stream_);
    buffer_.clear();
}

}  // namespace ks
