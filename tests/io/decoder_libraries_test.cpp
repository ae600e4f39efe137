// The decoder libraries are opened with the first file of their format, never at start-up.
#include "io/decoder_libraries.hpp"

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
    const ks::detail::SharedLibrary zlib =
        ks::detail::open_shared_library(KS_TEST_ZLIB_SONAME, "gzip files");
    int (*function)(int) = nullptr;
    const std::string message = thrown_message([&] { zlib.bind(function, "ks_no_such_function"); });
    EXPECT_EQ(message, std::string(KS_TEST_ZLIB_SONAME) + " lacks ks_no_such_function");
    EXPECT_EQ(function, nullptr);
}

TEST(DecoderLibraries, EachLoadsOnceWithEveryFunctionBound) {
    const ks::detail::ZlibLibrary& zlib = ks::detail::zlib_library();
    EXPECT_EQ(&zlib, &ks::detail::zlib_library());
    EXPECT_TRUE(zlib.init2 && zlib.inflate && zlib.reset && zlib.end);
    const ks::detail::Bzip2Library& bzip2 = ks::detail::bzip2_library();
    EXPECT_TRUE(bzip2.decompress_init && bzip2.decompress && bzip2.decompress_end);
    const ks::detail::XzLibrary& xz = ks::detail::xz_library();
    EXPECT_TRUE(xz.stream_decoder && xz.code && xz.end);
    const ks::detail::ZipLibrary& zip = ks::detail::zip_library();
    EXPECT_TRUE(zip.fdopen && zip.fread && zip.error_fini);
}

// The libraries the tool loads at start-up, one line each. The dynamic loader lists them and exits
// when this variable is set (ldd works so).
std::string start_up_libraries() {
    return ks::test::shell_output("LD_TRACE_LOADED_OBJECTS=1 '" KS_BINARY "'")
        .value_or("(the tool could not be run)");
}

TEST(DecoderLibraries, TheToolStartsWithoutAny) {
    const std::string listing = start_up_libraries();
    ASSERT_NE(listing.find("libc.so"), std::string::npos) << listing;
    for (const char* library : {"libz.so", "libbz2.so", "liblzma.so", "libzip.so", "libcrypto.so"})
        EXPECT_EQ(listing.find(library), std::string::npos) << library << " in\n" << listing;
}

// The release build links the C++ runtime in and leaves out libm, which nothing calls: the C
// library, the loader and the kernel's vDSO are all that start-up maps.
TEST(StartUp, TheToolLoadsNothingButTheCLibrary) {
#ifndef KS_TEST_LEAN_LINK
    GTEST_SKIP() << "this build links the libraries the compiler chooses";
#endif
    const std::string listing = start_up_libraries();
    ASSERT_NE(listing.find("libc.so.6"), std::string::npos) << listing;
    for (std::size_t at = 0; at < listing.size(); at = listing.find('\n', at) + 1) {
        const std::string line = listing.substr(at, listing.find('\n', at) - at);
        EXPECT_TRUE(line.find("libc.so.6") != std::string::npos ||
                    line.find("ld-linux") != std::string::npos ||
                    line.find("linux-vdso") != std::string::npos)
            << line;
    }
}

}  // namespace
