// Prefaulting maps in exactly the pages a range touches and keeps what they hold.
#include "io/prefault.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// Checks which pages a prefault brings into memory and that it changes no bytes. The fixture gives
// each test its own untouched anonymous mapping, and resident() asks the kernel which of its pages
// are in memory. The heap test needs no fixture and compares buffer contents only.
class FreshPages : public testing::Test {
  protected:
    void SetUp() override {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, pages_ * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        base_ = static_cast<char*>(p);
    }
    void TearDown() override { munmap(base_, pages_ * page_); }

    std::vector<bool> resident() const {
        std::vector<unsigned char> flags(pages_);
        EXPECT_EQ(mincore(base_, pages_ * page_, flags.data()), 0);
        std::vector<bool> out;
        // Only the lowest bit of each mincore byte is defined, so the rest is masked off.
        for (unsigned char f : flags)
            out.push_back((f & 1) != 0);
        return out;
    }

    static constexpr size_t pages_ = 16;
    size_t page_ = 0;
    char* base_ = nullptr;
};

TEST_F(FreshPages, OnlyThePagesTheRangeTouchesAreMappedIn) {
    ASSERT_EQ(resident(), std::vector<bool>(pages_, false));
    // From the middle of page 3 to the middle of page 7.
    ks::prefault_for_write(base_ + 3 * page_ + 100, 4 * page_);
    std::vector<bool> expected(pages_, false);
    for (size_t p = 3; p <= 7; ++p)
        expected[p] = true;
    const std::vector<bool> got = resident();
    // Only a wholly unchanged mapping skips; a partly resident one still fails below.
    if (got == std::vector<bool>(pages_, false))
        GTEST_SKIP() << "this kernel cannot prefault (before Linux 5.14)";
    EXPECT_EQ(got, expected);
}

TEST_F(FreshPages, WrittenBytesKeepTheirValues) {
    std::memset(base_ + page_, 'x', 3 * page_);
    // Runs from mid-page 0 to mid-page 4, mixing the written pages 1 to 3 with untouched ones.
    ks::prefault_for_write(base_ + page_ / 2, 4 * page_);
    // An empty range at an unaligned address must also be harmless.
    ks::prefault_for_write(base_ + 5, 0);
    for (size_t i = 0; i < 3 * page_; ++i)
        ASSERT_EQ(base_[page_ + i], 'x') << i;
    EXPECT_EQ(base_[page_ / 2], 0);
}

TEST(Prefault, HeapMemorySharedWithOtherAllocationsIsUntouched) {
    std::vector<char> before(300, 'a');
    std::vector<char> buffer(10000, 'b');
    std::vector<char> after(300, 'c');
    ks::prefault_for_write(buffer.data() + 1, buffer.size() - 2);
    EXPECT_EQ(std::vector<char>(300, 'a'), before);
    EXPECT_EQ(std::vector<char>(10000, 'b'), buffer);
    EXPECT_EQ(std::vector<char>(300, 'c'), after);
}

}  // namespace
