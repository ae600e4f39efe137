// Tests of reading a data file plain or through its decompressor, chunk by chunk.
#include "io/data_reader.hpp"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "error.hpp"
#include "io/compressed_fixtures.hpp"
#include "io/stream_feed.hpp"
#include "test_files.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
using test::bzip2_of;
using test::gzip_of;
using test::read_file;
using test::write_file;
using test::write_zip;
using test::xz_of;
using test::ZipMember;
using test::zstd_of;
using test::zstd_skippable_frame;

// CSV-like text with quoted fields, CRLF and non-ASCII bytes; numbers drawn from a fixed LCG so
// that large texts compress poorly enough to span several input blocks of the reader.
std::string make_text(size_t min_size) {
    // The result never lacks this 53-byte header, so a `min_size` of 0 still gives one line.
    std::string text = "year,month,day,hour,client,ip,blocks,audio_duration\r\n";
    uint64_t seed = 12345;
    auto next = [&seed] {
        // Unsigned overflow wraps modulo 2^64 by definition, so the sequence is the same on each
        // run. The shift drops the low bits, which repeat after short periods in a generator of
        // this kind, and leaves 31 bits.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    };
    // The size is tested before a whole row is added, so the text ends with a complete row and may
    // exceed `min_size` by part of a row.
    while (text.size() < min_size) {
        // C++ does not fix the order in which the calls of next() within this one expression run,
        // so the text may differ between compilers. The tests compare what they read with the
        // string they wrote and do not depend on its exact digits.
        text += std::to_string(2020 + next() % 5) + "," + std::to_string(1 + next() % 12) + "," +
                std::to_string(1 + next() % 28) + ",\"" + std::to_string(next() % 24) +
                ":00\",client_" + std::to_string(next() % 1000) + ",10.0." +
                std::to_string(next() % 256) + "." + std::to_string(next() % 256) + "," +
                std::to_string(next() % 100000) + "," + std::to_string(next() % 100000) + "." +
                std::to_string(next() % 1000) + ",\"Zoë, \"\"Ø\"\"\"\n";
    }
    return text;
}

const std::string& small_text() {
    // Built on the first call and kept until the program ends, so the many cases share one text
    // and the reference stays valid.
    static const std::string text = make_text(3000);
    return text;
}

const std::string& large_text() {
    // At least 3 MiB, or 3145728 bytes. Being static matters more here, as every large round trip
    // asks for it several times.
    static const std::string text = make_text(3 << 20);
    return text;
}

// The text compressed in three separate pieces (the middle one empty), concatenated.
std::string concatenated(std::string_view text,
                         const std::function<std::string(std::string_view)>& compress) {
    // The cut ignores lines and characters: a text of 3001 bytes splits into 1500 and 1501,
    // wherever that falls. The empty piece between them decodes to nothing, so a reader that took
    // a member without output for the end of the data would lose the second half.
    const size_t half = text.size() / 2;
    return compress(text.substr(0, half)) + compress("") + compress(text.substr(half));
}

// Reads the whole file through DataReader in blocks of `capacity` bytes, checking the progress
// counters on the way.
// With `helped`, threads lend themselves to the reader as the loader's do.
std::string read_all(const std::string& path, size_t capacity, bool helped = false) {
    DataReader reader(path);
    // These are thread objects with nothing running yet; the loop below gives each its work. The
    // reader decides how many it can use beside 2 parse threads, which may be none, and then the
    // helped run goes on like the plain one.
    std::vector<std::thread> helpers(helped ? reader.helpers_wanted(2) : 0);
    for (std::thread& t : helpers)
        t = std::thread([&reader] { reader.help(); });
    std::string out;
    std::vector<char> block(capacity);
    uint64_t last_consumed = 0;
    for (;;) {
        // A read may return fewer bytes than asked for; only 0 means the end. The checks below
        // therefore bound `got` and do not expect a full block.
        const size_t got = reader.read(block.data(), block.size());
        EXPECT_LE(got, capacity);
        EXPECT_GE(reader.consumed(), last_consumed);
        // Both counters are in bytes of the file on disk, not of decoded text: `total` is compared
        // with the file size below. Progress may stand still between two reads but must not go
        // back.
        EXPECT_LE(reader.consumed(), reader.total());
        last_consumed = reader.consumed();
        // The loop is left only after the counters have been checked, so the read that reports the
        // end is checked too.
        if (got == 0) break;
        out.append(block.data(), got);
    }
    EXPECT_EQ(reader.read(block.data(), block.size()), 0u) << "the end must stay the end";
    // The helpers hold a reference to the local `reader`, so they have to be stopped and joined
    // before this function returns and destroys it.
    reader.stop_helping();
    for (std::thread& t : helpers)
        t.join();
    // At the end the whole file must count as consumed, including bytes that yield no text, such
    // as trailers, skippable frames, zero padding or a zip directory.
    EXPECT_EQ(reader.consumed(), reader.total());
    EXPECT_EQ(reader.total(), fs::file_size(path));
    return out;
}

// The message of the DataFileError that reading `path` whole raises; "" when none is raised.
std::string failure_of(const std::string& path, size_t capacity = 4096) {
    // The reader is constructed inside the try block, so a file that cannot be opened and data
    // that proves damaged halfway are reported the same way. An exception of another type passes
    // through and fails the test.
    try {
        DataReader reader(path);
        std::vector<char> block(capacity);
        // The decoded bytes are thrown away; reading on to the end matters because a fault in a
        // trailer shows only after all the text has been delivered.
        while (reader.read(block.data(), block.size()) != 0) {
        }
    } catch (const DataFileError& e) {
        return e.what();
    }
    // An empty result never equals or starts with an expected message, so a damaged file that
    // reads without complaint fails its test.
    return "";
}

// Base of all fixtures here. GoogleTest constructs a new fixture object for each test, so each has
// its own `scratch_` to build paths in.
class TempDir : public ::testing::Test {
  protected:
    std::string path_of(std::string_view name) const { return (dir_ / name).string(); }

    const test::ScratchDir scratch_{"ks-reader"};
    // Bound to a path obtained from `scratch_`, so it must stay declared after it: members are
    // initialised in the order of their declaration.
    const fs::path& dir_ = scratch_.path();
};

// One way of storing a text in a file. The ending of `file_name` tells the reader which format to
// expect. `name` becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores; DataSizeIsKnownOnlyForPlainFiles also relies on it starting with "plain"
// for uncompressed files and for no others.
struct RoundTripCase {
    const char* name;
    const char* file_name;
    std::function<void(const fs::path&, std::string_view)> write;
};

void write_plain(const fs::path& path, std::string_view text) {
    write_file(path, text);
}

// The lambdas compress only when a test calls them, so one table serves the small, the large and
// the empty text. A case added here joins all the RoundTrip tests.
const std::vector<RoundTripCase> round_trip_cases = {
    {"plain", "data.csv", write_plain},
    {"plain_named_like_an_archive", "data.gz.csv", write_plain},
    {"gzip", "data.csv.gz", [](auto& p, auto t) { write_file(p, gzip_of(t)); }},
    {"gzip_stored_blocks", "data.csv.gz", [](auto& p, auto t) { write_file(p, gzip_of(t, 0)); }},
    {"gzip_members", "data.csv.gz",
     [](auto& p, auto t) { write_file(p, concatenated(t, [](auto s) { return gzip_of(s); })); }},
    {"gzip_upper_case", "DATA.CSV.GZ", [](auto& p, auto t) { write_file(p, gzip_of(t)); }},
    {"bzip2", "data.csv.bz2", [](auto& p, auto t) { write_file(p, bzip2_of(t)); }},
    {"bzip2_streams", "data.csv.bz2",
     [](auto& p, auto t) { write_file(p, concatenated(t, [](auto s) { return bzip2_of(s); })); }},
    {"bzip2_mixed_case", "data.csv.Bz2", [](auto& p, auto t) { write_file(p, bzip2_of(t)); }},
    // Blocks of 100 kB: the large text takes many, whose bits begin at every offset of a byte.
    {"bzip2_small_blocks", "data.csv.bz2", [](auto& p, auto t) { write_file(p, bzip2_of(t, 1)); }},
    {"xz", "data.csv.xz", [](auto& p, auto t) { write_file(p, xz_of(t)); }},
    {"xz_streams", "data.csv.xz",
     [](auto& p, auto t) { write_file(p, concatenated(t, [](auto s) { return xz_of(s); })); }},
    {"xz_upper_case", "data.csv.XZ", [](auto& p, auto t) { write_file(p, xz_of(t)); }},
    {"zstd", "data.csv.zst", [](auto& p, auto t) { write_file(p, zstd_of(t)); }},
    {"zstd_without_checksum", "data.csv.zst",
     [](auto& p, auto t) { write_file(p, zstd_of(t, 3, false)); }},
    {"zstd_frames", "data.csv.zst",
     [](auto& p, auto t) { write_file(p, concatenated(t, [](auto s) { return zstd_of(s); })); }},
    {"zstd_skippable_frames_around", "data.csv.ZST",
     [](auto& p, auto t) {
         // The skippable frames carry no text, so neither "index" nor the empty one at the end may
         // appear in the output, and the reader must get past the first to find the data.
         write_file(p, zstd_skippable_frame("index") + zstd_of(t, 19) + zstd_skippable_frame(""));
     }},
    {"zip_deflated", "data.zip",
     [](auto& p, auto t) {
         write_zip(p, {{"report.csv", t}});
     }},
    {"zip_stored", "data.zip",
     [](auto& p, auto t) {
         write_zip(p, {{"report.csv", t}}, ZIP_CM_STORE);
     }},
    {"zip_file_beside_directories", "data.ZIP",
     [](auto& p, auto t) {
         // Names ending in a slash are directories and do not count as files. The report is the
         // second of three entries, so a reader that simply took the first would fail.
         write_zip(p, {{"report/", {}}, {"report/connections_report.csv", t}, {"old/", {}}});
     }},
};

// Joins the scratch directory with the case table; each TEST_P below runs once per entry.
class RoundTrip : public TempDir, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, SmallTextReadsBackInEveryChunking) {
    const std::string path = path_of(GetParam().file_name);
    GetParam().write(path, small_text());
    // The file is written once and opened anew for each capacity. Capacities of 1 to 7 make the
    // decoder stop and resume inside a line, a quoted field or a two-byte character; 1 MiB is more
    // than the whole text.
    for (const size_t capacity :
         {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        EXPECT_EQ(read_all(path, capacity), small_text());
    }
}

TEST_P(RoundTrip, LargeTextSpanningManyInputBlocksReadsBack) {
    const std::string path = path_of(GetParam().file_name);
    GetParam().write(path, large_text());
    // 1000003 is odd and so never lines up with blocks sized by powers of two, while 8 MiB exceeds
    // the text of about 3 MiB.
    for (const size_t capacity : {size_t{65536}, size_t{1000003}, size_t{8} << 20}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both texts of several
        // MiB on a mismatch.
        EXPECT_TRUE(read_all(path, capacity) == large_text());
    }
    EXPECT_TRUE(read_all(path, 65536, true) == large_text()) << "helped";
}

TEST_P(RoundTrip, EmptyTextReadsAsNoBytes) {
    const std::string path = path_of(GetParam().file_name);
    // A compressed file of an empty text is not itself empty: it still has headers and trailers,
    // which read_all expects to be consumed although the first read returns 0.
    GetParam().write(path, "");
    EXPECT_EQ(read_all(path, 16), "");
}

// Only a plain file tells its data's length before it is read; a compressed one tells nothing
// rather than its size on disk.
TEST_P(RoundTrip, DataSizeIsKnownOnlyForPlainFiles) {
    const std::string path = path_of(GetParam().file_name);
    GetParam().write(path, small_text());
    // The case's name decides, not the file's: "plain_named_like_an_archive" has .gz in the middle
    // of its file name and must still report its size.
    const bool plain = std::string_view(GetParam().name).starts_with("plain");
    EXPECT_EQ(DataReader(path).data_size(), plain ? small_text().size() : 0u);
}

// The lambda names each test after its case instead of its index, so a failure shows the format at
// once.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::ValuesIn(round_trip_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A thread reading ahead of a stream could wait on a stalled writer after the run has stopped.
TEST_F(TempDir, HelpersWantedByFormatAndSource) {
    const std::string text = small_text();
    struct Case {
        const char* file_name;
        std::string bytes;
        unsigned wanted;  // beside 4 parse threads
    };
    // Only bzip2 takes as many helpers as there are parse threads; the other compressed formats
    // take a single one however many are offered, and a plain file has nothing to decompress.
    const Case cases[] = {
        {"data.csv", text, 0},
        {"data.csv.gz", gzip_of(text), 1},
        {"data.csv.xz", xz_of(text), 1},
        {"data.csv.zst", zstd_of(text), 1},
        {"data.csv.bz2", bzip2_of(text), 4},
    };
    for (const Case& c : cases) {
        const std::string path = path_of(c.file_name);
        write_file(path, c.bytes);
        EXPECT_EQ(DataReader(path).helpers_wanted(4), c.wanted) << c.file_name;
    }
    // The same gzip bytes in a regular file want 1 helper, as the table above shows, so the 0 here
    // comes from the source and not from the format.
    const std::string fifo = path_of("fifo.csv.gz");
    // Set up before the reader, since opening a FIFO for reading can wait until a writer has
    // opened it.
    const test::FifoFeed feed(fifo, gzip_of(text));
    EXPECT_EQ(DataReader(fifo).helpers_wanted(4), 0u) << "a FIFO";
}

// gzip members whose junction falls at every offset around common input block sizes, so that
// the next member's magic bytes straddle a block boundary.
TEST_F(TempDir, GzipMemberJunctionAcrossInputBlockBoundaries) {
    const std::string tail = gzip_of("tail line\n");
    const std::string path = path_of("junction.csv.gz");
    for (const size_t block :
         {size_t{64} << 10, size_t{256} << 10, size_t{512} << 10, size_t{1} << 20}) {
        // Stored blocks make the compressed size grow with the text one byte at a time.
        std::string first_text = large_text().substr(0, block - 200);
        // Starting 200 bytes below the block size leaves room for the gzip header, the headers of
        // the stored blocks and the trailer, so the member begins shorter than the first target.
        std::string first = gzip_of(first_text, 0);
        // For a block of 65536 the junction falls at 65534, 65535, 65536 and 65537. At 65535 the
        // first magic byte of the next member ends one block and the second begins the following
        // one.
        for (size_t target = block - 2; target <= block + 1; ++target) {
            // `first_text` is not reset between targets; it keeps growing, so each target needs
            // only a byte or so more than the last.
            while (first.size() < target) {
                first_text += 'x';
                first = gzip_of(first_text, 0);
            }
            // The loop stops at the target or beyond it. Should an added byte also open a new
            // stored block, with its own header, the size would jump past the target and the
            // junction would not be where the trace says.
            ASSERT_EQ(first.size(), target);
            SCOPED_TRACE("junction at " + std::to_string(target));
            write_file(path, first + tail);
            EXPECT_TRUE(read_all(path, 1 << 16) == first_text + "tail line\n");
        }
    }
}

// Tape and some rotation tools pad a compressed file with zero bytes; the padding may reach
// past the reader's input blocks.
TEST_F(TempDir, GzipZeroPaddingAfterTheLastMemberIsIgnored) {
    const std::string path = path_of("padded.csv.gz");
    // The last count is 524291, 3 bytes more than 512 KiB.
    for (const size_t zeros : {size_t{1}, size_t{512}, (size_t{512} << 10) + 3}) {
        SCOPED_TRACE(std::to_string(zeros) + " zero bytes");
        // Two members come before the padding, so the reader must tell a following member, which
        // it decodes, from zeros, which it skips.
        write_file(path, gzip_of(small_text()) + gzip_of(small_text()) + std::string(zeros, '\0'));
        EXPECT_EQ(read_all(path, 1 << 16), small_text() + small_text());
    }
}

// A damaged or unsuitable file and the complaint it must raise. `write` takes no text, since each
// case builds its own bytes. `prefix_only` is for faults whose detail in brackets depends on which
// check of the decoder notices them first.
struct FailureCase {
    const char* name;
    const char* file_name;
    std::function<void(const fs::path&)> write;
    std::string message;  // the text after "<path>: "
    bool prefix_only = false;
};

using test::cut;
using test::flipped;

// Flips a byte in the middle of the data of the first zip entry (after its local header).
std::string corrupt_first_zip_entry(std::string archive) {
    // Reads two bytes, low one first: 0x34 0x12 gives 0x1234. The casts through unsigned char keep
    // bytes above 0x7f from turning negative, and at() throws if the archive is too short.
    const auto le16 = [&archive](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(archive.at(at))) |
               static_cast<size_t>(static_cast<unsigned char>(archive.at(at + 1))) << 8;
    };
    // The local header has 30 fixed bytes, followed by the name and the extra field, whose lengths
    // stand at 26 and 28. For "a.csv" without an extra field the data starts at 30 + 5 + 0 = 35.
    const size_t data_start = 30 + le16(26) + le16(28);
    // The compressed size is a 32-bit field at 18, put together from its halves. This needs an
    // archive whose local header carries the size instead of leaving it to a descriptor after the
    // data.
    const size_t data_size = le16(18) | le16(20) << 16;
    // Both offsets are worked out before the archive is moved away, as `le16` reads it by
    // reference.
    return flipped(std::move(archive), data_start + data_size / 2);
}

