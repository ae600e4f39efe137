// The bzip2 decoder's planning (finding blocks and stream ends by their magics), the helping
// threads' decoding, and the delivery in file order with the streams' combined CRCs.
#include "io/bzip2_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "error.hpp"
#include "io/bzip2_block.hpp"
#include "io/escape_text.hpp"

namespace ks::detail {

namespace {

// Compressed bytes read at a time.
constexpr size_t input_step = size_t{1} << 20;
// Decoded bytes waiting for delivery past which no more blocks are planned: a block of runs of one
// byte (zeros padding a file) can decode to 45 MB, and a window of them would hold far more
// than text blocks do.
constexpr size_t max_bytes_waiting = size_t{64} << 20;
// Bytes held before the first one still needed that are worth moving away.
constexpr size_t trim_from = size_t{4} << 20;
// The header: "BZh" and the block size digit.
constexpr uint64_t header_bytes = 4;
// An end magic is followed by the stream's 32-bit combined CRC.
constexpr uint64_t end_bits = 48 + 32;

// The most bits a block of block size `level` can take: its symbols (one per byte of the block
// at most, and an end) at the longest code, with room for the tables and selectors before them.
uint64_t max_block_bits(int level) {
    return static_cast<uint64_t>(level) * 100000 * 20 + (uint64_t{1} << 18);
}

}  // namespace

struct Bzip2Decoder::Job {
    enum class Kind { block, stream_end, failure };
    enum class State { waiting, decoding, done };

    Kind kind = Kind::block;
    State state = State::waiting;
    uint64_t begin = 0;  // the bit of its magic (a failure's: where planning stopped)
    uint64_t end = 0;    // a block's: the bit of the magic after it
    int level = 9;
    uint64_t stream = 0;  // streams planned up to and with its own
    uint32_t crc = 0;     // a block's, once decoded; a stream end's stored combined CRC
    std::vector<unsigned char> bytes;  // a block's bytes, from the one holding its first bit
    std::vector<char> out;
    bool decoded = false;  // the bits are one block whose CRC matches
    bool dropped = false;  // planned again after the block before it grew; never delivered
    std::exception_ptr error;
    std::string message;  // a failure's
};

Bzip2Decoder::Bzip2Decoder(std::string name,
                           std::function<size_t(unsigned char*, size_t)> read_input)
    : name_(std::move(name)), read_input_(std::move(read_input)) {}

Bzip2Decoder::~Bzip2Decoder() {
    stop_helping();
}

void Bzip2Decoder::fail(std::string_view what) const {
    throw DataFileError(escape_text(name_ + ": " + std::string(what)));
}

size_t Bzip2Decoder::read(char* dst, size_t capacity) {
    size_t out = 0;
    while (out < capacity) {
        if (output_at_ < output_.size()) {
            const size_t n = std::min(capacity - out, output_.size() - output_at_);
            std::memcpy(dst + out, output_.data() + output_at_, n);
            out += n;
            output_at_ += n;
            continue;
        }
        if (done_) break;
        settle_front();
    }
    return out;
}

void Bzip2Decoder::help() {
    Bzip2Scratch scratch;
    std::unique_lock lock(mutex_);
    ++helpers_;
    for (;;) {
        work_ready_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
        if (stop_) break;
        const std::shared_ptr<Job> job = std::move(waiting_.front());
        waiting_.pop_front();
        job->state = Job::State::decoding;
        lock.unlock();
        decode(*job, scratch);
        lock.lock();
        job->state = Job::State::done;
        if (!job->dropped) bytes_waiting_ += job->out.size();
        work_done_.notify_all();
    }
    --helpers_;
}

void Bzip2Decoder::stop_helping() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    work_ready_.notify_all();
}

void Bzip2Decoder::decode(Job& job, Bzip2Scratch& scratch) {
    try {
        const uint64_t first = job.begin / 8 * 8;
        const std::optional<uint32_t> crc =
            decode_bzip2_block(job.bytes.data(), job.bytes.size(), job.begin - first,
                               job.end - first, job.level, job.out, scratch);
        job.decoded = crc.has_value();
        if (crc) job.crc = *crc;
    } catch (...) {
        job.error = std::current_exception();
    }
    job.bytes = {};
}

