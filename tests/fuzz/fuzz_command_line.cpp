// libFuzzer entry point: the command line over the real command definitions.
#include "targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ks::fuzz::command_line_target(data, size);
    return 0;
}