std::string zip_bytes(const fs::path& path, const std::vector<ZipMember>& members,
                      zip_int32_t method = ZIP_CM_DEFLATE) {
    // The intact archive stays at `path`; the cases pass their own target file here and then
    // overwrite it with the damaged bytes.
    write_zip(path, members, method);
    return read_file(path);
}

const std::string& text() {
    return small_text();
}

const std::vector<FailureCase> failure_cases = {
    {"gzip_crc_flipped", "d.gz",
     [](auto& p) {
         const auto z = gzip_of(text());
         // A gzip member ends with 8 bytes, the CRC-32 and then the length of the text, 4 each, so
         // this hits the first byte of the CRC.
         write_file(p, flipped(z, z.size() - 8));
     },
     "damaged gzip data (checksum mismatch)"},
    {"gzip_length_flipped", "d.gz",
     [](auto& p) {
         const auto z = gzip_of(text());
         // The second byte of the length, which begins 4 bytes before the end. The CRC before it
         // still matches, so only the length can be wrong.
         write_file(p, flipped(z, z.size() - 3));
     },
     "damaged gzip data (length mismatch)"},
    {"gzip_payload_flipped", "d.gz",
     [](auto& p) {
         const auto z = gzip_of(text());
         // A changed bit in deflated data may break the decoding itself or decode to wrong text
         // that only the checksum reveals, so just the start of the message is fixed.
         write_file(p, flipped(z, z.size() / 2));
     },
     "damaged gzip data (", true},
    {"gzip_stored_payload_flipped", "d.gz",
     [](auto& p) {
         const auto z = gzip_of(text(), 0);
         // In stored blocks the middle of the file is the text itself. The block structure stays
         // valid, and nothing but the checksum can notice the change.
         write_file(p, flipped(z, z.size() / 2));
     },
     "damaged gzip data (checksum mismatch)"},
    {"gzip_crc_flipped_in_second_member", "d.gz",
     [](auto& p) {
         const auto z = gzip_of(text());
         // The first member is whole, so its text is delivered before the fault in the second is
         // met.
         write_file(p, z + flipped(z, z.size() - 8));
     },
     "damaged gzip data (checksum mismatch)"},
    {"gzip_truncated_in_payload", "d.gz",
     [](auto& p) {
         const auto z = gzip_of(text());
         write_file(p, cut(z, z.size() / 2));
     },
     "truncated gzip data"},
    {"gzip_truncated_in_trailer", "d.gz",
     [](auto& p) {
         const auto z = gzip_of(text());
         // All the text can be decoded here and just one byte of the length is missing, yet the
         // file must count as truncated.
         write_file(p, cut(z, z.size() - 1));
     },
     "truncated gzip data"},
    {"gzip_truncated_in_header", "d.gz", [](auto& p) { write_file(p, cut(gzip_of(text()), 5)); },
     "truncated gzip data"},
    {"gzip_trailing_garbage", "d.gz", [](auto& p) { write_file(p, gzip_of(text()) + "garbage"); },
     "unexpected data after the end of the gzip data"},
    {"gzip_zero_padding_then_garbage", "d.gz",
     [](auto& p) { write_file(p, gzip_of(text()) + std::string(100, '\0') + "x"); },
     "unexpected data after the end of the gzip data"},
    {"gzip_zero_padding_then_member", "d.gz",
     [](auto& p) { write_file(p, gzip_of(text()) + std::string(3, '\0') + gzip_of(text())); },
     "unexpected data after the end of the gzip data"},
    {"gzip_plain_text", "d.GZ", [](auto& p) { write_file(p, text()); }, "not gzip data"},
    {"gzip_empty_file", "d.gz", [](auto& p) { write_file(p, ""); },
     "not gzip data (the file is empty)"},
    {"bzip2_payload_flipped", "d.bz2",
     [](auto& p) {
         const auto z = bzip2_of(text());
         write_file(p, flipped(z, z.size() / 2));
     },
     // One block, which begins right after the four header bytes.
     "damaged bzip2 data (block at byte 4)"},
    {"bzip2_truncated", "d.bz2",
     [](auto& p) {
         const auto z = bzip2_of(text());
         // The cut falls in the checksum that closes a bzip2 stream, after the last block.
         write_file(p, cut(z, z.size() - 4));
     },
     "truncated bzip2 data"},
    {"bzip2_second_stream_truncated", "d.bz2",
     [](auto& p) {
         const auto z = bzip2_of(text());
         write_file(p, z + cut(z, z.size() / 2));
     },
     "truncated bzip2 data"},
    {"bzip2_trailing_garbage", "d.bz2",
     [](auto& p) { write_file(p, bzip2_of(text()) + "garbage"); },
     "unexpected data after the end of the bzip2 data"},
    {"bzip2_plain_text", "d.bz2", [](auto& p) { write_file(p, text()); }, "not bzip2 data"},
    {"bzip2_empty_file", "d.bz2", [](auto& p) { write_file(p, ""); },
     "not bzip2 data (the file is empty)"},
    {"xz_payload_flipped", "d.xz",
     [](auto& p) {
         const auto z = xz_of(text());
         write_file(p, flipped(z, z.size() / 2));
     },
     "damaged xz data"},
    {"xz_check_flipped", "d.xz",
     // The CRC64 of the block sits just before the index, 8 bytes behind the padded block.
     [](auto& p) {
         const auto z = xz_of(text());
         // Counted back from the end: 12 bytes of stream footer, 12 of index, 8 of CRC64. The
         // index has that size for a single block whose sizes each take two bytes, that is from
         // 128 to 16383; a much longer text would move the check.
         write_file(p, flipped(z, z.size() - 12 - 12 - 8));
     },
     "damaged xz data"},
    {"xz_truncated", "d.xz",
     [](auto& p) {
         const auto z = xz_of(text());
         // The footer takes 12 bytes, so the cut leaves the blocks and the index whole.
         write_file(p, cut(z, z.size() - 5));
     },
     "truncated xz data"},
    // Garbage shorter than a stream header would read as a truncated next stream instead.
    {"xz_trailing_garbage", "d.xz",
     [](auto& p) { write_file(p, xz_of(text()) + "garbage that is no xz stream"); },
     "damaged xz data"},
    {"xz_plain_text", "d.xz", [](auto& p) { write_file(p, text()); }, "not xz data"},
    {"xz_empty_file", "d.xz", [](auto& p) { write_file(p, ""); },
     "not xz data (the file is empty)"},
    {"zstd_payload_flipped", "d.zst",
     [](auto& p) {
         const auto z = zstd_of(text());
         write_file(p, flipped(z, z.size() / 2));
     },
     "damaged zstd data (", true},
    {"zstd_checksum_flipped", "d.zst",
     [](auto& p) {
         const auto z = zstd_of(text());
         // The checksum is the last 4 bytes of the frame; this changes the third of them.
         write_file(p, flipped(z, z.size() - 2));
     },
     "damaged zstd data (checksum mismatch)"},
    {"zstd_truncated", "d.zst",
     [](auto& p) {
         const auto z = zstd_of(text());
         write_file(p, cut(z, z.size() / 2));
     },
     "truncated zstd data"},
    {"zstd_truncated_in_checksum", "d.zst",
     [](auto& p) {
         const auto z = zstd_of(text());
         // Three of the four checksum bytes remain, which must read as truncated and not as a
         // mismatch.
         write_file(p, cut(z, z.size() - 1));
     },
     "truncated zstd data"},
    {"zstd_second_frame_truncated", "d.zst",
     [](auto& p) {
         const auto z = zstd_of(text());
         write_file(p, z + cut(z, z.size() / 2));
     },
     "truncated zstd data"},
    {"zstd_trailing_garbage", "d.zst", [](auto& p) { write_file(p, zstd_of(text()) + "garbage"); },
     "unexpected data after the end of the zstd data"},
    {"zstd_trailing_bytes_shorter_than_a_magic", "d.zst",
     [](auto& p) { write_file(p, zstd_of(text()) + "x"); },
     "unexpected data after the end of the zstd data"},
    {"zstd_plain_text", "d.zst", [](auto& p) { write_file(p, text()); }, "not zstd data"},
    {"zstd_empty_file", "d.zst", [](auto& p) { write_file(p, ""); },
     "not zstd data (the file is empty)"},
    {"zip_plain_text", "d.zip", [](auto& p) { write_file(p, text()); }, "not a zip archive"},
    {"zip_two_files", "d.zip",
     [](auto& p) {
         write_zip(p, {{"a.csv", text()}, {"b.csv", text()}});
     },
     "zip archive holds 2 files; expected exactly one"},
    {"zip_only_a_directory", "d.zip",
     [](auto& p) {
         write_zip(p, {{"report/", {}}});
     },
     "zip archive holds 0 files; expected exactly one"},
    {"zip_empty_archive", "d.zip",
     // The end-of-central-directory record alone: libzip refuses to write an empty archive.
     [](auto& p) { write_file(p, std::string("PK\x05\x06", 4) + std::string(18, '\0')); },
     "zip archive holds 0 files; expected exactly one"},
    {"zip_stored_entry_corrupted", "d.zip",
     [](auto& p) {
         // The inner call writes the sound archive to `p` and reads it back, and the outer one
         // replaces it. A stored entry is plain text, so only the CRC can show the flip.
         write_file(p, corrupt_first_zip_entry(zip_bytes(p, {{"a.csv", text()}}, ZIP_CM_STORE)));
     },
     "damaged zip data (checksum mismatch)"},
    {"zip_deflated_entry_corrupted", "d.zip",
     [](auto& p) {
         write_file(p, corrupt_first_zip_entry(zip_bytes(p, {{"a.csv", text()}})));
     },
     "damaged zip data (", true},
    {"zip_truncated", "d.zip",
     [](auto& p) {
         const auto z = zip_bytes(p, {{"a.csv", text()}});
         // The central directory stands at the end of an archive, so cutting off the second half
         // removes it and the file no longer passes for a zip at all.
         write_file(p, cut(z, z.size() / 2));
     },
     "not a zip archive"},
};