// Delivers the front job: a block's bytes go to output_; a stream end is checked; a failure is
// thrown. Sets done_ when nothing is left.
void Bzip2Decoder::settle_front() {
    for (;;) {
        for (;;) {
            size_t window = 0;
            size_t waiting = 0;
            {
                std::lock_guard lock(mutex_);
                // Enough blocks in flight that every thread has one and one more waits.
                window = 2 * (size_t{helpers_} + 1) + 2;
                waiting = bytes_waiting_;
            }
            // With nothing in flight planning goes on whatever the count says: a miscount may
            // slow the reading but never end it early.
            const bool full = jobs_.size() >= window || waiting >= max_bytes_waiting;
            if ((full && !jobs_.empty()) || !plan_one()) break;
        }
        if (jobs_.empty()) {
            done_ = true;
            consumed_ = held_begin_ + held_.size();
            return;
        }
        const std::shared_ptr<Job> front = jobs_.front();
        if (front->kind == Job::Kind::failure) fail(front->message);
        if (front->kind == Job::Kind::stream_end) {
            if (front->crc != combined_crc_) {
                fail("damaged bzip2 data (stream checksum mismatch at byte " +
                     std::to_string(front->begin / 8) + ")");
            }
            combined_crc_ = 0;
            consumed_ = (front->begin + end_bits + 7) / 8;
            jobs_.pop_front();
            continue;
        }
        {
            std::unique_lock lock(mutex_);
            while (front->state != Job::State::done) {
                if (front->state == Job::State::waiting) {
                    // Nobody took it yet: the earliest waiting block, so the first in line.
                    waiting_.pop_front();
                    front->state = Job::State::decoding;
                    lock.unlock();
                    decode(*front, scratch_);
                    lock.lock();
                    front->state = Job::State::done;
                    bytes_waiting_ += front->out.size();
                    break;
                }
                work_done_.wait(lock);
            }
        }
        {
            // Its bytes leave the count now; extend_front() replaces them on this thread alone.
            std::lock_guard lock(mutex_);
            bytes_waiting_ -= front->out.size();
        }
        if (front->error) std::rethrow_exception(front->error);
        if (!front->decoded) extend_front();
        combined_crc_ = ((combined_crc_ << 1) | (combined_crc_ >> 31)) ^ front->crc;
        output_.swap(front->out);
        output_at_ = 0;
        consumed_ = front->end / 8;
        jobs_.pop_front();
        trim_input();
        if (!output_.empty()) return;
    }
}

// The front block did not decode between its magic and the next one. That magic may be a chance
// pattern inside the block's data rather than the next block: the block is tried up to each later
// magic within its longest possible length, and what was planned after it is planned again.
void Bzip2Decoder::extend_front() {
    Job& front = *jobs_.front();
    const uint64_t limit = front.begin + max_block_bits(front.level);
    for (uint64_t after = front.end + 1;;) {
        const std::optional<Bzip2Mark> next = mark_at_or_after(after, limit);
        if (!next || next->bit > limit) break;
        const uint64_t first = held_begin_ * 8;
        const std::optional<uint32_t> crc =
            decode_bzip2_block(held_.data(), held_.size(), front.begin - first, next->bit - first,
                               front.level, front.out, scratch_);
        if (crc) {
            front.crc = *crc;
            front.end = next->bit;
            {
                std::lock_guard lock(mutex_);
                waiting_.clear();
                for (size_t i = 1; i < jobs_.size(); ++i) {
                    Job& dropped = *jobs_[i];
                    if (dropped.state == Job::State::done) bytes_waiting_ -= dropped.out.size();
                    dropped.dropped = true;
                }
            }
            jobs_.resize(1);
            plan_ = Plan::magic;
            plan_at_ = next->bit;
            level_ = front.level;
            streams_ = front.stream;
            return;
        }
        after = next->bit + 1;
    }
    fail("damaged bzip2 data (block at byte " + std::to_string(front.begin / 8) + ")");
}

// Takes one step: reads a stream header, or plans one block or stream end. False once planning
// has stopped, at the end of the data or at a failure.
bool Bzip2Decoder::plan_one() {
    switch (plan_) {
        case Plan::stopped:
            return false;
        case Plan::header: {
            have_bytes(plan_at_ + header_bytes);
            const uint64_t held_end = held_begin_ + held_.size();
            const uint64_t available = held_end > plan_at_ ? held_end - plan_at_ : 0;
            if (available == 0) {
                if (streams_ == 0) {
                    plan_failure("not bzip2 data (the file is empty)");
                } else {
                    plan_ = Plan::stopped;
                }
                return true;
            }
            const unsigned char* h = held_.data() + (plan_at_ - held_begin_);
            if (available < header_bytes || h[0] != 'B' || h[1] != 'Z' || h[2] != 'h' ||
                h[3] < '1' || h[3] > '9') {
                plan_failure(streams_ == 0 ? "not bzip2 data"
                                           : "unexpected data after the end of the bzip2 data");
                return true;
            }
            level_ = h[3] - '0';
            ++streams_;
            plan_ = Plan::magic;
            plan_at_ = (plan_at_ + header_bytes) * 8;
            return true;
        }
        case Plan::magic:
            plan_magic(plan_at_);
            return true;
    }
    return false;
}

