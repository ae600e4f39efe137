// libzip is opened with the first zip archive; the other decoder libraries are linked as usual.
#include "io/zip_library.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "io/shared_library.hpp"
#include "shell_command.hpp"

namespace {

std::string thrown_message(auto&& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

TEST(SharedLibrary, AMissingLibraryNamesItselfAndWhatNeedsIt) {
    const std::string message = thrown_message(
        [] { ks::detail::open_shared_library("libks-absent.so.9", "test archives"); });
    EXPECT_NE(message.find("test archives need libks-absent.so.9, which cannot be loaded"),
              std::string::npos)
        << message;
}

TEST(SharedLibrary, AMissingFunctionNamesTheLibraryAndTheFunction) {
    const ks::detail::SharedLibrary zip =
        ks::detail::open_shared_library(KS_TEST_LIBZIP_SONAME, "zip archives");
    int (*function)(int) = nullptr;
    const std::string message = thrown_message([&] { zip.bind(function, "ks_no_such_function"); });
    EXPECT_EQ(message, std::string(KS_TEST_LIBZIP_SONAME) + " lacks ks_no_such_function");
    EXPECT_EQ(function, nullptr);
}

TEST(ZipLibrary, LoadsOnceWithEveryFunctionBound) {
    const ks::detail::ZipLibrary& zip = ks::detail::zip_library();
    EXPECT_EQ(&zip, &ks::detail::zip_library());
    const void* functions[] = {
        reinterpret_cast<const void*>(zip.fdopen),
        reinterpret_cast<const void*>(zip.discard),
        reinterpret_cast<const void*>(zip.get_num_entries),
        reinterpret_cast<const void*>(zip.stat_init),
        reinterpret_cast<const void*>(zip.stat_index),
        reinterpret_cast<const void*>(zip.strerror),
        reinterpret_cast<const void*>(zip.fopen_index),
        reinterpret_cast<const void*>(zip.fread),
        reinterpret_cast<const void*>(zip.fclose),
        reinterpret_cast<const void*>(zip.file_get_error),
        reinterpret_cast<const void*>(zip.error_code_zip),
        reinterpret_cast<const void*>(zip.error_init_with_code),
        reinterpret_cast<const void*>(zip.error_strerror),
        reinterpret_cast<const void*>(zip.error_fini),
    };
    for (size_t i = 0; i < std::size(functions); ++i)
        EXPECT_NE(functions[i], nullptr) << "function " << i << " of the table";
}

// What readelf (binutils, which the compiler needs) prints about the tool, in the C locale.
std::string readelf(const char* options) {
    return ks::test::shell_output(std::string("LC_ALL=C readelf ") + options + " '" KS_BINARY "'")
        .value_or("(readelf could not be run)");
}

// The libraries the tool loads at start-up, with those they need in turn, one line each. The
// dynamic loader lists them and exits when this variable is set (ldd works so).
std::string start_up_libraries() {
    return ks::test::shell_output("LD_TRACE_LOADED_OBJECTS=1 '" KS_BINARY "'")
        .value_or("(the tool could not be run)");
}

struct Library {
    const char* soname;
    bool linked;  // named by the tool and loaded at every start
};

// libzip and the libcrypto it needs must stay out of every start; the package's dependencies on
// the others are read off the tool's NEEDED entries. gzip is inflated by ISA-L alone: zlib comes
// only with libzip. bzip2 is decoded without libbz2.
constexpr Library libraries[] = {
    {KS_TEST_ISAL_SONAME, true},    {KS_TEST_BZIP2_SONAME, false}, {KS_TEST_LZMA_SONAME, true},
    {KS_TEST_ZSTD_SONAME, true},    {"libstdc++.so.6", true},      {"libc.so.6", true},
    {KS_TEST_LIBZIP_SONAME, false}, {"libcrypto.so", false},       {KS_TEST_ZLIB_SONAME, false},
};

TEST(Linking, TheToolNeedsTheDecoderLibrariesButLibzip) {
    const std::string dynamic = readelf("-d");
    for (const Library& library : libraries) {
        const bool needed =
            dynamic.find(std::string("Shared library: [") + library.soname) != std::string::npos;
        EXPECT_EQ(needed, library.linked) << library.soname << " in\n" << dynamic;
    }
}

TEST(Linking, TheToolStartsWithoutLibzip) {
    const std::string listing = start_up_libraries();
    for (const Library& library : libraries) {
        const bool loaded = listing.find(library.soname) != std::string::npos;
        EXPECT_EQ(loaded, library.linked) << library.soname << " in\n" << listing;
    }
}

// The hardening the package tools look for: a position-independent executable, relocations made
// read-only after they are all bound at start, and no segment both writable and executable.
TEST(Hardening, TheToolIsBuiltWithIt) {
#ifndef KS_TEST_HARDENED
    GTEST_SKIP() << "this build is configured without hardening";
#endif
    struct Check {
        const char* options;
        const char* text;
        bool present;
    };
    const Check checks[] = {
        {"-h", "DYN (Position-Independent Executable file)", true},
        {"-d", "(FLAGS)              BIND_NOW", true},
        {"-d", "(FLAGS_1)            Flags: NOW PIE", true},
        {"-lW", "GNU_RELRO", true},
        {"-lW", "GNU_STACK", true},
        {"-lW", " RWE ", false},
    };
    for (const Check& check : checks) {
        const std::string output = readelf(check.options);
        EXPECT_EQ(output.find(check.text) != std::string::npos, check.present)
            << "readelf " << check.options << (check.present ? " lacks" : " shows") << " '"
            << check.text << "':\n"
            << output;
    }
}

}  // namespace
