// Tests of choosing the decoder by the data's first bytes, and of reading standard input, pipes
// and FIFOs, once and again from their copy.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "io/compressed_fixtures.hpp"
#include "io/data_reader.hpp"
#include "io/stream_copy.hpp"
#include "io/stream_feed.hpp"
#include "test_files.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;

// Lines of varied rows; `min_size` past the reader's 512 KiB input block makes a stream span
// several of them.
std::string make_text(size_t min_size) {
    // The rows depend on i alone, so each run builds the same text. Row 3, for example, has year
    // 2023, month 1 + 21 % 12 = 10 and duration 121509 % 100000 = 21509, written "21509.5". The
    // loop stops at the first row that reaches `min_size`, so the text ends in a whole line and
    // may run past the size by less than a row.
    std::string text = "year,month,day,hour,client,ip,blocks,audio_duration\n";
    for (uint64_t i = 0; text.size() < min_size; ++i)
        text += std::to_string(2020 + i % 5) + "," + std::to_string(1 + i * 7 % 12) + ",3,4,c" +
                std::to_string(i * 2654435761u % 9973) + ",10.0.0." + std::to_string(i % 251) +
                "," + std::to_string(i % 3) + "," + std::to_string(i * 40503u % 100000) + ".5\n";
    return text;
}

const std::string& small_text() {
    // Built on the first call and kept, so the tests can hold its address in their loops. It is a
    // little over 3000 bytes and fits in one read of 4096.
    static const std::string text = make_text(3000);
    return text;
}

const std::string& large_text() {
    // 3 MiB is six input blocks of plain text; the compressed forms are shorter.
    static const std::string text = make_text(size_t{3} << 20);
    return text;
}

// Every byte the reader gives, `capacity` bytes at a time.
std::string read_all(DataReader& reader, size_t capacity) {
    std::string out;
    std::vector<char> block(capacity);
    // A read may give fewer bytes than asked for, so only `got` of them are appended; zero means
    // the end. `capacity` must be above zero, or the end could not be told from an empty request.
    for (size_t got; (got = reader.read(block.data(), block.size())) != 0;)
        out.append(block.data(), got);
    return out;
}

// The message of the DataFileError that reading everything raises; "" when none is raised.
std::string failure_of(const std::function<std::string()>& read) {
    // Only DataFileError is turned into text; any other exception passes through and fails the
    // test. Callers build the reader inside `read`, so an error raised on opening counts as well
    // as one raised while reading.
    try {
        read();
    } catch (const DataFileError& e) {
        return e.what();
    }
    return "";
}

struct Format {
    // Also the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* misleading_name;  // a file name whose ending says another format, or none
    std::function<std::string(std::string_view)> bytes;  // empty for a zip archive
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Format. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Format& format, std::ostream* out) {
    *out << format.name;
}

// `write_zip` writes to a path, so the archive is made on disk and read back. The fixed name is
// overwritten by each call and must differ from the misleading names, which live in the same
// folder.
std::string zip_archive_of(const fs::path& scratch, std::string_view text) {
    const fs::path path = scratch / "made.zip";
    test::write_zip(path, {{"report.csv", text}});
    return test::read_file(path);
}

const std::vector<Format> formats = {
    {"plain", "report.csv.gz", [](std::string_view t) { return std::string(t); }},
    {"gzip", "report.csv.1", [](std::string_view t) { return test::gzip_of(t); }},
    {"bzip2", "report.xz", [](std::string_view t) { return test::bzip2_of(t); }},
    {"xz", "report.zip", [](std::string_view t) { return test::xz_of(t); }},
    {"zstd", "report.csv", [](std::string_view t) { return test::zstd_of(t); }},
    {"zstd_behind_a_skippable_frame", "report.bz2",
     [](std::string_view t) { return test::zstd_skippable_frame("x") + test::zstd_of(t); }},
    {"zip", "report.csv.zst", nullptr},
};