// Plans what the magic at `bit` opens: a block, up to the next magic, or the stream's end.
void Bzip2Decoder::plan_magic(uint64_t bit) {
    const std::optional<Bzip2Mark> here = mark_at_or_after(bit, bit);
    if (!here || here->bit != bit) {
        if (input_end_ && (held_begin_ + held_.size()) * 8 < bit + 48) {
            plan_failure("truncated bzip2 data");
        } else {
            plan_failure("damaged bzip2 data (block at byte " + std::to_string(bit / 8) + ")");
        }
        return;
    }
    if (here->end) {
        const uint64_t after = (bit + end_bits + 7) / 8;
        if (!have_bytes(after)) return plan_failure("truncated bzip2 data");
        auto job = std::make_shared<Job>();
        job->kind = Job::Kind::stream_end;
        job->begin = bit;
        job->stream = streams_;
        job->crc = static_cast<uint32_t>(
            bits_at(held_.data(), held_.size(), bit + 48 - held_begin_ * 8, 32));
        jobs_.push_back(std::move(job));
        plan_ = Plan::header;
        plan_at_ = after;
        return;
    }
    const std::optional<Bzip2Mark> next = mark_at_or_after(bit + 1, bit + max_block_bits(level_));
    if (!next) return plan_failure("truncated bzip2 data");
    if (next->bit > bit + max_block_bits(level_)) {
        return plan_failure("damaged bzip2 data (block at byte " + std::to_string(bit / 8) + ")");
    }
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::block;
    job->begin = bit;
    job->end = next->bit;
    job->level = level_;
    job->stream = streams_;
    const auto from = static_cast<size_t>(bit / 8 - held_begin_);
    const auto to = static_cast<size_t>((next->bit + 7) / 8 - held_begin_);
    job->bytes.assign(held_.begin() + static_cast<std::ptrdiff_t>(from),
                      held_.begin() + static_cast<std::ptrdiff_t>(to));
    jobs_.push_back(job);
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(job));
        work_ready_.notify_one();
    }
    plan_ = Plan::magic;
    plan_at_ = next->bit;
}

void Bzip2Decoder::plan_failure(std::string message) {
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::failure;
    job->begin = plan_ == Plan::header ? plan_at_ * 8 : plan_at_;
    job->message = std::move(message);
    jobs_.push_back(std::move(job));
    plan_ = Plan::stopped;
}

// True when the bytes before `end_byte` are held, reading on as needed.
bool Bzip2Decoder::have_bytes(uint64_t end_byte) {
    while (held_begin_ + held_.size() < end_byte && read_more()) {
    }
    return held_begin_ + held_.size() >= end_byte;
}

// The first magic that begins at or after `bit`, scanning on as far as `limit` (or one magic
// further); nothing when the data ends first.
std::optional<Bzip2Mark> Bzip2Decoder::mark_at_or_after(uint64_t bit, uint64_t limit) {
    for (;;) {
        const auto it = std::lower_bound(marks_.begin(), marks_.end(), bit,
                                         [](const Bzip2Mark& m, uint64_t b) { return m.bit < b; });
        if (it != marks_.end()) return *it;
        if (scanned_to_ > limit || !read_more()) return std::nullopt;
    }
}

// Reads more compressed bytes and finds the magics that begin in them; false at the end.
bool Bzip2Decoder::read_more() {
    if (input_end_) return false;
    const size_t old_size = held_.size();
    held_.resize(old_size + input_step);
    const size_t got = read_input_(held_.data() + old_size, input_step);
    held_.resize(old_size + got);
    const uint64_t first = held_begin_ * 8;
    // A magic wholly in the bytes held begins 47 bits before their end at the latest; at the end
    // of the data none can begin later.
    const uint64_t held_bits = uint64_t{held_.size()} * 8;
    const uint64_t scan_end = got == 0 ? held_bits : (held_bits >= 47 ? held_bits - 47 : 0);
    if (scan_end + first > scanned_to_) {
        std::vector<Bzip2Mark> found;
        find_bzip2_marks(held_.data(), held_.size(), scanned_to_ - first, scan_end, found);
        for (Bzip2Mark& m : found) {
            m.bit += first;
            marks_.push_back(m);
        }
        scanned_to_ = scan_end + first;
    }
    if (got == 0) {
        input_end_ = true;
        scanned_to_ = UINT64_MAX;
        return false;
    }
    return true;
}

// Drops the bytes and magics before the first block still to be delivered, or tried longer.
void Bzip2Decoder::trim_input() {
    uint64_t keep = held_begin_ + held_.size();
    if (!jobs_.empty()) {
        keep = jobs_.front()->begin / 8;
    } else if (plan_ == Plan::header) {
        keep = plan_at_;
    } else if (plan_ != Plan::stopped) {
        keep = plan_at_ / 8;
    }
    const auto drop = static_cast<size_t>(std::min<uint64_t>(keep - held_begin_, held_.size()));
    if (drop < trim_from || drop < held_.size() / 2) return;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
    held_begin_ += drop;
    const uint64_t kept_bit = held_begin_ * 8;
    marks_.erase(marks_.begin(),
                 std::lower_bound(marks_.begin(), marks_.end(), kept_bit,
                                  [](const Bzip2Mark& m, uint64_t b) { return m.bit < b; }));
}

}  // namespace ks::detail
