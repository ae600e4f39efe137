// The member, header, padding and trailer rules of gzip data around ISA-L's inflate.
#include "io/gzip_decoder.hpp"

#include <algorithm>
#include <cstring>

#include "error.hpp"
#include "io/escape_text.hpp"
#include "io/gzip_crc.hpp"
#include "io/gzip_format.hpp"

namespace ks::detail {

using namespace gzip;

GzipDecoder::GzipDecoder(std::string_view path, uint64_t members_before)
    : path_(path), members_(members_before) {}

void GzipDecoder::fail(std::string_view what) const {
    throw DataFileError(escape_text(path_ + ": " + std::string(what)));
}

// Something other than a member's magic number where a member could start.
void GzipDecoder::fail_between_members() const {
    fail(members_ == 0 ? "not gzip data" : "unexpected data after the end of the gzip data");
}

void GzipDecoder::fail_trailer() const {
    if (little_endian(tail_.data(), 4) != inflater_.crc())
        fail("damaged gzip data (checksum mismatch)");
    fail("damaged gzip data (length mismatch)");
}

void GzipDecoder::keep_trailer_bytes(std::span<const unsigned char> consumed) {
    const size_t n = std::min(consumed.size(), tail_.size());
    std::memmove(tail_.data(), tail_.data() + n, tail_.size() - n);
    std::memcpy(tail_.data() + tail_.size() - n, consumed.data() + consumed.size() - n, n);
}

GzipStep GzipDecoder::decode(std::span<const unsigned char> in, bool input_ends,
                             std::span<char> out) {
    GzipStep step;
    while (step.produced < out.size() && stage_ != Stage::done) {
        const std::span<const unsigned char> available = in.subspan(step.consumed);
        if (stage_ == Stage::deflate_data) {
            const size_t before = step.produced;
            step.consumed += inflate(available, input_ends, out, step.produced);
            if (step.produced == before && step.consumed == in.size() && !input_ends) break;
            continue;
        }
        if (available.empty()) {
            if (!input_ends) break;
            if (stage_ == Stage::member_start && members_ == 0)
                fail("not gzip data (the file is empty)");
            if (stage_ == Stage::magic_second) fail_between_members();
            if (stage_ != Stage::member_start && stage_ != Stage::padding)
                fail("truncated gzip data");
            stage_ = Stage::done;
            break;
        }
        step.consumed += read_header(available);
    }
    return step;
}

// Reads what `in` holds of the bytes between two members' deflate data: padding, a magic
// number, a header. Returns the count of bytes consumed; `in` is not empty.
size_t GzipDecoder::read_header(std::span<const unsigned char> in) {
    const unsigned char byte = in.front();
    switch (stage_) {
        case Stage::member_start:
            if (byte == 0 && members_ > 0) {
                stage_ = Stage::padding;
                return 0;
            }
            if (byte != magic_first) fail_between_members();
            stage_ = Stage::magic_second;
            return 1;
        case Stage::magic_second: {
            if (byte != magic_second) fail_between_members();
            static constexpr unsigned char magic[] = {magic_first, magic_second};
            header_crc_ = gzip_crc(0, magic);
            stage_ = Stage::fixed_header;
            field_size_ = fixed_header_size;
            field_have_ = 0;
            return 1;
        }
        case Stage::padding: {
            const auto nonzero =
                std::find_if(in.begin(), in.end(), [](unsigned char b) { return b != 0; });
            if (nonzero != in.end()) fail("unexpected data after the end of the gzip data");
            return in.size();
        }
        case Stage::fixed_header:
        case Stage::extra_length:
        case Stage::header_crc:
            return collect(in);
        case Stage::extra_data: {
            const size_t n = std::min(in.size(), extra_left_);
            header_crc_ = gzip_crc(header_crc_, in.first(n));
            extra_left_ -= n;
            if (extra_left_ == 0) next_header_field(Stage::extra_data);
            return n;
        }
        case Stage::name:
        case Stage::comment: {
            // Both end with a zero byte.
            const auto* const end =
                static_cast<const unsigned char*>(std::memchr(in.data(), 0, in.size()));
            const size_t n = end == nullptr ? in.size() : static_cast<size_t>(end - in.data()) + 1;
            header_crc_ = gzip_crc(header_crc_, in.first(n));
            if (end != nullptr) next_header_field(stage_);
            return n;
        }
        case Stage::deflate_data:
        case Stage::done:
            break;
    }
    return 0;
}

// Gathers the bytes of a header field of fixed size; returns the count consumed.
size_t GzipDecoder::collect(std::span<const unsigned char> in) {
    const size_t n = std::min(in.size(), field_size_ - field_have_);
    std::memcpy(field_.data() + field_have_, in.data(), n);
    field_have_ += n;
    // The header's own CRC-16 is not part of what it covers.
    if (stage_ != Stage::header_crc) header_crc_ = gzip_crc(header_crc_, in.first(n));
    if (field_have_ == field_size_) header_field_done();
    return n;
}

void GzipDecoder::header_field_done() {
    switch (stage_) {
        case Stage::fixed_header:
            if (field_[0] != method_deflate) fail("damaged gzip data (unknown compression method)");
            flags_ = field_[1];
            if ((flags_ & flags_reserved) != 0)
                fail("damaged gzip data (unknown header flags set)");
            next_header_field(Stage::fixed_header);
            break;
        case Stage::extra_length:
            extra_left_ = little_endian(field_.data(), 2);
            if (extra_left_ > 0)
                stage_ = Stage::extra_data;
            else
                next_header_field(Stage::extra_data);
            break;
        case Stage::header_crc:
            if (little_endian(field_.data(), 2) != (header_crc_ & 0xffff))
                fail("damaged gzip data (header checksum mismatch)");
            next_header_field(Stage::header_crc);
            break;
        default:
            break;
    }
}

// Moves on to the first field after `after` that the flags announce, or to the deflate data.
void GzipDecoder::next_header_field(Stage after) {
    struct Field {
        Stage stage;
        unsigned flag;
        size_t fixed_size;
    };
    // In the order the fields follow each other.
    static constexpr Field fields[] = {
        {Stage::fixed_header, 0, 0},        {Stage::extra_length, flag_extra, 2},
        {Stage::extra_data, flag_extra, 0}, {Stage::name, flag_name, 0},
        {Stage::comment, flag_comment, 0},  {Stage::header_crc, flag_header_crc, 2},
    };
    const auto* field = std::find_if(std::begin(fields), std::end(fields),
                                     [after](const Field& f) { return f.stage == after; });
    for (++field; field != std::end(fields); ++field) {
        if ((flags_ & field->flag) == 0) continue;
        // The extra data comes only through its length.
        if (field->stage == Stage::extra_data) continue;
        stage_ = field->stage;
        field_size_ = field->fixed_size;
        field_have_ = 0;
        return;
    }
    inflater_.reset();
    tail_ = {};
    stage_ = Stage::deflate_data;
}

// Inflates from `in` into what is left of `out` after `produced`; returns the count of bytes
// consumed and moves `produced` on.
size_t GzipDecoder::inflate(std::span<const unsigned char> in, bool input_ends, std::span<char> out,
                            size_t& produced) {
    const InflateStep step = inflater_.step(in, out.subspan(produced));
    keep_trailer_bytes(in.first(step.consumed));
    produced += step.produced;
    switch (step.status) {
        case InflateStatus::finished:
            ++members_;
            stage_ = Stage::member_start;
            break;
        case InflateStatus::check_failed:
            fail_trailer();
        case InflateStatus::damaged:
            fail("damaged gzip data (" + std::string(inflater_.reason()) + ")");
        case InflateStatus::running:
            if (step.consumed > 0 || step.produced > 0) break;
            if (input_ends) fail("truncated gzip data");
            // ISA-L takes in all the input it is given, so it can stall only for want of more.
            if (!in.empty()) fail("damaged gzip data (the decoder made no progress)");
            break;
    }
    return step.consumed;
}

}  // namespace ks::detail
