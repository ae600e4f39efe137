// Loading the decompression libraries on first use.
#include "io/decoder_libraries.hpp"

#include "io/shared_library.hpp"

namespace ks::detail {

namespace {

// The run-time names of the libraries the program was built against.
constexpr const char* zlib_soname = KS_ZLIB_SONAME;
constexpr const char* bzip2_soname = KS_BZIP2_SONAME;
constexpr const char* xz_soname = KS_LZMA_SONAME;
constexpr const char* zip_soname = KS_LIBZIP_SONAME;

ZlibLibrary load_zlib() {
    void* handle = open_shared_library(zlib_soname, "gzip files");
    ZlibLibrary lib{};
    bind_symbol(handle, zlib_soname, lib.init2, "inflateInit2_");
    bind_symbol(handle, zlib_soname, lib.inflate, "inflate");
    bind_symbol(handle, zlib_soname, lib.reset, "inflateReset");
    bind_symbol(handle, zlib_soname, lib.end, "inflateEnd");
    return lib;
}

Bzip2Library load_bzip2() {
    void* handle = open_shared_library(bzip2_soname, "bzip2 files");
    Bzip2Library lib{};
    bind_symbol(handle, bzip2_soname, lib.decompress_init, "BZ2_bzDecompressInit");
    bind_symbol(handle, bzip2_soname, lib.decompress, "BZ2_bzDecompress");
    bind_symbol(handle, bzip2_soname, lib.decompress_end, "BZ2_bzDecompressEnd");
    return lib;
}

XzLibrary load_xz() {
    void* handle = open_shared_library(xz_soname, "xz files");
    XzLibrary lib{};
    bind_symbol(handle, xz_soname, lib.stream_decoder, "lzma_stream_decoder");
    bind_symbol(handle, xz_soname, lib.code, "lzma_code");
    bind_symbol(handle, xz_soname, lib.end, "lzma_end");
    return lib;
}

ZipLibrary load_zip() {
    void* handle = open_shared_library(zip_soname, "zip archives");
    ZipLibrary lib{};
    bind_symbol(handle, zip_soname, lib.fdopen, "zip_fdopen");
    bind_symbol(handle, zip_soname, lib.discard, "zip_discard");
    bind_symbol(handle, zip_soname, lib.get_num_entries, "zip_get_num_entries");
    bind_symbol(handle, zip_soname, lib.stat_init, "zip_stat_init");
    bind_symbol(handle, zip_soname, lib.stat_index, "zip_stat_index");
    bind_symbol(handle, zip_soname, lib.strerror, "zip_strerror");
    bind_symbol(handle, zip_soname, lib.fopen_index, "zip_fopen_index");
    bind_symbol(handle, zip_soname, lib.fread, "zip_fread");
    bind_symbol(handle, zip_soname, lib.fclose, "zip_fclose");
    bind_symbol(handle, zip_soname, lib.file_get_error, "zip_file_get_error");
    bind_symbol(handle, zip_soname, lib.error_code_zip, "zip_error_code_zip");
    bind_symbol(handle, zip_soname, lib.error_init_with_code, "zip_error_init_with_code");
    bind_symbol(handle, zip_soname, lib.error_strerror, "zip_error_strerror");
    bind_symbol(handle, zip_soname, lib.error_fini, "zip_error_fini");
    return lib;
}

}  // namespace

const ZlibLibrary& zlib_library() {
    static const ZlibLibrary library = load_zlib();
    return library;
}

const Bzip2Library& bzip2_library() {
    static const Bzip2Library library = load_bzip2();
    return library;
}

const XzLibrary& xz_library() {
    static const XzLibrary library = load_xz();
    return library;
}

const ZipLibrary& zip_library() {
    static const ZipLibrary library = load_zip();
    return library;
}

}  // namespace ks::detail
