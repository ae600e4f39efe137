// Streaming check that the data file is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ks::detail {

/// Checks bytes block by block; a sequence may be split between blocks. Throws DataFileError
/// naming the file, line and byte of the first offending byte.
class Utf8Validator {
public:
    explicit Utf8Validator(std::string_view source_name) : source_name_(source_name) {}
    void feed(const char* data, size_t size);
    /// Called at the end of the data: a sequence cut off by the end is an error too.
    void finish() const;

private:
    [[noreturn]] void fail(const char* data, size_t at, unsigned char byte) const;

    std::string source_name_;
    uint64_t offset_ = 0;  // bytes fed before the current block
    uint64_t lines_ = 0;   // line feeds fed before the current block
    unsigned pending_ = 0; // continuation bytes still expected
    unsigned char low_ = 0x80, high_ = 0xbf;  // range of the next continuation byte
};

}  // namespace ks::detail
