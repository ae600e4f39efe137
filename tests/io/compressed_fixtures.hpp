// Compressed data files for tests: gzip, bzip2, xz and zstd bytes, and zip archives.
#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ks::test {

/// One gzip member holding `text`, its header fields (name, comment, extra field, header check)
/// from `header` when one is given.
inline std::string gzip_of(std::string_view text, int level = Z_DEFAULT_COMPRESSION,
                           gz_header* header = nullptr) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    if (header != nullptr) deflateSetHeader(&z, header);
    // deflateBound does not count the optional header fields.
    const size_t fields = header == nullptr ? 0 : 4096;
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + fields, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

/// A member whose header carries every optional field: extra data, a name, a comment and the
/// header's CRC-16, as some archivers write it.
inline std::string gzip_with_full_header_of(std::string_view data) {
    std::string extra("AB\x04\x00xyzw", 8);  // one subfield, "AB", of 4 bytes
    std::string name = "connections_report.csv";
    std::string comment = "rotated";
    gz_header header{};
    header.extra = reinterpret_cast<Bytef*>(extra.data());
    header.extra_len = static_cast<uInt>(extra.size());
    header.name = reinterpret_cast<Bytef*>(name.data());
    header.comment = reinterpret_cast<Bytef*>(comment.data());
    header.hcrc = 1;
    return gzip_of(data, 6, &header);
}

/// One bzip2 stream holding `text`; `block_size` is in units of 100 kB (1 to 9).
inline std::string bzip2_of(std::string_view text, int block_size = 9) {
    std::string out(text.size() + text.size() / 100 + 600, '\0');
    auto size = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                 static_cast<unsigned>(text.size()), block_size, 0, 0) != BZ_OK)
        throw std::runtime_error("BZ2_bzBuffToBuffCompress");
    out.resize(size);
    return out;
}

/// One xz stream holding `text`, compressed at `preset` (0 to 9).
inline std::string xz_of(std::string_view text, uint32_t preset = 1) {
    std::string out(lzma_stream_buffer_bound(text.size()), '\0');
    size_t size = 0;
    if (lzma_easy_buffer_encode(
            preset, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
            text.size(), reinterpret_cast<uint8_t*>(out.data()), &size, out.size()) != LZMA_OK)
        throw std::runtime_error("lzma_easy_buffer_encode");
    out.resize(size);
    return out;
}

/// One xz stream holding `text` in blocks of `block_size` bytes (the last one shorter), whose
/// headers give their sizes, as `xz -T0` writes them: the form that decodes on several threads.
inline std::string xz_blocks_of(std::string_view text, uint64_t block_size) {
    lzma_mt options{};
    options.threads = 2;
    options.block_size = block_size;
    options.preset = 1;
    options.check = LZMA_CHECK_CRC64;
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_stream_encoder_mt(&z, &options) != LZMA_OK)
        throw std::runtime_error("lzma_stream_encoder_mt");
    std::string out(lzma_stream_buffer_bound(text.size()) + (text.size() / block_size + 1) * 64,
                    '\0');
    z.next_in = reinterpret_cast<const uint8_t*>(text.data());
    z.avail_in = text.size();
    z.next_out = reinterpret_cast<uint8_t*>(out.data());
    z.avail_out = out.size();
    lzma_ret rc = LZMA_OK;
    while (rc == LZMA_OK)
        rc = lzma_code(&z, LZMA_FINISH);
    out.resize(z.total_out);
    lzma_end(&z);
    if (rc != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
    return out;
}

/// One zstd frame holding `text`, with the content checksum that the zstd tool writes by default.
inline std::string zstd_of(std::string_view text, int level = 3, bool checksum = true) {
    ZSTD_CCtx* const cctx = ZSTD_createCCtx();
    if (cctx == nullptr) throw std::runtime_error("ZSTD_createCCtx");
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    std::string out(ZSTD_compressBound(text.size()), '\0');
    const size_t size = ZSTD_compress2(cctx, out.data(), out.size(), text.data(), text.size());
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(size)) throw std::runtime_error("ZSTD_compress2");
    out.resize(size);
    return out;
}

/// A zstd skippable frame (magic 0x184D2A5E) holding `payload`, which readers pass over.
inline std::string zstd_skippable_frame(std::string_view payload) {
    std::string out("\x5e\x2a\x4d\x18", 4);
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((payload.size() >> shift) & 0xff);
    return out + std::string(payload);
}

struct ZipMember {
    std::string name;  // a name ending in "/" is a directory entry
    std::string_view data;
};

/// Writes a zip archive at `path` holding `members` in order, files compressed by `method`.
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members,
                      zip_int32_t method = ZIP_CM_DEFLATE) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) throw std::runtime_error("zip_open");
    const auto fail = [archive](const char* what) {
        zip_discard(archive);
        throw std::runtime_error(what);
    };
    for (const ZipMember& member : members) {
        if (member.name.ends_with('/')) {
            if (zip_dir_add(archive, member.name.c_str(), 0) < 0) fail("zip_dir_add");
            continue;
        }
        zip_source_t* source =
            zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
        if (source == nullptr) fail("zip_source_buffer");
        const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, 0);
        if (index < 0) {
            zip_source_free(source);
            fail("zip_file_add");
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0);
    }
    if (zip_close(archive) != 0) fail("zip_close");
}

/// `bytes` with the byte at `at` changed, as damage in transit or on disk would.
inline std::string flipped(std::string bytes, size_t at) {
    bytes.at(at) ^= 0x55;
    return bytes;
}

/// The first `keep` of `bytes`, as a file cut short.
inline std::string cut(std::string bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

}  // namespace ks::test
