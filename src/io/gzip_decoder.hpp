// gzip data (RFC 1952) decoded member after member, as the bytes of the file arrive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "io/inflater.hpp"

namespace ks::detail {

/// What one GzipDecoder::decode did.
struct GzipStep {
    size_t consumed = 0;
    size_t produced = 0;
};

/// Decodes the gzip data of one file: concatenated members, each checked against the CRC-32 and
/// length of its trailer, optionally followed by zero bytes (tape and some rotation tools pad a
/// file so), and nothing else.
class GzipDecoder {
  public:
    /// `path` names the file in messages.
    explicit GzipDecoder(std::string_view path);

    /// Decodes from `in` into `out` until `out` is full, `in` is used up or the data has ended.
    /// `input_ends` says that no byte follows `in`. Bytes not consumed must be offered again,
    /// with more after them. Throws DataFileError naming the file when the data is not gzip, is
    /// damaged or truncated, or is followed by anything but zero bytes.
    GzipStep decode(std::span<const unsigned char> in, bool input_ends, std::span<char> out);
    /// True once the data and any padding after it have been read to the end.
    bool done() const { return stage_ == Stage::done; }

  private:
    enum class Stage { member_start, magic_second, in_member, padding, done };

    [[noreturn]] void fail(std::string_view what) const;
    [[noreturn]] void fail_between_members() const;
    void keep_trailer_bytes(std::span<const unsigned char> consumed);
    [[noreturn]] void end_member_check_failed() const;

    std::string path_;
    Inflater inflater_{InflateFraming::gzip};
    Stage stage_ = Stage::member_start;
    uint64_t members_ = 0;
    // The last bytes consumed of the current member: once it has ended, its trailer, which ISA-L
    // checks without telling whether the CRC-32 or the length disagreed.
    std::array<unsigned char, 8> tail_{};
};

}  // namespace ks::detail
