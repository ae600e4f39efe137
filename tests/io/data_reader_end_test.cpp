// Where the data of a file ends when the file grows or shrinks while it is read, or is a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "error.hpp"
#include "io/compressed_fixtures.hpp"
#include "io/data_reader.hpp"
#include "test_files.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
using test::bzip2_of;
using test::gzip_of;
using test::write_file;
using test::xz_of;

void append(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot append to " + path.string());
}

// Reads what is left, `capacity` bytes at a time.
std::string read_rest(DataReader& reader, size_t capacity) {
    std::string out;
    std::vector<char> block(capacity);
    while (const size_t got = reader.read(block.data(), block.size()))
        out.append(block.data(), got);
    EXPECT_EQ(reader.read(block.data(), block.size()), 0u) << "the end must stay the end";
    return out;
}

struct GrowCase {
    const char* name;
    std::string at_open;
    std::string appended;
    std::string expected;
};

std::vector<GrowCase> grow_cases() {
    const std::string long_rest(100'000, 'y');  // longer than a read past the end asks for
    return {
        {"ends_with_a_line_feed", "h\n1\n", "2\n3\n", "h\n1\n"},
        {"cut_in_a_line", "h\n1", "23\n4\n", "h\n123\n"},
        {"cut_between_cr_and_lf", "h\r", "\n1\r\n", "h\r\n"},
        {"rest_of_the_line_not_written_yet", "h\n1", "2", "h\n12"},
        {"nothing_appended_and_no_final_line_feed", "h\n1", "", "h\n1"},
        {"long_rest_of_a_line", "h\nx", long_rest + "\nnext\n", "h\nx" + long_rest + "\n"},
        {"empty_at_open", "", "h\n1\n", ""},
    };
}

class DataEnd : public ::testing::Test {
  protected:
    std::string path_of(std::string_view name) const { return (scratch_.path() / name).string(); }

    const test::ScratchDir scratch_{"ks-data-end"};
};

// Lines appended after the open are not read, whether they come before the first read or
// later; the line the open cut is read whole; a second reader given the first one's end reads
// the very same bytes, whatever has been appended since.
TEST_F(DataEnd, GrowingFileReadsAsAtOpenToAWholeLine) {
    const std::string path = path_of("growing.csv");
    for (const GrowCase& c : grow_cases()) {
        for (const size_t capacity : {size_t{1}, size_t{3}, size_t{4096}, size_t{1} << 20}) {
            for (const size_t first_read : {size_t{0}, size_t{1}}) {
                // A read that reaches the end of what is there ends the data, line cut or not.
                if (first_read > 0 && capacity >= c.at_open.size()) continue;
                // Tiny reads of a long text take a system call per byte: no more is learnt.
                if (capacity < 16 && c.expected.size() > 1000) continue;
                SCOPED_TRACE(std::string(c.name) + ", capacity " + std::to_string(capacity) +
                             ", appended after " + std::to_string(first_read) + " reads");
                write_file(path, c.at_open);
                DataReader reader(path);
                EXPECT_EQ(reader.data_size(), c.at_open.size());
                std::string got;
                std::vector<char> block(capacity);
                if (first_read > 0) got.append(block.data(), reader.read(block.data(), capacity));
                append(path, c.appended);
                got += read_rest(reader, capacity);
                EXPECT_EQ(got, c.expected);
                EXPECT_EQ(reader.end(), c.expected.size());

                append(path, "later\n");
                DataReader again(path, reader.end());
                EXPECT_EQ(read_rest(again, capacity), c.expected);
            }
        }
    }
}

// A file cut short while it is read ends where it ends.
TEST_F(DataEnd, ShrinkingFileEndsWhereItEnds) {
    const std::string path = path_of("shrinking.csv");
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "line " + std::to_string(i) + "\n";
    for (const uint64_t new_size : {uint64_t{0}, uint64_t{50}, uint64_t{100}, uint64_t{1000}}) {
        SCOPED_TRACE("cut to " + std::to_string(new_size));
        write_file(path, text);
        DataReader reader(path);
        std::string got(100, '\0');
        ASSERT_EQ(reader.read(got.data(), got.size()), 100u);
        fs::resize_file(path, new_size);
        got += read_rest(reader, 64);
        EXPECT_EQ(got, text.substr(0, std::max<uint64_t>(100, new_size)));
    }
}

// A compressed file is read to its size at open: whole members written later are left out, and
// a member still being written then reads as truncated, as a file cut short does.
TEST_F(DataEnd, CompressedFileReadsToItsSizeAtOpen) {
    const struct {
        const char* name;
        std::string (*compress)(std::string_view);
        const char* truncated;
    } formats[] = {
        {"d.csv.gz", [](std::string_view t) { return gzip_of(t); }, "truncated gzip data"},
        {"d.csv.bz2", [](std::string_view t) { return bzip2_of(t); }, "truncated bzip2 data"},
        {"d.csv.xz", [](std::string_view t) { return xz_of(t); }, "truncated xz data"},
    };
    const std::string first = "h\n1\n";
    const std::string second = "2\n3\n";
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        const std::string path = path_of(f.name);
        write_file(path, f.compress(first));
        DataReader whole_members(path);
        append(path, f.compress(second));
        EXPECT_EQ(read_rest(whole_members, 4096), first);
        EXPECT_EQ(DataReader(path, whole_members.end()).read(nullptr, 0), 0u);

        const std::string member = f.compress(second);
        write_file(path, f.compress(first) + member.substr(0, member.size() / 2));
        DataReader cut_member(path);
        append(path, member.substr(member.size() / 2));
        try {
            read_rest(cut_member, 4096);
            ADD_FAILURE() << "a member cut at open must not read whole";
        } catch (const DataFileError& e) {
            EXPECT_EQ(std::string(e.what()), path + ": " + f.truncated);
        }
    }
}

// A pipe has no size: it is read until its writer closes it.
TEST_F(DataEnd, PipeIsReadToItsEnd) {
    const std::string path = path_of("pipe.csv");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string text;
    for (int i = 0; i < 20'000; ++i)
        text += std::to_string(i) + ",x\n";
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        for (size_t at = 0; fd >= 0 && at < text.size();) {
            const ssize_t n =
                ::write(fd, text.data() + at, std::min<size_t>(777, text.size() - at));
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        if (fd >= 0) ::close(fd);
    });
    DataReader reader(path);
    EXPECT_EQ(reader.total(), 0u);
    EXPECT_EQ(reader.data_size(), 0u);
    EXPECT_EQ(read_rest(reader, 4096), text);
    writer.join();
}

}  // namespace
}  // namespace ks
