// libFuzzer entry point: CSV reader, typing and echo.
#include "targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ks::fuzz::csv_target(data, size);
    return 0;
}