// googletest makes a new fixture object for each test, so no two tests share a scratch folder.
class ByContent : public ::testing::TestWithParam<Format> {
  protected:
    std::string bytes_of(std::string_view text) const {
        // An empty std::function throws when called, so the zip entry has to be caught here.
        return GetParam().bytes ? GetParam().bytes(text) : zip_archive_of(scratch_.path(), text);
    }
    std::string path_of(std::string_view name) const { return (scratch_.path() / name).string(); }

    const test::ScratchDir scratch_{"ks-detect"};
};

// Tests that need a stream copy take their own copy of these options and set `stream_copy` in it.
constexpr ReadOptions by_content{
    .end = std::nullopt, .detect_format = true, .dash_is_stdin = true, .stream_copy = nullptr};

TEST_P(ByContent, FileUnderAMisleadingNameReadsBackInEveryChunking) {
    const std::string path = path_of(GetParam().misleading_name);
    for (const std::string* text : {&small_text(), &large_text()}) {
        test::write_file(path, bytes_of(*text));
        for (const size_t capacity : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
            // Reading 3 MiB one byte at a time would take over three million calls, so the tiny
            // capacities run on the small text only.
            if (capacity < 4096 && text->size() > small_text().size()) continue;
            SCOPED_TRACE("capacity " + std::to_string(capacity));
            DataReader reader(path, by_content);
            // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
            EXPECT_TRUE(read_all(reader, capacity) == *text);
        }
    }
}

// A stream is read once; the reader after it reads the copy the first one kept, byte for byte.
TEST_P(ByContent, StandardInputReadsBackAndAgainFromItsCopy) {
    for (const std::string* text : {&small_text(), &large_text()}) {
        for (const size_t capacity : {size_t{7}, size_t{1} << 20}) {
            if (capacity < 4096 && text->size() > small_text().size()) continue;
            SCOPED_TRACE("capacity " + std::to_string(capacity));
            // Declared ahead of both readers, since the options hold only a pointer to it and it
            // must outlive them. Each round needs a fresh one, or its first read would find the
            // copy of the round before.
            StreamCopy copy;
            ReadOptions options = by_content;
            options.stream_copy = &copy;
            {
                // This scope ends the first reader and then the feed before the second reader is
                // made, which leaves the copy as the only source of the bytes.
                const test::StdinFromPipe feed(bytes_of(*text));
                DataReader first("-", options);
                EXPECT_TRUE(read_all(first, capacity) == *text);
            }
            DataReader second("-", options);
            EXPECT_TRUE(read_all(second, capacity) == *text);
            // A pipe has no length to ask for, but the finished copy has one, and the second
            // reader must report it.
            EXPECT_EQ(second.total(), copy.size());
        }
    }
}

TEST_P(ByContent, FifoReadsBackAndAgainFromItsCopy) {
    const std::string path = path_of(GetParam().misleading_name);
    StreamCopy copy;
    ReadOptions options = by_content;
    options.stream_copy = &copy;
    {
        const test::FifoFeed feed(path, bytes_of(large_text()));
        DataReader first(path, options);
        EXPECT_TRUE(read_all(first, 1 << 16) == large_text());
    }
    // Opening a FIFO for reading normally waits for a writer, and the feed is gone by now, so this
    // reader has to be served from the copy under the same path.
    DataReader second(path, options);
    EXPECT_TRUE(read_all(second, 1 << 16) == large_text());
}

