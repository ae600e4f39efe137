// Decompresses bzip2 data block by block, the blocks decoded apart and delivered in file order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/bzip2_block.hpp"
#include "io/bzip2_marks.hpp"

namespace ks::detail {

/// The decompressed bytes of bzip2 data (concatenated streams allowed, each of its own block
/// size). Every block's CRC and every stream's combined CRC are checked. Blocks are found by
/// their magic numbers and decoded on the reading thread, and ahead of it on the threads lent
/// through help(); a window of blocks in flight bounds the memory.
class Bzip2Decoder {
  public:
    /// Reads the compressed bytes with `read_input`, which returns 0 at their end. `name` is the
    /// file's name as messages give it.
    Bzip2Decoder(std::string name, std::function<size_t(unsigned char*, size_t)> read_input);
    Bzip2Decoder(const Bzip2Decoder&) = delete;
    Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;
    ~Bzip2Decoder();

    /// Writes up to `capacity` decompressed bytes to `dst` and returns their count, 0 at the end
    /// only. Throws DataFileError naming the file on data that is not bzip2, damaged (naming the
    /// block's byte offset), truncated or followed by something else; the decoder must not be used
    /// after that.
    size_t read(char* dst, size_t capacity);
    /// Decodes blocks ahead of read() on the calling thread, another than read()'s, until
    /// stop_helping() is called.
    void help();
    /// Makes help() return, at once where it runs and whenever it is called later.
    void stop_helping();
    /// Bytes of compressed data whose decompressed bytes read() has begun to deliver; all of it
    /// once read() has returned 0.
    uint64_t consumed() const { return consumed_; }

  private:
    struct Job;
    // What comes next: a stream's header, a magic that must begin at plan_at_, or nothing.
    enum class Plan { header, magic, stopped };

    // Planning: finding the blocks in the compressed bytes. Only the reading thread plans.
    bool plan_one();
    void plan_magic(uint64_t bit);
    void plan_failure(std::string message);
    bool have_bytes(uint64_t end_byte);
    std::optional<Bzip2Mark> mark_at_or_after(uint64_t bit, uint64_t limit);
    bool read_more();
    void trim_input();

    // Consuming, in file order.
    void settle_front();
    void decode(Job& job, Bzip2Scratch& scratch);
    void extend_front();
    [[noreturn]] void fail(std::string_view what) const;

    std::string name_;
    std::function<size_t(unsigned char*, size_t)> read_input_;

    // Compressed bytes from byte held_begin_ of the data on; marks found in them, in order.
    std::vector<unsigned char> held_;
    uint64_t held_begin_ = 0;
    bool input_end_ = false;
    uint64_t scanned_to_ = 0;  // every mark that begins before this bit is in marks_
    std::vector<Bzip2Mark> marks_;
    Plan plan_ = Plan::header;
    uint64_t plan_at_ = 0;  // the header's byte, or the magic's bit
    int level_ = 9;
    uint64_t streams_ = 0;  // streams whose header was planned

    // What the consumer holds: the front job's bytes being delivered, and the stream's CRC.
    std::vector<char> output_;
    size_t output_at_ = 0;
    uint32_t combined_crc_ = 0;
    uint64_t consumed_ = 0;
    bool done_ = false;
    Bzip2Scratch scratch_;  // the reading thread's

    // Shared with the helping threads; mutex_ guards the jobs' states and what follows it.
    std::mutex mutex_;
    std::condition_variable work_ready_, work_done_;
    std::deque<std::shared_ptr<Job>> jobs_;     // in file order
    std::deque<std::shared_ptr<Job>> waiting_;  // blocks no thread decodes yet, in file order
    unsigned helpers_ = 0;
    bool stop_ = false;
    size_t bytes_waiting_ = 0;  // decoded by the jobs that are done and not yet delivered
};

}  // namespace ks::detail
