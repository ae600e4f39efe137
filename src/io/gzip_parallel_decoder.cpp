// Planning the chunks of the first member, their speculative decoding on the helping threads,
// the check of each chunk against the end of the one before, and the hand-over to GzipDecoder.
#include "io/gzip_parallel_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "error.hpp"
#include "io/crc32_combine.hpp"
#include "io/deflate_block_finder.hpp"
#include "io/escape_text.hpp"
#include "io/gzip_crc.hpp"
#include "io/gzip_format.hpp"

namespace ks::detail {

namespace {

// A header longer than this (a long name or extra field) is left to GzipDecoder.
constexpr size_t max_header = size_t{64} * 1024;
// The bytes a chunk reads past its end, for the block that crosses it: a block of zlib's or
// gzip's holds at most 64 Ki symbols, far fewer bytes than this.
constexpr size_t min_overlap = size_t{1} << 20;
// Output one chunk may make; more (long runs of one byte) is left to GzipDecoder.
constexpr uint64_t max_chunk_output = uint64_t{128} << 20;
// Input the sequential decoder is given at a time, and output it skips at a time.
constexpr size_t sequential_step = size_t{512} * 1024;
constexpr size_t skip_step = size_t{1} << 20;

// Where the deflate data of the member whose header `h` begins starts; nothing for a header that
// is not plainly valid, which GzipDecoder then reads and names.
std::optional<uint64_t> member_header_size(std::span<const unsigned char> h) {
    using namespace gzip;
    if (h.size() < 2 + fixed_header_size || h[0] != magic_first || h[1] != magic_second ||
        h[2] != method_deflate)
        return std::nullopt;
    const unsigned flags = h[3];
    if ((flags & flags_reserved) != 0) return std::nullopt;
    size_t at = 2 + fixed_header_size;
    if ((flags & flag_extra) != 0) {
        if (at + 2 > h.size()) return std::nullopt;
        at += 2 + gzip::little_endian(h.data() + at, 2);
    }
    for (const unsigned flag : {flag_name, flag_comment}) {
        if ((flags & flag) == 0) continue;
        if (at >= h.size()) return std::nullopt;
        const void* zero = std::memchr(h.data() + at, 0, h.size() - at);
        if (zero == nullptr) return std::nullopt;
        at = static_cast<size_t>(static_cast<const unsigned char*>(zero) - h.data()) + 1;
    }
    if ((flags & flag_header_crc) != 0) {
        if (at + 2 > h.size()) return std::nullopt;
        if (gzip::little_endian(h.data() + at, 2) != (gzip_crc(0, h.first(at)) & 0xffff))
            return std::nullopt;
        at += 2;
    }
    if (at >= h.size()) return std::nullopt;
    return at;
}

}  // namespace

struct GzipParallelDecoder::Job {
    enum class State { waiting, decoding, decoded, resolve_waiting, resolving, ready };

    State state = State::waiting;
    uint64_t begin = 0;  // the chunk's first byte in the file
    uint64_t end = 0;    // the next chunk's
    bool first = false;
    bool last = false;
    std::vector<unsigned char> bytes;  // the file from `begin` on, past `end`
    std::unique_ptr<SpanOutput> out;
    std::optional<uint64_t> start;  // the bit of the file where decoding began
    SpanResult result;              // its bit, of the file
    std::exception_ptr error;
    // Set on linking: the output before the chunk, or that the chunk cannot be delivered.
    bool linked = false;
    bool bad = false;
    std::vector<unsigned char> window;
    // Set on resolving.
    bool resolved = false;
    uint32_t crc = 0;
};

GzipParallelDecoder::GzipParallelDecoder(std::string path, uint64_t size, ReadAt read_at,
                                         size_t chunk_size)
    : path_(std::move(path)),
      size_(size),
      read_at_(std::move(read_at)),
      chunk_size_(std::max<size_t>(chunk_size, 1)) {}

GzipParallelDecoder::~GzipParallelDecoder() {
    stop_helping();
}

void GzipParallelDecoder::fail(std::string_view what) const {
    throw DataFileError(escape_text(path_ + ": " + std::string(what)));
}

void GzipParallelDecoder::help() {
    std::unique_lock lock(mutex_);
    ++helpers_;
    for (;;) {
        work_ready_.wait(lock,
                         [&] { return stop_ || !to_resolve_.empty() || !to_decode_.empty(); });
        if (stop_) break;
        // Resolving comes first: it is what delivery waits for.
        const bool resolving = !to_resolve_.empty();
        const std::shared_ptr<Job> job = take_waiting(resolving);
        lock.unlock();
        if (resolving) {
            resolve(*job);
        } else {
            decode(*job);
        }
        lock.lock();
        job->state = resolving ? Job::State::ready : Job::State::decoded;
        work_done_.notify_all();
    }
    --helpers_;
}

void GzipParallelDecoder::stop_helping() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    work_ready_.notify_all();
}

