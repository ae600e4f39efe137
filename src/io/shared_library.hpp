// Shared libraries opened when an input first needs them rather than at every start.
#pragma once

namespace ks::detail {

/// A shared library opened for the rest of the run (never closed: its functions are used until
/// exit).
struct SharedLibrary {
    void* handle;
    const char* soname;

    /// Points `function` at `name` in the library. Throws std::runtime_error naming both when the
    /// library lacks it.
    template <class F>
    void bind(F& function, const char* name) const {
        function = reinterpret_cast<F>(symbol(name));
    }
    void* symbol(const char* name) const;
};

/// Opens the shared library `soname`. Throws std::runtime_error naming the library and `purpose`,
/// the inputs that need it, when it cannot be loaded.
SharedLibrary open_shared_library(const char* soname, const char* purpose);

}  // namespace ks::detail
