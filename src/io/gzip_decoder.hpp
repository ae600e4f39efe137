// gzip data (RFC 1952) decoded member after member, as the bytes of the file arrive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "io/gzip_format.hpp"
#include "io/inflater.hpp"

namespace ks::detail {

/// What one GzipDecoder::decode did.
struct GzipStep {
    size_t consumed = 0;
    size_t produced = 0;
};

/// Decodes the gzip data of one file: concatenated members, each checked against the CRC-32 and
/// length of its trailer (and its header against the header's CRC-16 when it has one),
/// optionally followed by zero bytes (tape and some rotation tools pad a file so), and nothing
/// else.
class GzipDecoder {
  public:
    /// `path` names the file in messages. `members_before` counts the members that another
    /// decoder read before the bytes this one is given: after them, zero bytes are padding, and
    /// anything else is named data after the end of the gzip data.
    explicit GzipDecoder(std::string_view path, uint64_t members_before = 0);

    /// Decodes from `in` into `out` until `out` is full, `in` is used up or the data has ended.
    /// `input_ends` says that no byte follows `in`. Bytes not consumed must be offered again,
    /// with more after them. Throws DataFileError naming the file when the data is not gzip, is
    /// damaged or truncated, or is followed by anything but zero bytes.
    GzipStep decode(std::span<const unsigned char> in, bool input_ends, std::span<char> out);
    /// True once the data and any padding after it have been read to the end.
    bool done() const { return stage_ == Stage::done; }

  private:
    // A member is its magic number, a fixed header, the optional fields its flags announce,
    // deflate data and a trailer. The header is read here: ISA-L's own header reader (2.30)
    // rejects optional fields that arrive split between two calls.
    enum class Stage {
        member_start,
        magic_second,
        fixed_header,
        extra_length,
        extra_data,
        name,
        comment,
        header_crc,
        deflate_data,
        padding,
        done,
    };

    size_t read_header(std::span<const unsigned char> in);
    size_t collect(std::span<const unsigned char> in);
    void header_field_done();
    void next_header_field(Stage after);
    size_t inflate(std::span<const unsigned char> in, bool input_ends, std::span<char> out,
                   size_t& produced);
    [[noreturn]] void fail(std::string_view what) const;
    [[noreturn]] void fail_between_members() const;
    [[noreturn]] void fail_trailer() const;
    void keep_trailer_bytes(std::span<const unsigned char> consumed);

    std::string path_;
    Inflater inflater_{InflateFraming::gzip_body};
    Stage stage_ = Stage::member_start;
    uint64_t members_ = 0;
    unsigned flags_ = 0;
    uint32_t header_crc_ = 0;
    // A header field of fixed size, gathered across calls; or the bytes left of the extra field.
    std::array<unsigned char, 8> field_{};
    size_t field_size_ = 0;
    size_t field_have_ = 0;
    size_t extra_left_ = 0;
    // The last bytes consumed of the current member: once it has ended, its trailer, which ISA-L
    // checks without telling whether the CRC-32 or the length disagreed.
    std::array<unsigned char, gzip::trailer_size> tail_{};
};

}  // namespace ks::detail
