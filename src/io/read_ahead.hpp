// The next chunks of a file read on a lent thread while the caller decodes the current one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ks::detail {

/// Feeds a decoder its compressed input chunk by chunk. Until a thread lends itself through
/// run(), the decoding thread reads each chunk itself in next(); from then on run() reads up to
/// `depth` chunks ahead and next() only swaps buffers, so that the decoding thread, which paces a
/// load, spends no time in read(2) and its copy out of the page cache.
class ReadAhead {
  public:
    using Buffer = std::unique_ptr<unsigned char[]>;
    /// Reads up to `n` bytes to `dst`; 0 at the end of the data. May throw.
    using ReadFn = std::function<size_t(unsigned char* dst, size_t n)>;

    /// Chunks of up to `chunk_size` bytes, each read to `headroom` bytes into its buffer.
    ReadAhead(ReadFn read, size_t chunk_size, size_t headroom, unsigned depth);

    /// A buffer of the size that next() takes.
    Buffer make_buffer() const;

    /// The next chunk of the data, in order, at `headroom` bytes into `buffer`, which may come
    /// back another buffer of the same size. Returns its size, 0 at the end of the data (or for
    /// `read` returning 0). Waits for a chunk being read ahead; rethrows the failure of the read
    /// that stopped run(), once the chunks read before it are taken. On the decoding thread only.
    size_t next(Buffer& buffer);
    /// Bytes that next() has given so far, fewer than were read while chunks wait ahead. On the
    /// decoding thread only.
    uint64_t taken() const { return taken_; }

    /// On a lent thread: reads ahead until the data ends, a read fails, or stop() is called;
    /// returns at once when stop() came first or another run() is under way.
    void run();
    /// Makes run() return, now or whenever it is called; the decoding thread then reads the
    /// chunks not yet read itself again.
    void stop();

  private:
    struct Chunk {
        Buffer buffer;
        size_t size;
    };

    ReadFn read_;
    size_t chunk_size_;
    size_t headroom_;
    unsigned depth_;
    uint64_t taken_ = 0;  // the decoding thread's own
    // Guards every member below it.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool stopped_ = false;
    std::deque<Chunk> ready_;
    std::vector<Buffer> free_;
    std::exception_ptr failure_;  // ended run(), after the chunks of ready_
};

}  // namespace ks::detail
