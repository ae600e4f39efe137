// Shared libraries opened when an input first needs them rather than at every start.
#pragma once

namespace ks::detail {

/// Opens the shared library `soname` for the rest of the run (it is never closed: its functions
/// are used until exit). Throws std::runtime_error naming the library and `purpose`, the inputs
/// that need it, when it cannot be loaded.
void* open_shared_library(const char* soname, const char* purpose);

/// The address of `name` in the library `handle` opened as `soname`. Throws std::runtime_error
/// naming both when the library lacks it.
void* library_symbol(void* handle, const char* soname, const char* name);

/// Points `function` at `name` in the library.
template <class F>
void bind_symbol(void* handle, const char* soname, F& function, const char* name) {
    function = reinterpret_cast<F>(library_symbol(handle, soname, name));
}

}  // namespace ks::detail
