// Opening shared libraries at run time.
#include "io/shared_library.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace ks::detail {

// Wraps dlopen and dlsym so that a null result becomes an exception rather than a pointer to test;
// the struct keeps the caller's `soname` pointer, not a copy, so that string must outlive it.
SharedLibrary open_shared_library(const char* soname, const char* purpose) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw std::runtime_error(std::string(purpose) + " need " + soname +
                                 ", which cannot be loaded: " + dlerror());
    }
    return {handle, soname};
}

void* SharedLibrary::symbol(const char* name) const {
    void* found = dlsym(handle, name);
    if (found == nullptr) throw std::runtime_error(std::string(soname) + " lacks " + name);
    return found;
}

}  // namespace ks::detail
