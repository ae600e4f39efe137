// Streams for tests of reading standard input, pipes and FIFOs: bytes written by a thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace ks::test {

namespace detail {

inline void write_and_close(int fd, std::string bytes) {
    // A reader that stops early makes write fail rather than end the test run: SIGPIPE is sent
    // to the writing thread, which holds it back until it ends.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const char* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(fd, at, left);
        if (put <= 0) break;  // the reader stopped early
        at += put;
        left -= static_cast<size_t>(put);
    }
    ::close(fd);
}

}  // namespace detail

/// Standard input replaced by a pipe that a thread fills with `bytes`, then closes; the old
/// standard input comes back at the end of the scope. Readers of the pipe must be gone by then.
class StdinFromPipe {
  public:
    explicit StdinFromPipe(std::string bytes) {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
        writer_ = std::thread(detail::write_and_close, ends[1], std::move(bytes));
    }
    ~StdinFromPipe() {
        ::dup2(saved_, STDIN_FILENO);  // closes the pipe's reading end: a blocked writer fails
        ::close(saved_);
        writer_.join();
    }
    StdinFromPipe(const StdinFromPipe&) = delete;
    StdinFromPipe& operator=(const StdinFromPipe&) = delete;

  private:
    int saved_ = -1;
    std::thread writer_;
};

/// A FIFO at `path` that a thread writes `bytes` into once a reader opens it, then closes.
class FifoFeed {
  public:
    FifoFeed(const std::filesystem::path& path, std::string bytes) : path_(path) {
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        writer_ = std::thread([p = path_.string(), b = std::move(bytes)]() mutable {
            const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) detail::write_and_close(fd, std::move(b));
        });
    }
    ~FifoFeed() {
        // Stands in for a reader that never came, so that the writer's open returns, and leaves
        // at once, so that its writing fails.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        writer_.join();
    }
    FifoFeed(const FifoFeed&) = delete;
    FifoFeed& operator=(const FifoFeed&) = delete;

  private:
    std::filesystem::path path_;
    std::thread writer_;
};

}  // namespace ks::test
