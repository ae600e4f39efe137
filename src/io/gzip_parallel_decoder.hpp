// The first gzip member of a regular file decoded in chunks on several threads, delivered in
// file order; the sequential decoder for everything it does not vouch for.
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
#include <vector>

#include "io/deflate_span.hpp"
#include "io/gzip_decoder.hpp"

namespace ks::detail {

/// The decompressed bytes of the gzip data of a regular file, as GzipDecoder gives them, with its
/// messages. The deflate data of the first member is cut into chunks of about `chunk_size`
/// compressed bytes; on the threads lent through help(), each chunk after the first finds a block
/// start in its bytes and decodes from it with the window before it unknown. In file order, a
/// chunk counts only when it began where the chunk before it ended; otherwise it is decoded again
/// from there, the window known. The member's CRC-32 and length are checked against its trailer.
/// Anything unusual (a damaged or truncated member, one that fails its check, a header this does
/// not read) hands the file to GzipDecoder from its start, the bytes already delivered skipped
/// once their CRC-32 is seen to agree; whatever follows the first member goes to GzipDecoder too.
class GzipParallelDecoder {
  public:
    /// Reads up to `n` bytes at `offset` of the file to `dst`, 0 at its end; called on any
    /// thread, at once on several.
    using ReadAt = std::function<size_t(uint64_t offset, unsigned char* dst, size_t n)>;

    /// `path` names the file in messages; `size` is where its data ends.
    GzipParallelDecoder(std::string path, uint64_t size, ReadAt read_at, size_t chunk_size);
    GzipParallelDecoder(const GzipParallelDecoder&) = delete;
    GzipParallelDecoder& operator=(const GzipParallelDecoder&) = delete;
    ~GzipParallelDecoder();

    /// Writes up to `capacity` decompressed bytes to `dst` and returns their count, 0 at the end
    /// only. Throws DataFileError naming the file as GzipDecoder does; the decoder must not be
    /// used after that.
    size_t read(char* dst, size_t capacity);
    /// Decodes chunks ahead of read() on the calling thread, another than read()'s, until
    /// stop_helping() is called.
    void help();
    /// Makes help() return, at once where it runs and whenever it is called later.
    void stop_helping();
    /// Bytes of the file whose decompressed bytes read() has begun to deliver.
    uint64_t consumed() const { return consumed_; }

  private:
    struct Job;

    bool plan_one();
    void decode(Job& job);
    void decode_after(Job& job, uint64_t bit, std::span<const unsigned char> window);
    void resolve(Job& job);
    bool read_job_input(Job& job);
    static size_t expected_output(const Job& job);
    bool link_next();
    bool link(Job& job);
    void check_trailer();
    bool settle_front();
    void take_front_output();
    void fall_back();
    size_t read_sequential(char* dst, size_t capacity);
    std::shared_ptr<Job> take_waiting(bool resolving, const std::shared_ptr<Job>& chosen = {});
    [[noreturn]] void fail(std::string_view what) const;

    std::string path_;
    uint64_t size_;
    ReadAt read_at_;
    size_t chunk_size_;

    // Planning, on the reading thread.
    uint64_t deflate_begin_ = 0;
    uint64_t next_chunk_ = 0;  // the byte where the next chunk to plan begins
    uint64_t jobs_planned_ = 0;
    bool planning_ = true;

    // Linking, in file order on the reading thread: where the last linked chunk ended, and the
    // 32 KiB of output before that.
    uint64_t linked_ = 0;  // jobs of jobs_ linked
    uint64_t end_bit_ = 0;
    std::vector<unsigned char> window_;
    bool member_ended_ = false;
    uint64_t trailer_at_ = 0;

    // Delivery.
    std::shared_ptr<Job> delivering_;
    size_t marked_at_ = 0;
    size_t bytes_at_ = 0;
    uint32_t crc_ = 0;
    uint64_t delivered_ = 0;
    uint64_t consumed_ = 0;
    bool parallel_done_ = false;  // the member's chunks are delivered
    bool finished_ = false;       // and its trailer agrees, at the end of the file

    // The sequential decoder, once handed the file: from its start with `skip_` bytes already
    // delivered (whose CRC-32 must be `skip_crc_`), or after the first member.
    std::optional<GzipDecoder> sequential_;
    std::vector<unsigned char> input_;
    size_t input_begin_ = 0;
    size_t input_end_ = 0;
    bool input_eof_ = false;
    uint64_t input_offset_ = 0;
    uint64_t skip_ = 0;
    uint32_t skip_crc_ = 0;
    uint32_t skipped_crc_ = 0;
    std::vector<char> skip_buffer_;

    // Shared with the helping threads; mutex_ guards the jobs' states and what follows it.
    std::mutex mutex_;
    std::condition_variable work_ready_, work_done_;
    std::deque<std::shared_ptr<Job>> jobs_;  // in file order
    std::deque<std::shared_ptr<Job>> to_decode_, to_resolve_;
    std::vector<std::unique_ptr<SpanOutput>> spare_outputs_;
    unsigned helpers_ = 0;
    bool stop_ = false;
};

}  // namespace ks::detail
