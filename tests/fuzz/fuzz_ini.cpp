// libFuzzer entry point: INI reader and data file lookup.
#include "targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ks::fuzz::ini_target(data, size);
    return 0;
}
