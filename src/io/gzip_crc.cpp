// gzip's CRC-32 through ISA-L, which folds the data with carry-less multiplication.
#include "io/gzip_crc.hpp"

#include <isa-l/crc.h>

#include "io/vector_upper_state.hpp"

namespace ks::detail {

uint32_t gzip_crc(uint32_t crc, std::span<const unsigned char> bytes) {
    // ISA-L reads but never writes the bytes; its parameter is not const.
    const uint32_t result = crc32_gzip_refl(crc, const_cast<unsigned char*>(bytes.data()),
                                            static_cast<uint64_t>(bytes.size()));
    clear_vector_upper_state();
    return result;
}

}  // namespace ks::detail
