// Loading the decompression libraries on first use.
#include "io/decoder_libraries.hpp"

#include "io/shared_library.hpp"

namespace ks::detail {

namespace {

// The libraries are opened by the run-time names (SONAMEs) of those the program was built
// against.
ZlibLibrary load_zlib() {
    // The table outlives this local handle, so its pointers stay usable only while the library
    // remains mapped after the handle is destroyed.
    const SharedLibrary zlib = open_shared_library(KS_ZLIB_SONAME, "gzip files");
    ZlibLibrary lib{};
    zlib.bind(lib.init2, "inflateInit2_");
    zlib.bind(lib.inflate, "inflate");
    // inflateReset and inflateEnd have the same signature, so swapping these two names would still
    // compile and go wrong only at run time.
    zlib.bind(lib.reset, "inflateReset");
    zlib.bind(lib.end, "inflateEnd");
    return lib;
}

Bzip2Library load_bzip2() {
    const SharedLibrary bzip2 = open_shared_library(KS_BZIP2_SONAME, "bzip2 files");
    Bzip2Library lib{};
    bzip2.bind(lib.decompress_init, "BZ2_bzDecompressInit");
    bzip2.bind(lib.decompress, "BZ2_bzDecompress");
    bzip2.bind(lib.decompress_end, "BZ2_bzDecompressEnd");
    return lib;
}

XzLibrary load_xz() {
    const SharedLibrary xz = open_shared_library(KS_LZMA_SONAME, "xz files");
    XzLibrary lib{};
    // Nothing is bound to prepare the stream struct, since lzma.h supplies LZMA_STREAM_INIT as a
    // macro.
    xz.bind(lib.stream_decoder, "lzma_stream_decoder");
    xz.bind(lib.code, "lzma_code");
    xz.bind(lib.end, "lzma_end");
    return lib;
}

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
    // zip_fdopen reports failure as a bare int with no archive to query; init_with_code, strerror
    // and fini, in that order, turn such a code into text.
    zip.bind(lib.error_init_with_code, "zip_error_init_with_code");
    zip.bind(lib.error_strerror, "zip_error_strerror");
    zip.bind(lib.error_fini, "zip_error_fini");
    return lib;
}

}  // namespace

const ZlibLibrary& zlib_library() {
    // Initialising a function-local static is thread-safe: concurrent first callers wait for a
    // single load. If the load throws, the static stays uninitialised and the next call tries
    // again.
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
