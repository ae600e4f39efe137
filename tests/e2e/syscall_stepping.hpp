// Stepping a traced child from system call to system call, for the runs that hold the tool at a
// chosen moment of its reading.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace ks::test {

/// What the descriptor `fd` of process `pid` names; empty when it names nothing.
inline std::string fd_target(pid_t pid, int64_t fd) {
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(link, error);
    return error ? std::string() : target.string();
}

inline bool is_open_call(uint64_t number) {
#ifdef SYS_open
    if (number == SYS_open) return true;
#endif
    return number == SYS_openat;
}

/// Steps the traced child from system call to system call until `wanted(number, first
/// argument, result)` holds at the exit of one; false when the child stopped otherwise first.
template <class Wanted>
bool step_to_exit_of(pid_t child, int& status, Wanted wanted) {
    uint64_t entered = UINT64_MAX;
    uint64_t first_argument = 0;
    int pending_signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, pending_signal);
        pending_signal = 0;
        if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return false;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pending_signal = WSTOPSIG(status);  // a signal of its own: delivered on resuming
            continue;
        }
        __ptrace_syscall_info call{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof call), &call) <=
            0)
            continue;
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
            entered = call.entry.nr;
            first_argument = call.entry.args[0];
        } else if (call.op == PTRACE_SYSCALL_INFO_EXIT && !call.exit.is_error &&
                   wanted(entered, first_argument, call.exit.rval)) {
            return true;
        }
    }
}

}  // namespace ks::test
