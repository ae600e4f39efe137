// The one buffered writer to standard output.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace ks {

/// Everything the tool reports goes through `print`, which ends every text with a line feed.
/// Output is buffered; `flush` is called before a failure report so both streams stay in order.
class Output {
public:
    explicit Output(std::FILE* stream = stdout) : stream_(stream) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { flush(); }

    void print(std::string_view text) {
        write(text);
        write("\n");
    }
    /// Writes text exactly as given (generated help, which ends in its own line feed).
    void write(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= flush_threshold) flush();
    }
    void flush();

private:
    static constexpr size_t flush_threshold = 1 << 16;
    std::FILE* stream_;
    std::string buffer_;
};

}  // namespace ks
