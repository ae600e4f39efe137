// Zip archives read through DataReader: a deflated member is inflated from its stored bytes and
// checked against the central directory; other methods are left to libzip.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "io/compressed_fixtures.hpp"
#include "io/data_reader.hpp"
#include "test_files.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using test::write_zip;

// Lines of varied numbers, so that a few MiB compress to more than one input block of the reader.
std::string lines(size_t min_size) {
    std::string text = "year,month,day,hour,client,ip,blocks,audio_duration\n";
    uint64_t seed = 7;
    while (text.size() < min_size) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        text += "2023," + std::to_string(1 + (seed >> 60) % 12) + ",3,4,c" +
                std::to_string((seed >> 40) % 5000) + ",10.0.0." + std::to_string(seed >> 56) +
                "," + std::to_string((seed >> 20) % 100000) + ",12.5\n";
    }
    return text;
}

std::string read_all(const std::string& path, size_t capacity) {
    DataReader reader(path);
    std::string out;
    std::vector<char> block(capacity);
    while (const size_t got = reader.read(block.data(), block.size()))
        out.append(block.data(), got);
    EXPECT_EQ(reader.consumed(), reader.total());
    return out;
}

std::string failure_of(const std::string& path, size_t capacity) {
    try {
        read_all(path, capacity);
    } catch (const DataFileError& e) {
        return e.what();
    }
    return "";
}

struct MethodCase {
    const char* name;
    zip_int32_t method;
};

// Deflate goes through the reader's own inflate, the others through libzip as they always did.
constexpr MethodCase methods[] = {
    {"deflate", ZIP_CM_DEFLATE},
    {"store", ZIP_CM_STORE},
    {"bzip2", ZIP_CM_BZIP2},
};

class ZipMethod : public ::testing::TestWithParam<MethodCase> {
  protected:
    void SetUp() override {
        if (!zip_compression_method_supported(GetParam().method, 1))
            GTEST_SKIP() << "this libzip cannot write " << GetParam().name;
    }
    const test::ScratchDir scratch_{"ks-zip"};
    const std::string path_ = (scratch_.path() / "report.zip").string();
};

TEST_P(ZipMethod, MemberReadsBackInEveryChunking) {
    for (const size_t size : {size_t{0}, size_t{5000}, size_t{4} << 20}) {
        const std::string text = lines(size);
        write_zip(path_, {{"connections_report.csv", text}}, GetParam().method);
        for (const size_t capacity : {size_t{1}, size_t{7}, size_t{65536}, size_t{3} << 20}) {
            if (capacity < 8 && size > 5000) continue;  // a byte at a time is slow, and no wiser
            SCOPED_TRACE(std::to_string(text.size()) + " bytes read by " +
                         std::to_string(capacity));
            EXPECT_TRUE(read_all(path_, capacity) == text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipMethod, ::testing::ValuesIn(methods),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Offsets of a member's fields in its local header and in its central directory entry.
struct HeaderField {
    size_t local;
    size_t central;
};
constexpr HeaderField crc_field{14, 16};
constexpr HeaderField compressed_size_field{18, 20};
constexpr HeaderField size_field{22, 24};

uint32_t read_le32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

void write_le32(std::string& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The archive of one member with `field` changed by `change` in both headers alike, so that
// they agree with each other and disagree with the data.
std::string with_field(std::string archive, HeaderField field,
                       const std::function<uint32_t(uint32_t)>& change) {
    const size_t central = archive.find(std::string_view("PK\x01\x02", 4));
    if (!archive.starts_with(std::string_view("PK\x03\x04", 4)) || central == std::string::npos)
        throw std::runtime_error("not an archive of one member");
    write_le32(archive, field.local, change(read_le32(archive, field.local)));
    write_le32(archive, central + field.central,
               change(read_le32(archive, central + field.central)));
    return archive;
}

struct ZipFailureCase {
    const char* name;
    HeaderField field;
    std::function<uint32_t(uint32_t)> change;
    std::string message;  // after "<path>: "
};

const std::vector<ZipFailureCase> zip_failure_cases = {
    {"crc_of_deflated_member", crc_field, [](uint32_t v) { return v ^ 0x00010000u; },
     "damaged zip data (checksum mismatch)"},
    {"size_of_deflated_member", size_field, [](uint32_t v) { return v + 1; },
     "damaged zip data (length mismatch)"},
    {"deflate_data_cut_short", compressed_size_field, [](uint32_t v) { return v / 2; },
     "damaged zip data (truncated deflate data)"},
};

class ZipFailure : public ::testing::TestWithParam<ZipFailureCase> {
  protected:
    const test::ScratchDir scratch_{"ks-zip"};
    const std::string path_ = (scratch_.path() / "report.zip").string();
};

TEST_P(ZipFailure, DeflatedMemberNamesTheFileAndTheFault) {
    const std::string text = lines(200000);
    write_zip(path_, {{"connections_report.csv", text}});
    write_file(path_, with_field(read_file(path_), GetParam().field, GetParam().change));
    for (const size_t capacity : {size_t{1}, size_t{4096}, size_t{1} << 20}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        EXPECT_EQ(failure_of(path_, capacity), path_ + ": " + GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(DamagedData, ZipFailure, ::testing::ValuesIn(zip_failure_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace ks
