// What a query prints through an Output, kept in memory for the test to read.
#pragma once

#include <stdio.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "io/output.hpp"

namespace ks::test {

/// An Output writing to memory: pass `out` to the code under test, then read what it printed.
class Printed {
  public:
    /// Throws std::runtime_error when the memory stream cannot be opened.
    Printed() {
        if (stream_ == nullptr) throw std::runtime_error("open_memstream failed");
    }
    ~Printed() {
        try {
            out.flush();
        } catch (...) {
            // A memory stream does not fail; nothing is left to report to anyway.
        }
        std::fclose(stream_);
        std::free(buffer_);
    }
    Printed(const Printed&) = delete;
    Printed& operator=(const Printed&) = delete;

    /// Everything printed so far.
    std::string text() {
        out.flush();
        std::fflush(stream_);
        return std::string(buffer_, size_);
    }
    /// What was printed since the last call.
    std::string take() {
        out.flush();
        std::fflush(stream_);
        std::string fresh(buffer_ + taken_, size_ - taken_);
        taken_ = size_;
        return fresh;
    }

  private:
    // Declared before `out`, which writes to them.
    char* buffer_ = nullptr;
    size_t size_ = 0;
    FILE* stream_ = ::open_memstream(&buffer_, &size_);
    size_t taken_ = 0;

  public:
    Output out{stream_};
};

}  // namespace ks::test
