// Leaving ISA-L's wide-vector routines with the vector registers' upper halves cleared.
#pragma once

#if defined(__x86_64__) && defined(__AVX__)
#include <immintrin.h>
#endif

namespace ks::detail {

/// Call after each ISA-L routine. Its hand-written AVX2 and AVX-512 code returns with the upper
/// halves of the vector registers still in use, and until they are cleared every SSE
/// instruction of ours (the compiler's scalar doubles among them) runs behind a merge with
/// that state: parsing a block just inflated on the same core took about 10% longer.
inline void clear_vector_upper_state() {
#if defined(__x86_64__) && defined(__AVX__)
    // The compiler then keeps values in the wide registers and must know they are cleared.
    _mm256_zeroupper();
#elif defined(__x86_64__)
    // Our code uses only the low halves, which vzeroupper keeps.
    if (__builtin_cpu_supports("avx")) asm volatile("vzeroupper");
#endif
}

}  // namespace ks::detail
