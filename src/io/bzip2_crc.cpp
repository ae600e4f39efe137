// bzip2's block CRC through ISA-L, which folds the data with carry-less multiplication.
#include "io/bzip2_crc.hpp"

#include <isa-l/crc.h>

#include "io/vector_upper_state.hpp"

namespace ks::detail {

uint32_t bzip2_crc(const unsigned char* bytes, size_t size) {
    // bzip2 uses the CRC-32 of IEEE 802.3 shifted most significant bit first, which ISA-L names
    // crc32_ieee (its crc32_gzip_refl is the reflected one gzip uses); both invert the register
    // before and after, as bzip2 does.
    const uint32_t crc = crc32_ieee(0, bytes, size);
    clear_vector_upper_state();
    return crc;
}

}  // namespace ks::detail
