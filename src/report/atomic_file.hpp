// Writing a file so that readers see either the old one or the whole new one, never a part.
#pragma once

#include <string>
#include <string_view>

namespace ks::report {

/// Writes `content` to a temporary file beside `path` and renames it over `path` once it is
/// complete and flushed; the new file has the permissions a newly created file gets (0666 less
/// the umask). On any failure the temporary file is removed, `path` is left as it was, and
/// OutputError names the path and the system's reason. A symbolic link is followed: the file it
/// names is replaced, the link kept. A device or a pipe (`/dev/null`, a FIFO) is written in
/// place, as no rename may replace it.
void write_file_atomically(const std::string& path, std::string_view content);

}  // namespace ks::report
