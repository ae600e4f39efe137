// Deflate data decoded with ISA-L's inflate: gzip members, or the raw streams of zip members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

struct inflate_state;

namespace ks::detail {

/// How the deflate data is wrapped.
enum class InflateFraming {
    /// The deflate data of a gzip member followed by its trailer, whose CRC-32 and length are
    /// checked.
    gzip_body,
    /// Bare deflate data, as a zip member holds it; the CRC-32 of the output is kept for the
    /// caller to check.
    raw,
};

enum class InflateStatus {
    /// More input, or more room for output, is needed.
    running,
    /// The stream (with its trailer, for a gzip member) has ended; the input not consumed is not
    /// its own.
    finished,
    /// The data is damaged; reason() says how.
    damaged,
    /// A gzip trailer disagrees with the output, in its CRC-32 or its length.
    check_failed,
};

/// What one Inflater::step did.
struct InflateStep {
    size_t consumed = 0;
    size_t produced = 0;
    InflateStatus status = InflateStatus::running;
};

/// One deflate stream at a time, decoded as its input arrives.
class Inflater {
  public:
    explicit Inflater(InflateFraming framing);
    ~Inflater();
    Inflater(Inflater&&) noexcept;
    Inflater& operator=(Inflater&&) noexcept;
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    /// Decodes from `in` into `out` until the stream ends, an error is found, the input is used
    /// up or the output is full. The input not consumed belongs to what follows the stream, or
    /// must be offered again. Neither span may exceed 4 GiB (ISA-L counts in 32 bits).
    InflateStep step(std::span<const unsigned char> in, std::span<char> out);
    /// Starts over for the next stream, with the same framing.
    void reset();
    /// CRC-32 of the output of the current stream, complete once it has finished.
    uint32_t crc() const;
    /// Why the last step reported damaged data, in a few words.
    std::string_view reason() const;

  private:
    std::unique_ptr<inflate_state> state_;
    InflateFraming framing_;
    int last_error_ = 0;
};

}  // namespace ks::detail