// Under the lock: the first job waiting to be resolved, or decoded; or `job` of that queue.
std::shared_ptr<GzipParallelDecoder::Job> GzipParallelDecoder::take_waiting(
    bool resolving, const std::shared_ptr<Job>& chosen) {
    auto& queue = resolving ? to_resolve_ : to_decode_;
    const auto at = chosen ? std::find(queue.begin(), queue.end(), chosen) : queue.begin();
    std::shared_ptr<Job> job = std::move(*at);
    queue.erase(at);
    job->state = resolving ? Job::State::resolving : Job::State::decoding;
    if (!job->out) {
        if (spare_outputs_.empty()) {
            job->out = std::make_unique<SpanOutput>();
        } else {
            job->out = std::move(spare_outputs_.back());
            spare_outputs_.pop_back();
        }
    }
    return job;
}

bool GzipParallelDecoder::read_job_input(Job& job) {
    if (!job.bytes.empty()) return true;
    const uint64_t overlap = std::max<uint64_t>(chunk_size_, min_overlap);
    const uint64_t until = job.last ? size_ : std::min(size_, job.end + overlap);
    job.bytes.resize(static_cast<size_t>(until - job.begin));
    size_t got = 0;
    while (got < job.bytes.size()) {
        const size_t n = read_at_(job.begin + got, job.bytes.data() + got, job.bytes.size() - got);
        if (n == 0) break;
        got += n;
    }
    job.bytes.resize(got);
    return got > 0;
}

// Text deflates to about a fifth: room for a little more, so that the output seldom grows.
size_t GzipParallelDecoder::expected_output(const Job& job) {
    return static_cast<size_t>(job.end - job.begin) * 5 + (size_t{1} << 16);
}

// Speculative: a chunk after the first begins at the first block start found in it, the window
// before it unknown.
void GzipParallelDecoder::decode(Job& job) {
    try {
        if (!read_job_input(job)) return;
        if (job.first) {
            decode_after(job, job.begin * 8, {});
            return;
        }
        const std::optional<uint64_t> found =
            find_dynamic_block(job.bytes, 0, (job.end - job.begin) * 8, *job.out);
        if (!found) return;
        SpanRequest request;
        request.start_bit = *found;
        request.stop_bit = job.last ? UINT64_MAX : (job.end - job.begin) * 8;
        request.stop_at = StopAt::dynamic_block;
        request.max_output = max_chunk_output;
        request.expected_output = expected_output(job);
        job.result = decode_deflate_span(job.bytes, request, *job.out);
        job.result.bit += job.begin * 8;
        job.start = job.begin * 8 + *found;
    } catch (...) {
        job.error = std::current_exception();
    }
}

// Decodes the chunk from `bit` of the file, which the chunk before ended at, `window` the output
// before it.
void GzipParallelDecoder::decode_after(Job& job, uint64_t bit,
                                       std::span<const unsigned char> window) {
    job.start.reset();
    if (!read_job_input(job) || bit < job.begin * 8) return;
    SpanRequest request;
    request.start_bit = bit - job.begin * 8;
    request.stop_bit = job.last ? UINT64_MAX : (job.end - job.begin) * 8;
    request.stop_at = StopAt::dynamic_block;
    request.max_output = max_chunk_output;
    request.expected_output = expected_output(job);
    request.window_known = true;
    request.window = window;
    job.result = decode_deflate_span(job.bytes, request, *job.out);
    job.result.bit += job.begin * 8;
    job.start = bit;
}

// The marks become bytes, and the chunk's CRC-32 is taken.
void GzipParallelDecoder::resolve(Job& job) {
    job.resolved = job.out->resolve(job.window);
    if (!job.resolved) return;
    job.crc = gzip_crc(gzip_crc(0, job.out->resolved()), job.out->bytes());
}

// Plans the next chunk, the first one once the member's header is read. False when there is
// none to plan.
bool GzipParallelDecoder::plan_one() {
    if (!planning_) return false;
    if (jobs_planned_ == 0) {
        std::vector<unsigned char> head(static_cast<size_t>(std::min<uint64_t>(size_, max_header)));
        size_t got = 0;
        while (got < head.size()) {
            const size_t n = read_at_(got, head.data() + got, head.size() - got);
            if (n == 0) break;
            got += n;
        }
        head.resize(got);
        const std::optional<uint64_t> header = member_header_size(head);
        if (!header) {
            fall_back();
            return false;
        }
        deflate_begin_ = *header;
        next_chunk_ = deflate_begin_;
        end_bit_ = deflate_begin_ * 8;
    }
    auto job = std::make_shared<Job>();
    job->begin = next_chunk_;
    job->end = std::min(size_, next_chunk_ + chunk_size_);
    job->first = jobs_planned_ == 0;
    job->last = job->end >= size_;
    next_chunk_ = job->end;
    ++jobs_planned_;
    if (job->last) planning_ = false;
    jobs_.push_back(job);
    std::lock_guard lock(mutex_);
    to_decode_.push_back(std::move(job));
    work_ready_.notify_one();
    return true;
}

