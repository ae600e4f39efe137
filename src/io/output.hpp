// The one buffered writer to standard output.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "error.hpp"

namespace ks {

/// The reader of standard output has gone away: there is nobody left to report to.
struct OutputClosed {};

/// Everything the tool reports goes through `print`, which ends every text with a line feed.
/// Output is buffered; `flush` is called before a failure report so both streams stay in order.
class Output {
  public:
    explicit Output(std::FILE* stream = stdout) : stream_(stream) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();

    void print(std::string_view text) {
        write(text);
        write("\n");
    }
    /// Writes text exactly as given (generated help, which ends in its own line feed).
    void write(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= flush_threshold) flush();
    }
    /// Writes out what is buffered. Throws OutputClosed when the reader of the output has gone
    /// away (a closed pipe), so the run can end at once and quietly, and OutputError when the
    /// output cannot be written for any other reason.
    void flush();

  private:
    static constexpr size_t flush_threshold = 1 << 16;
    std::FILE* stream_;
    std::string buffer_;
};

}  // namespace ks