INSTANTIATE_TEST_SUITE_P(Formats, ByContent, ::testing::ValuesIn(formats),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Streams shorter than the longest magic number, and texts that begin like one.
TEST(ByContentEdges, ShortAndLookalikeStreamsArePlainText) {
    // "BZh" needs a digit from 1 to 9 after it to be bzip2, and the xz magic ends in a zero byte
    // where this text has a newline. The last literal is split because "7" is a hex digit and
    // would be taken into the escape. At capacity 1, the bytes looked at to choose the decoder
    // must still come out one by one.
    const std::vector<std::string> texts = {"",
                                            "a",
                                            "ab\n",
                                            "BZh\n",
                                            "BZhx,1\n",
                                            "PK,3\n4,5\n",
                                            "\x1f",
                                            "\xfd"
                                            "7zXZ\n"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        for (const size_t capacity : {size_t{1}, size_t{4096}}) {
            const test::StdinFromPipe feed(text);
            DataReader reader("-", by_content);
            EXPECT_EQ(read_all(reader, capacity), text);
        }
    }
}

TEST(ByContentEdges, DamagedStreamNamesStandardInput) {
    struct Case {
        std::string bytes;
        std::string message;
    };
    const std::string z = test::zstd_of(small_text());
    const std::string g = test::gzip_of(small_text());
    // A gzip member ends in a 4-byte checksum and a 4-byte size. Cutting 3 bytes leaves the
    // compressed data whole and only the size incomplete, which must still count as truncated.
    const std::vector<Case> cases = {
        {z.substr(0, z.size() / 2), "<stdin>: truncated zstd data"},
        {g.substr(0, g.size() - 3), "<stdin>: truncated gzip data"},
        {z + "garbage", "<stdin>: unexpected data after the end of the zstd data"},
        {"PK\x03\x04 is not an archive", "<stdin>: not a zip archive"},
    };
    for (const Case& c : cases) {
        const test::StdinFromPipe feed(c.bytes);
        StreamCopy copy;
        ReadOptions options = by_content;
        options.stream_copy = &copy;
        // The reader is built inside the lambda because the error may come from its constructor.
        EXPECT_EQ(failure_of([&] {
                      DataReader reader("-", options);
                      return read_all(reader, 4096);
                  }),
                  c.message);
    }
}

// Without the choices, "-" is a file of that name and the ending chooses the decoder, as the
// older commands read.
TEST(ByContentEdges, WithoutTheOptionsTheNameDecides) {
    const test::ScratchDir scratch("ks-detect");
    const fs::path path = scratch.path() / "report.csv";
    test::write_file(path, test::gzip_of(small_text()));
    DataReader reader(path.string());
    // The gzip bytes come back still compressed, because the ending ".csv" names no decoder.
    EXPECT_EQ(read_all(reader, 4096), test::read_file(path));
    // Relies on there being no file called "-" in the working directory.
    EXPECT_EQ(failure_of([] {
                  DataReader dash("-");
                  return read_all(dash, 16);
              }),
              "-: cannot open: No such file or directory");
}

TEST(StreamCopyFailure, ASecondReadWithoutACopyFailsWithTheReason) {
    struct Case {
        const char* name;
        std::string tmpdir;
        bool read_to_end;
        std::string message;
    };
    // The first case reads everything but has nowhere to keep the copy; the second leaves TMPDIR
    // as it is and stops after 10 bytes. Each must give its own reason.
    const std::vector<Case> cases = {
        {"no temporary folder", "/nonexistent-ks-folder", true,
         "<stdin>: cannot read the stream a second time: no copy could be kept in "
         "/nonexistent-ks-folder (No such file or directory); set TMPDIR to a writable folder"},
        {"first read stopped early", "", false,
         "<stdin>: cannot read the stream a second time: it was not read to its end"},
    };
    const char* const old_tmpdir = std::getenv("TMPDIR");
    // Saved as a string because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> saved =
        old_tmpdir ? std::optional<std::string>(old_tmpdir) : std::nullopt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the copy and the first reader exist, so that neither can pick up the old
        // folder.
        if (!c.tmpdir.empty()) ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
        StreamCopy copy;
        ReadOptions options = by_content;
        options.stream_copy = &copy;
        {
            const test::StdinFromPipe feed(small_text());
            DataReader first("-", options);
            std::string head(10, '\0');
            // The check below joins `head` to the rest, so this read has to fill all 10 bytes; a
            // shorter one would leave zero bytes in the middle.
            first.read(head.data(), head.size());
            // The first read goes on whatever happens to the copy.
            if (c.read_to_end) {
                EXPECT_EQ(head + read_all(first, 4096), small_text());
            }
        }
        EXPECT_EQ(failure_of([&] {
                      DataReader second("-", options);
                      return read_all(second, 4096);
                  }),
                  c.message);
        // Put back after each case, so the next one starts from the original environment. A
        // variable that was not set is removed, since an empty value is not the same as none.
        if (saved) {
            ::setenv("TMPDIR", saved->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
}

}  // namespace
}  // namespace ks