// Links the first job not linked yet when it is decoded, or when nobody decodes it and
// `take_waiting` lets the reading thread do it. False when it must wait, or none is left.
bool GzipParallelDecoder::link_next() {
    if (linked_ >= jobs_.size()) return false;
    const std::shared_ptr<Job> job = jobs_[linked_];
    {
        std::unique_lock lock(mutex_);
        if (job->state == Job::State::decoding) return false;
        if (job->state == Job::State::waiting) {
            // Only the reading thread can take it now, so it needs no guessing.
            if (linked_ > 0 && helpers_ > 0) return false;
            take_waiting(false, job);
            lock.unlock();
            try {
                decode_after(*job, end_bit_, window_);
            } catch (...) {
                job->error = std::current_exception();
            }
            lock.lock();
            job->state = Job::State::decoded;
        }
    }
    ++linked_;
    job->linked = true;
    if (!link(*job)) {
        job->bad = true;
        planning_ = false;
        return false;
    }
    std::lock_guard lock(mutex_);
    job->state = Job::State::resolve_waiting;
    to_resolve_.push_back(job);
    work_ready_.notify_one();
    return true;
}

// Checks that the job begins where the one before ended, decoding it again from there if not,
// and takes the window after it. False when it cannot be delivered.
bool GzipParallelDecoder::link(Job& job) {
    const auto decoded = [&] {
        return !job.error && job.start == end_bit_ &&
               (job.result.end == SpanEnd::boundary || job.result.end == SpanEnd::final_block);
    };
    if (!decoded() && !job.error) {
        try {
            decode_after(job, end_bit_, window_);
        } catch (...) {
            job.error = std::current_exception();
        }
    }
    if (!decoded()) return false;

    // The last 32 KiB of what was delivered before, then of this chunk's output.
    const SpanOutput& out = *job.out;
    const size_t from_bytes = std::min(out.bytes().size(), deflate_window);
    const size_t from_marked = std::min(out.marked().size(), deflate_window - from_bytes);
    const size_t from_window = std::min(window_.size(), deflate_window - from_bytes - from_marked);
    std::vector<unsigned char> next(from_window + from_marked + from_bytes);
    std::copy(window_.end() - static_cast<std::ptrdiff_t>(from_window), window_.end(),
              next.begin());
    if (!resolve_marks(out.marked().last(from_marked), window_, next.data() + from_window))
        return false;
    std::copy(out.bytes().end() - static_cast<std::ptrdiff_t>(from_bytes), out.bytes().end(),
              next.end() - static_cast<std::ptrdiff_t>(from_bytes));
    job.window = std::exchange(window_, std::move(next));
    end_bit_ = job.result.bit;
    if (job.result.end == SpanEnd::final_block) {
        member_ended_ = true;
        planning_ = false;
        trailer_at_ = (end_bit_ + 7) / 8;
        // The chunks planned after the member's end are not its own.
        std::lock_guard lock(mutex_);
        for (size_t i = linked_; i < jobs_.size(); ++i) {
            const auto queued = std::find(to_decode_.begin(), to_decode_.end(), jobs_[i]);
            if (queued != to_decode_.end()) to_decode_.erase(queued);
        }
        jobs_.resize(linked_);
    }
    return true;
}

// Makes the front job's output the one delivered, or ends the member, or hands the file to
// GzipDecoder. False when there is nothing more to deliver in parallel.
bool GzipParallelDecoder::settle_front() {
    if (delivering_) {
        std::lock_guard lock(mutex_);
        spare_outputs_.push_back(std::move(delivering_->out));
        delivering_.reset();
    }
    for (;;) {
        size_t window = 0;
        {
            std::lock_guard lock(mutex_);
            // Every helper busy with a chunk, and one more waiting.
            window = size_t{helpers_} + 2;
        }
        while (jobs_.size() < window && plan_one()) {
        }
        if (sequential_) return false;
        while (link_next()) {
        }
        if (jobs_.empty()) {
            if (member_ended_) {
                parallel_done_ = true;
            } else {
                fall_back();
            }
            return false;
        }
        const std::shared_ptr<Job> front = jobs_.front();
        std::unique_lock lock(mutex_);
        if (!front->linked) {
            if (front->state == Job::State::decoding) work_done_.wait(lock);
            continue;
        }
        if (front->bad) {
            lock.unlock();
            fall_back();
            return false;
        }
        if (front->state == Job::State::resolve_waiting) {
            take_waiting(true, front);
            lock.unlock();
            resolve(*front);
            lock.lock();
            front->state = Job::State::ready;
        }
        while (front->state != Job::State::ready)
            work_done_.wait(lock);
        lock.unlock();
        if (!front->resolved) {
            fall_back();
            return false;
        }
        take_front_output();
        if (delivering_->out->size() > 0) return true;
    }
}

