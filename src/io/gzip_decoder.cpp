// The member, padding and trailer rules of gzip data around ISA-L's inflate.
#include "io/gzip_decoder.hpp"

#include <algorithm>
#include <cstring>

#include "error.hpp"
#include "io/escape_text.hpp"

namespace ks::detail {

namespace {

constexpr unsigned char magic_first = 0x1f;
constexpr unsigned char magic_second = 0x8b;

uint32_t little_endian_32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

GzipDecoder::GzipDecoder(std::string_view path) : path_(path) {}

void GzipDecoder::fail(std::string_view what) const {
    throw DataFileError(escape_text(path_ + ": " + std::string(what)));
}

// Something other than a member's magic number where a member could start.
void GzipDecoder::fail_between_members() const {
    fail(members_ == 0 ? "not gzip data" : "unexpected data after the end of the gzip data");
}

void GzipDecoder::keep_trailer_bytes(std::span<const unsigned char> consumed) {
    const size_t n = std::min(consumed.size(), tail_.size());
    std::memmove(tail_.data(), tail_.data() + n, tail_.size() - n);
    std::memcpy(tail_.data() + tail_.size() - n, consumed.data() + consumed.size() - n, n);
}

void GzipDecoder::end_member_check_failed() const {
    if (little_endian_32(tail_.data()) != inflater_.crc())
        fail("damaged gzip data (checksum mismatch)");
    fail("damaged gzip data (length mismatch)");
}

GzipStep GzipDecoder::decode(std::span<const unsigned char> in, bool input_ends,
                             std::span<char> out) {
    GzipStep done_so_far;
    const auto rest = [&] { return in.subspan(done_so_far.consumed); };
    while (done_so_far.produced < out.size() && stage_ != Stage::done) {
        const std::span<const unsigned char> available = rest();
        if (stage_ == Stage::in_member) {
            const InflateStep step = inflater_.step(available, out.subspan(done_so_far.produced));
            keep_trailer_bytes(available.first(step.consumed));
            done_so_far.consumed += step.consumed;
            done_so_far.produced += step.produced;
            switch (step.status) {
                case InflateStatus::finished:
                    ++members_;
                    stage_ = Stage::member_start;
                    break;
                case InflateStatus::check_failed:
                    end_member_check_failed();
                    break;
                case InflateStatus::damaged:
                    fail("damaged gzip data (" + std::string(inflater_.reason()) + ")");
                case InflateStatus::running:
                    if (step.consumed > 0 || step.produced > 0) break;
                    if (input_ends) fail("truncated gzip data");
                    // Without input ISA-L has nothing left to give; it never stalls on input.
                    if (available.empty()) return done_so_far;
                    fail("damaged gzip data (the decoder made no progress)");
            }
            continue;
        }
        if (available.empty()) {
            if (!input_ends) return done_so_far;
            if (stage_ == Stage::member_start && members_ == 0)
                fail("not gzip data (the file is empty)");
            if (stage_ == Stage::magic_second) fail_between_members();
            stage_ = Stage::done;
            break;
        }
        const unsigned char byte = available.front();
        switch (stage_) {
            case Stage::member_start:
                if (byte == 0 && members_ > 0) {
                    stage_ = Stage::padding;
                    break;
                }
                if (byte != magic_first) fail_between_members();
                ++done_so_far.consumed;
                stage_ = Stage::magic_second;
                break;
            case Stage::magic_second: {
                if (byte != magic_second) fail_between_members();
                ++done_so_far.consumed;
                // The magic number is read here, one byte at a time, to tell a next member from
                // padding or garbage; ISA-L reads the whole header, so it is given the magic
                // number again.
                static constexpr unsigned char magic[] = {magic_first, magic_second};
                inflater_.reset();
                const InflateStep step = inflater_.step(magic, out.subspan(done_so_far.produced));
                if (step.consumed != sizeof magic || step.produced != 0)
                    fail("damaged gzip data (the decoder refused its magic number)");
                stage_ = Stage::in_member;
                break;
            }
            case Stage::padding: {
                const auto nonzero = std::find_if(
                    available.begin(), available.end(), [](unsigned char b) { return b != 0; });
                done_so_far.consumed += static_cast<size_t>(nonzero - available.begin());
                if (nonzero != available.end())
                    fail("unexpected data after the end of the gzip data");
                break;
            }
            case Stage::in_member:
            case Stage::done:
                break;
        }
    }
    return done_so_far;
}

}  // namespace ks::detail
