// Chunks handed from a reading thread to the decoding one in file order.
#include "io/read_ahead.hpp"

#include <utility>

namespace ks::detail {

ReadAhead::ReadAhead(ReadFn read, size_t chunk_size, size_t headroom, unsigned depth)
    : read_(std::move(read)), chunk_size_(chunk_size), headroom_(headroom), depth_(depth) {}

ReadAhead::Buffer ReadAhead::make_buffer() const {
    return std::make_unique_for_overwrite<unsigned char[]>(headroom_ + chunk_size_);
}

size_t ReadAhead::next(Buffer& buffer) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !running_ || !ready_.empty() || failure_; });
    if (ready_.empty()) {
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        // No run() under way, nor can one begin while the lock is held: the file is this
        // thread's to read.
        const size_t size = read_(buffer.get() + headroom_, chunk_size_);
        taken_ += size;
        return size;
    }
    Chunk& chunk = ready_.front();
    std::swap(buffer, chunk.buffer);
    const size_t size = chunk.size;
    taken_ += size;
    free_.push_back(std::move(chunk.buffer));
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return size;
}

void ReadAhead::run() {
    {
        const std::lock_guard lock(mutex_);
        if (stopped_ || running_) return;
        running_ = true;
    }
    for (;;) {
        Buffer buffer;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                return stopped_ || !free_.empty() || ready_.size() + free_.size() < depth_;
            });
            if (stopped_) break;
            if (!free_.empty()) {
                buffer = std::move(free_.back());
                free_.pop_back();
            }
        }
        // Buffers are made here, on the lent thread, as the reading gets ahead.
        if (!buffer) buffer = make_buffer();
        size_t size = 0;
        std::exception_ptr failure;
        try {
            size = read_(buffer.get() + headroom_, chunk_size_);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        if (failure) {
            failure_ = failure;
            break;
        }
        ready_.push_back({std::move(buffer), size});
        changed_.notify_all();
        if (size == 0) break;
    }
    {
        const std::lock_guard lock(mutex_);
        running_ = false;
    }
    changed_.notify_all();
}

void ReadAhead::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

}  // namespace ks::detail