void GzipParallelDecoder::take_front_output() {
    delivering_ = std::move(jobs_.front());
    jobs_.pop_front();
    --linked_;
    const uint64_t size = delivering_->out->size();
    crc_ = crc32_combine(crc_, delivering_->crc, size);
    delivered_ += size;
    consumed_ = std::min(delivering_->end, size_);
    marked_at_ = 0;
    bytes_at_ = 0;
    delivering_->bytes = {};
}

// The member has been delivered: its trailer must agree, and what follows it goes to
// GzipDecoder.
void GzipParallelDecoder::check_trailer() {
    unsigned char trailer[gzip::trailer_size];
    size_t got = 0;
    while (got < gzip::trailer_size) {
        const size_t n = read_at_(trailer_at_ + got, trailer + got, gzip::trailer_size - got);
        if (n == 0) break;
        got += n;
    }
    // GzipDecoder names a trailer cut short or disagreeing exactly as it always has.
    if (got < gzip::trailer_size || gzip::little_endian(trailer, 4) != crc_ ||
        gzip::little_endian(trailer + 4, 4) != static_cast<uint32_t>(delivered_)) {
        fall_back();
        return;
    }
    delivering_.reset();
    consumed_ = trailer_at_ + gzip::trailer_size;
    if (consumed_ >= size_) {
        finished_ = true;
        return;
    }
    sequential_.emplace(path_, 1);
    input_offset_ = consumed_;
}

// GzipDecoder reads the file from its start; what was delivered is skipped once its CRC-32
// agrees.
void GzipParallelDecoder::fall_back() {
    {
        std::lock_guard lock(mutex_);
        to_decode_.clear();
        to_resolve_.clear();
        spare_outputs_.clear();
    }
    jobs_.clear();
    linked_ = 0;
    planning_ = false;
    delivering_.reset();
    sequential_.emplace(path_);
    input_offset_ = 0;
    skip_ = delivered_;
    skip_crc_ = crc_;
    skipped_crc_ = 0;
}

size_t GzipParallelDecoder::read_sequential(char* dst, size_t capacity) {
    size_t out = 0;
    while (out < capacity && !sequential_->done()) {
        if (input_begin_ == input_end_ && !input_eof_) {
            input_.resize(sequential_step);
            const size_t n =
                input_offset_ < size_ ? read_at_(input_offset_, input_.data(), input_.size()) : 0;
            input_offset_ += n;
            input_begin_ = 0;
            input_end_ = n;
            input_eof_ = n == 0;
        }
        const std::span<const unsigned char> in(input_.data() + input_begin_,
                                                input_end_ - input_begin_);
        GzipStep step;
        if (skip_ > 0) {
            skip_buffer_.resize(skip_step);
            step = sequential_->decode(
                in, input_eof_,
                {skip_buffer_.data(), static_cast<size_t>(std::min<uint64_t>(skip_, skip_step))});
            skipped_crc_ = gzip_crc(
                skipped_crc_,
                {reinterpret_cast<const unsigned char*>(skip_buffer_.data()), step.produced});
            skip_ -= step.produced;
            if (skip_ == 0 && skipped_crc_ != skip_crc_)
                fail("damaged gzip data (checksum mismatch)");
        } else {
            step = sequential_->decode(in, input_eof_, {dst + out, capacity - out});
            out += step.produced;
        }
        input_begin_ += step.consumed;
    }
    consumed_ = input_offset_ - (input_end_ - input_begin_);
    return out;
}

size_t GzipParallelDecoder::read(char* dst, size_t capacity) {
    size_t out = 0;
    while (out < capacity) {
        if (sequential_) return out + read_sequential(dst + out, capacity - out);
        if (delivering_) {
            // The chunk's output is its resolved marks, then its plain bytes.
            const auto copy = [&](std::span<const unsigned char> from, size_t& at) {
                // An empty output may have no buffer at all, which memcpy must not be given.
                if (at >= from.size()) return false;
                const size_t n = std::min(capacity - out, from.size() - at);
                std::memcpy(dst + out, from.data() + at, n);
                at += n;
                out += n;
                return true;
            };
            if (copy(delivering_->out->resolved(), marked_at_) ||
                copy(delivering_->out->bytes(), bytes_at_))
                continue;
        }
        if (finished_) break;
        if (parallel_done_) {
            check_trailer();
            continue;
        }
        settle_front();
    }
    return out;
}

}  // namespace ks::detail
