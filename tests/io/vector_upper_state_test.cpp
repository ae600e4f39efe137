// The ISA-L calls leave no wide-vector state in use behind them: while it lingers, every SSE
// instruction of the parse that follows on the same thread pays for it.
#include "io/vector_upper_state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "io/bzip2_crc.hpp"
#include "io/deflate_fixtures.hpp"
#include "io/gzip_crc.hpp"
#include "io/inflater.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace ks::detail {
namespace {

#if defined(__x86_64__)
// XGETBV with ECX = 1 tells which state components are in use, where the processor has it.
bool can_tell_state_in_use() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0) return false;
    if (!__get_cpuid_count(0xd, 1, &a, &b, &c, &d)) return false;
    return (a & (1u << 2)) != 0;
}

// The upper halves of ymm0-15 (component 2) and the upper halves of zmm0-15 (component 6).
bool upper_state_in_use() {
    uint32_t low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & ((1u << 2) | (1u << 6))) != 0;
}
#endif

TEST(VectorUpperState, ClearAfterEachIsalCall) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "only x86-64 has the state";
#else
    if (!can_tell_state_in_use()) GTEST_SKIP() << "this processor does not tell the state in use";
    std::string text;
    for (int i = 0; text.size() < (1 << 20); ++i)
        text += "2024,6,1,12,client" + std::to_string(i % 97) + ",10.0.0.1,3,42.5\n";
    const std::string deflated = test::raw_deflate_of(text, 6);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::vector<char> out(text.size());
    Inflater inflater(InflateFraming::raw);
    const struct {
        const char* name;
        std::function<void()> call;
    } calls[] = {
        {"gzip_crc",
         [&] {
             gzip_crc(0, {bytes, text.size()});
         }},
        {"bzip2_crc", [&] { bzip2_crc(bytes, text.size()); }},
        {"Inflater::step",
         [&] {
             inflater.step(
                 {reinterpret_cast<const unsigned char*>(deflated.data()), deflated.size()}, out);
         }},
    };
    for (const auto& c : calls) {
        c.call();
        EXPECT_FALSE(upper_state_in_use()) << c.name;
    }
    EXPECT_EQ(std::string(out.data(), out.size()), text);
#endif
}

}  // namespace
}  // namespace ks::detail
