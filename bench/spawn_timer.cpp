// Start-up timer: runs one command many times, its output going to /dev/null, and prints the
// median, 10th and 90th percentile of the wall time of one run, in milliseconds.
//
// Usage: spawn_timer RUNS COMMAND [ARG...]
// The command is started with posix_spawn, as a shell or a script starts it; a Python runner would
// add its own fork cost to every figure. Exits 1 when a run fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: spawn_timer RUNS COMMAND [ARG...]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        pid_t child = 0;
        const int rc = posix_spawn(&child, argv[2], &files, nullptr, argv + 2, environ);
        if (rc != 0) {
            std::fprintf(stderr, "spawn_timer: cannot start %s: %s\n", argv[2], std::strerror(rc));
            return 1;
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        const auto end = std::chrono::steady_clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "spawn_timer: run %d of %s failed (status %d)\n", i + 1, argv[2],
                         status);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double share) {
        return ms[static_cast<size_t>(share * static_cast<double>(ms.size() - 1))];
    };
    std::printf("%.3f %.3f %.3f\n", at(0.5), at(0.1), at(0.9));
    return 0;
}
