// Loading libzip on first use.
#include "io/zip_library.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace ks::detail {

namespace {

// The run-time name of the libzip the program was built against.
constexpr const char* libzip_soname = KS_LIBZIP_SONAME;

template <class F>
void bind(void* handle, F& function, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) throw std::runtime_error(std::string(libzip_soname) + " lacks " + name);
    function = reinterpret_cast<F>(symbol);
}

ZipLibrary load() {
    void* handle = dlopen(libzip_soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw std::runtime_error(std::string("zip archives need ") + libzip_soname +
                                 ", which cannot be loaded: " + dlerror());
    ZipLibrary lib{};
    bind(handle, lib.fdopen, "zip_fdopen");
    bind(handle, lib.discard, "zip_discard");
    bind(handle, lib.get_num_entries, "zip_get_num_entries");
    bind(handle, lib.stat_init, "zip_stat_init");
    bind(handle, lib.stat_index, "zip_stat_index");
    bind(handle, lib.strerror, "zip_strerror");
    bind(handle, lib.fopen_index, "zip_fopen_index");
    bind(handle, lib.fread, "zip_fread");
    bind(handle, lib.fclose, "zip_fclose");
    bind(handle, lib.file_get_error, "zip_file_get_error");
    bind(handle, lib.error_code_zip, "zip_error_code_zip");
    bind(handle, lib.error_init_with_code, "zip_error_init_with_code");
    bind(handle, lib.error_strerror, "zip_error_strerror");
    bind(handle, lib.error_fini, "zip_error_fini");
    // The handle stays open for the rest of the run: the functions are used until exit.
    return lib;
}

}  // namespace

const ZipLibrary& zip_library() {
    static const ZipLibrary library = load();
    return library;
}

}  // namespace ks::detail
