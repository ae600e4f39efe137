// The block pipeline: one reading thread, parsing workers, and joining in file order.
#include "load/block_pipeline.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "parallel/run_workers.hpp"

#include "load/parse_block.hpp"

namespace ks::detail {

namespace {

void run_inline(BlockReader& reader, Block& block, const Layout& layout, TableAssembler& assembler,
                const std::function<void()>& after_read) {
    for (uint64_t sequence = 0;; ++sequence) {
        if (block.read_failure) assembler.fail_read(block);
        block.sequence = sequence;
        parse_block(block, layout);
        assembler.add(block);
        if (layout.sink && layout.sink->between_blocks) layout.sink->between_blocks();
        if (block.last) return;
        reader.fill(block);
        after_read();
    }
}

/// Shared state of one threaded run. The mutex guards every member below it.
class Pipeline {
  public:
    Pipeline(const Layout& layout, TableAssembler& assembler)
        : layout_(layout), assembler_(assembler) {}

    void work() {
        for (;;) {
            Block* b = nullptr;
            {
                std::unique_lock lock(mutex_);
                work_ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
                if (queue_.empty()) return;
                b = queue_.front();
                queue_.pop_front();
                if (failure_) {
                    finished_.emplace(b->sequence, b);
                    continue;
                }
            }
            try {
                parse_block(*b, layout_);
            } catch (...) {
                fail();
            }
            join_due(b);
            try {
                if (layout_.sink && layout_.sink->between_blocks) layout_.sink->between_blocks();
            } catch (...) {
                fail();
            }
        }
    }

    /// Hands a filled block to the workers.
    void submit(Block* b) {
        {
            std::lock_guard lock(mutex_);
            b->sequence = submitted_++;
            queue_.push_back(b);
        }
        // Woken after the unlock, the worker does not block at once on the mutex still held
        // here, which would make the reading thread wake it a second time.
        work_ready_.notify_one();
    }

    /// A block whose buffer may be filled again; nullptr once a failure stops the run.
    Block* free_block() {
        std::unique_lock lock(mutex_);
        free_ready_.wait(lock, [&] { return !free_.empty() || failure_; });
        if (failure_) return nullptr;
        Block* b = free_.back();
        free_.pop_back();
        return b;
    }

    void give(Block* b) {
        std::lock_guard lock(mutex_);
        free_.push_back(b);
    }

    /// Waits until every submitted block is joined (or the run failed), then stops the workers.
    void close() {
        std::unique_lock lock(mutex_);
        free_ready_.wait(lock, [&] { return joined_ == submitted_ || failure_; });
        closed_ = true;
        work_ready_.notify_all();
    }

    std::exception_ptr failure() const { return failure_; }

  private:
    // Only running out of memory gets here; the run stops with it.
    void fail() {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        free_ready_.notify_all();
    }

    // Joins the finished blocks that are due in file order. One thread joins at a time.
    void join_due(Block* done) {
        std::unique_lock lock(mutex_);
        finished_.emplace(done->sequence, done);
        if (joining_) return;
        joining_ = true;
        for (;;) {
            const auto it = finished_.find(joined_);
            if (it == finished_.end()) break;
            Block* b = it->second;
            finished_.erase(it);
            if (!failure_) {
                lock.unlock();
                try {
                    assembler_.add(*b);
                } catch (...) {
                    lock.lock();
                    failure_ = std::current_exception();
                    lock.unlock();
                }
                lock.lock();
            }
            ++joined_;
            free_.push_back(b);
            free_ready_.notify_all();
        }
        joining_ = false;
    }

    const Layout& layout_;
    TableAssembler& assembler_;
    std::mutex mutex_;
    std::condition_variable work_ready_, free_ready_;
    std::deque<Block*> queue_;
    std::vector<Block*> free_;
    std::map<uint64_t, Block*> finished_;
    uint64_t submitted_ = 0, joined_ = 0;
    bool joining_ = false;
    bool closed_ = false;
    std::exception_ptr failure_;
};

}  // namespace

void run_blocks(BlockReader& reader, Block& first, const Layout& layout, TableAssembler& assembler,
                unsigned threads, const SourceHelp& source_help,
                const std::function<void()>& after_read) {
    if (threads <= 1 || first.last || first.read_failure) {
        run_inline(reader, first, layout, assembler, after_read);
        return;
    }
    Pipeline pipeline(layout, assembler);
    // Enough blocks that every worker has one while the next is read, and as many again parsed
    // and waiting to be joined: the join, in file order and on one thread at a time, stalls now
    // and then (on fresh column memory, or its thread losing its CPU), and with fewer blocks the
    // reading thread, which paces the run, would stall with it.
    std::vector<std::unique_ptr<Block>> spare;
    for (unsigned i = 0; i < 2 * threads + 1; ++i) {
        spare.push_back(std::make_unique<Block>());
        pipeline.give(spare.back().get());
    }
    Block* failed_read = nullptr;
    // The calling thread reads while the others parse, or help it read.
    run_workers(threads + 1 + source_help.count, [&](unsigned index) {
        if (index > threads) {
            source_help.help();
            return;
        }
        if (index > 0) {
            pipeline.work();
            return;
        }
        // Stops the workers and the helpers however the reading ends.
        struct Close {
            Pipeline& p;
            const SourceHelp& h;
            ~Close() {
                if (h.count > 0) h.stop();
                p.close();
            }
        } closing{pipeline, source_help};
        pipeline.submit(&first);
        for (;;) {
            Block* b = pipeline.free_block();
            if (!b) break;
            reader.fill(*b);
            after_read();
            if (b->read_failure) {
                failed_read = b;
                break;
            }
            pipeline.submit(b);
            if (b->last) break;
        }
    });
    if (pipeline.failure()) std::rethrow_exception(pipeline.failure());
    if (failed_read) assembler.fail_read(*failed_read);
}

}  // namespace ks::detail
