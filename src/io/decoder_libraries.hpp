// The decompression libraries, loaded when the first file of their format is opened.
#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zip.h>
#include <zlib.h>

namespace ks::detail {

// Scripts run the tool over small plain files many times, and every library linked at build
// time is mapped and relocated at every start whether the file needs it or not. So each decoder
// library is opened with the first file of its format, and its functions are called through
// these tables. libzip counts most: it brings libcrypto with it.

struct ZlibLibrary {
    decltype(&::inflateInit2_) init2;  // behind zlib's inflateInit2 macro
    decltype(&::inflate) inflate;
    decltype(&::inflateReset) reset;
    decltype(&::inflateEnd) end;
};

struct Bzip2Library {
    decltype(&::BZ2_bzDecompressInit) decompress_init;
    decltype(&::BZ2_bzDecompress) decompress;
    decltype(&::BZ2_bzDecompressEnd) decompress_end;
};

struct XzLibrary {
    decltype(&::lzma_stream_decoder) stream_decoder;
    decltype(&::lzma_code) code;
    decltype(&::lzma_end) end;
};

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

// Each returns its library, loaded on the first call and the same for the rest of the run.
// They throw std::runtime_error naming the library when it is not installed.
const ZlibLibrary& zlib_library();
const Bzip2Library& bzip2_library();
const XzLibrary& xz_library();
const ZipLibrary& zip_library();

}  // namespace ks::detail
