// libFuzzer entry point: the tool's own deflate decoder.
#include "targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ks::fuzz::deflate_span_target(data, size);
    return 0;
}
