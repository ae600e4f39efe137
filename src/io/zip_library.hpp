// libzip, loaded when the first zip archive is opened.
#pragma once

#include <zip.h>

namespace ks::detail {

// libzip brings libcrypto with it, and mapping and relocating both would add about a millisecond
// to every start, whatever the file. So it is opened with the first zip archive, and its
// functions are called through this table.
struct ZipLibrary {
    decltype(&::zip_fdopen) fdopen;
    decltype(&::zip_discard) discard;
    decltype(&::zip_get_num_entries) get_num_entries;
    decltype(&::zip_stat_init) stat_init;
    decltype(&::zip_stat_index) stat_index;
    decltype(&::zip_strerror) strerror;
    decltype(&::zip_fopen_index) fopen_index;
    decltype(&::zip_fread) fread;
    decltype(&::zip_fclose) fclose;
    decltype(&::zip_file_get_error) file_get_error;
    decltype(&::zip_error_code_zip) error_code_zip;
    decltype(&::zip_error_init_with_code) error_init_with_code;
    decltype(&::zip_error_strerror) error_strerror;
    decltype(&::zip_error_fini) error_fini;
};

// Returns libzip, loaded on the first call and the same for the rest of the run. Throws
// std::runtime_error naming the library when it is not installed.
const ZipLibrary& zip_library();

}  // namespace ks::detail
