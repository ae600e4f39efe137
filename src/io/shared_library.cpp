// Opening shared libraries at run time.
#include "io/shared_library.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace ks::detail {

void* open_shared_library(const char* soname, const char* purpose) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw std::runtime_error(std::string(purpose) + " need " + soname +
                                 ", which cannot be loaded: " + dlerror());
    }
    return handle;
}

void* library_symbol(void* handle, const char* soname, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) throw std::runtime_error(std::string(soname) + " lacks " + name);
    return symbol;
}

}  // namespace ks::detail
