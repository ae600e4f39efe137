// ISA-L's inflate behind the Inflater of inflater.hpp.
#include "io/inflater.hpp"

#include <isa-l/igzip_lib.h>

#include "io/vector_upper_state.hpp"

namespace ks::detail {

namespace {

uint32_t crc_flag_of(InflateFraming framing) {
    // The raw framing still asks for the CRC-32 of the output: a zip member is checked against
    // it.
    return framing == InflateFraming::gzip_body ? ISAL_GZIP_NO_HDR_VER : ISAL_GZIP_NO_HDR;
}

}  // namespace

Inflater::Inflater(InflateFraming framing)
    : state_(std::make_unique_for_overwrite<inflate_state>()), framing_(framing) {
    reset();
}

Inflater::~Inflater() = default;
Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;

void Inflater::reset() {
    isal_inflate_init(state_.get());
    state_->crc_flag = crc_flag_of(framing_);
    last_error_ = 0;
}

InflateStep Inflater::step(std::span<const unsigned char> in, std::span<char> out) {
    inflate_state& s = *state_;
    // ISA-L reads but never writes its input; its field is not const.
    s.next_in = const_cast<unsigned char*>(in.data());
    s.avail_in = static_cast<uint32_t>(in.size());
    s.next_out = reinterpret_cast<uint8_t*>(out.data());
    s.avail_out = static_cast<uint32_t>(out.size());
    const int rc = isal_inflate(&s);
    clear_vector_upper_state();
    InflateStep step;
    // After an error ISA-L's count of input left may exceed what it was given (its look-ahead
    // is undone past the start); the stream is dead then, so the whole input counts as read.
    step.consumed = s.avail_in <= in.size() ? in.size() - s.avail_in : in.size();
    step.produced = out.size() - s.avail_out;
    if (rc == ISAL_INCORRECT_CHECKSUM) {
        step.status = InflateStatus::check_failed;
    } else if (rc < 0 || rc == ISAL_NEED_DICT) {
        last_error_ = rc;
        step.status = InflateStatus::damaged;
    } else if (s.block_state == ISAL_BLOCK_FINISH) {
        step.status = InflateStatus::finished;
    }
    return step;
}

uint32_t Inflater::crc() const {
    return state_->crc;
}

std::string_view Inflater::reason() const {
    switch (last_error_) {
        case ISAL_INVALID_BLOCK:
            return "invalid block";
        case ISAL_INVALID_SYMBOL:
            return "invalid code";
        case ISAL_INVALID_LOOKBACK:
            return "invalid distance too far back";
        case ISAL_INVALID_WRAPPER:
            return "invalid header";
        case ISAL_UNSUPPORTED_METHOD:
            return "unknown compression method";
        case ISAL_NEED_DICT:
            return "needs a preset dictionary";
        default:
            return "invalid";
    }
}

}  // namespace ks::detail
