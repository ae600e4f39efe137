// Loading libzip on first use.
#include "io/zip_library.hpp"

#include "io/shared_library.hpp"

namespace ks::detail {

namespace {

// The library is opened by the run-time name (SONAME) of the one the program was built against.
// The package's dependency on libzip is worked out from the quoted function names below (see
// CMakeLists.txt).
ZipLibrary load_zip() {
    const SharedLibrary zip = open_shared_library(KS_LIBZIP_SONAME, "zip archives");
    ZipLibrary lib{};
    zip.bind(lib.fdopen, "zip_fdopen");
    zip.bind(lib.discard, "zip_discard");
    zip.bind(lib.get_num_entries, "zip_get_num_entries");
    zip.bind(lib.stat_init, "zip_stat_init");
    zip.bind(lib.stat_index, "zip_stat_index");
    zip.bind(lib.strerror, "zip_strerror");
    zip.bind(lib.fopen_index, "zip_fopen_index");
    zip.bind(lib.fread, "zip_fread");
    zip.bind(lib.fclose, "zip_fclose");
    zip.bind(lib.file_get_error, "zip_file_get_error");
    zip.bind(lib.error_code_zip, "zip_error_code_zip");
    zip.bind(lib.error_init_with_code, "zip_error_init_with_code");
    zip.bind(lib.error_strerror, "zip_error_strerror");
    zip.bind(lib.error_fini, "zip_error_fini");
    return lib;
}

}  // namespace

const ZipLibrary& zip_library() {
    static const ZipLibrary library = load_zip();
    return library;
}

}  // namespace ks::detail
