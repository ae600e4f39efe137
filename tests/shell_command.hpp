// Running a shell command from a test and reading what it prints.
#pragma once

#include <stdio.h>

#include <optional>
#include <string>

namespace ks::test {

/// Everything `command` prints on standard output, run by /bin/sh; nothing when the shell cannot
/// be started or ends with a status other than 0.
inline std::optional<std::string> shell_output(const std::string& command) {
    FILE* shell = ::popen(command.c_str(), "r");
    if (shell == nullptr) return std::nullopt;
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, shell)) > 0)
        text.append(buffer, n);
    if (::pclose(shell) != 0) return std::nullopt;
    return text;
}

}  // namespace ks::test