class Failure : public TempDir, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, NamesTheFileAndTheFault) {
    const std::string path = path_of(GetParam().file_name);
    GetParam().write(path);
    const std::string expected = path + ": " + GetParam().message;
    // The message must not depend on how much is asked for at a time: the fault may come up in the
    // first read or after thousands of them.
    for (const size_t capacity : {size_t{1}, size_t{4096}, size_t{1} << 20}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        if (GetParam().prefix_only) {
            // The file is read a second time for the printed message only if the check fails,
            // since GoogleTest evaluates what is streamed only then.
            EXPECT_TRUE(failure_of(path, capacity).starts_with(expected))
                << failure_of(path, capacity);
        } else {
            EXPECT_EQ(failure_of(path, capacity), expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DamagedData, Failure, ::testing::ValuesIn(failure_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(TempDir, MissingFileCannotBeOpened) {
    const std::string path = path_of("absent.csv.gz");
    // The last part is the system's text for the error number, here ENOENT.
    EXPECT_EQ(failure_of(path), path + ": cannot open: No such file or directory");
}

TEST_F(TempDir, DirectoryCannotBeOpenedWhateverItsEnding) {
    for (const char* name : {"dir.csv", "dir.gz", "dir.bz2", "dir.xz", "dir.zip", "dir.zst"}) {
        const std::string path = path_of(name);
        // On Linux a directory can be opened for reading and only a read from it fails, so a
        // successful open does not prove there is a file. The names cover a plain ending and each
        // compressed one.
        fs::create_directory(path);
        EXPECT_EQ(failure_of(path), path + ": cannot open: Is a directory");
    }
}

TEST_F(TempDir, UnreadableFileCannotBeOpened) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
    const std::string path = path_of("locked.csv");
    write_file(path, small_text());
    // The mode is taken away only after the file has been written.
    fs::permissions(path, fs::perms::none);
    EXPECT_EQ(failure_of(path), path + ": cannot open: Permission denied");
}

TEST_F(TempDir, SizeBeyond32BitsIsReportedWhole) {
    const std::string path = path_of("big.csv");
    write_file(path, "year\n");
    fs::resize_file(path, uint64_t{5} << 30);  // sparse: costs no disk space
    DataReader reader(path);
    // 5 GiB is 5368709120, more than 32 bits hold; a counter cut to 32 bits would report
    // 1073741824.
    EXPECT_EQ(reader.total(), uint64_t{5} << 30);
    std::string head(5, '\0');
    ASSERT_EQ(reader.read(head.data(), head.size()), 5u);
    EXPECT_EQ(head, "year\n");
    // For a plain file the counter follows the bytes handed out, even if the reader has fetched
    // more from the disk.
    EXPECT_EQ(reader.consumed(), 5u);
}

TEST_F(TempDir, MovedReaderContinuesWhereTheOriginalStopped) {
    const std::string path = path_of("data.csv.gz");
    write_file(path, gzip_of(small_text()));
    DataReader first(path);
    std::string out(100, '\0');
    // Stops in the middle of the only gzip member, so the decoder's state and any text decoded but
    // not yet returned must move along with the reader.
    ASSERT_EQ(first.read(out.data(), out.size()), 100u);
    DataReader second(std::move(first));
    std::vector<char> block(1000);
    for (size_t got; (got = second.read(block.data(), block.size())) != 0;) {
        out.append(block.data(), got);
    }
    // Equality with the whole text shows that no byte was lost or repeated at the move.
    EXPECT_EQ(out, small_text());
}

}  // namespace
}  // namespace ks
