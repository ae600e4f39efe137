// libFuzzer entry point: the decompressing data file reader.
#include "targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ks::fuzz::data_reader_target(data, size);
    return 0;
}
