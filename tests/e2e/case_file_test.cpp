// The reader of end-to-end case files: quoting, exact bodies and section words.
#include <gtest/gtest.h>

#include "e2e/case_file.hpp"

namespace {

using ks::e2e::parse_case;

// Passes short case texts held in string literals to parse_case and checks the fields of the Case
// it returns, then calls contains_lines directly on small strings. No input file is created and no
// process is run. C++ resolves its own escapes first, so `\\x1b` in a literal reaches the reader
// as four characters. Sizes and optionals are asserted before they are indexed or dereferenced,
// because a failed ASSERT leaves the test at once.
TEST(CaseFile, ReadsEverySection) {
    const ks::e2e::Case c = parse_case(
        "Free text before the first section is a description.\n"
        "== args\n"
        "connection -c 'two words' -r ''\n"
        "-f data.csv\n"
        "== file data.csv\n"
        "a,b\n"
        "1,2\n"
        "== file sub/raw.csv noeol crlf\n"
        "x\n"
        "y\n"
        "== file report.csv.gz gzip\n"
        "z\n"
        "== dir folder\n"
        "== stdout\n"
        "\n"
        "line\n"
        "\\== not a header\n"
        "\n"
        "== stderr contains\n"
        "Error\n"
        "== status\n"
        "1\n"
        "\n");
    // Both body lines add to one list. The '' after -r survives as an empty argument because
    // split_words keeps an empty word only if it was quoted.
    EXPECT_EQ(c.args, (std::vector<std::string>{"connection", "-c", "two words", "-r", "", "-f",
                                                "data.csv"}));
    ASSERT_EQ(c.files.size(), 4u);
    EXPECT_EQ(c.files[0].path, "data.csv");
    EXPECT_EQ(c.files[0].content, "a,b\n1,2\n");
    EXPECT_EQ(c.files[1].path, "sub/raw.csv");
    // crlf joins the lines with \r\n and noeol drops the ending after the last one, so x and y
    // give four bytes.
    EXPECT_EQ(c.files[1].content, "x\r\ny");
    EXPECT_EQ(c.files[2].compression, "gzip");
    EXPECT_EQ(c.files[2].content, "z\n");
    EXPECT_TRUE(c.files[3].directory);
    ASSERT_TRUE(c.out.has_value());
    // Empty lines at both ends of a body are part of it.
    EXPECT_EQ(c.out->text, "\nline\n== not a header\n\n");
    EXPECT_FALSE(c.out->contains);
    ASSERT_TRUE(c.err.has_value());
    EXPECT_TRUE(c.err->contains);
    // The blank line makes the body "1\n"; it is trimmed first, since from_chars must consume the
    // whole value.
    EXPECT_EQ(c.status, 1);
}

TEST(CaseFile, AbsentSectionsCheckNothingAndStatusDefaultsToZero) {
    const ks::e2e::Case c = parse_case("== args\n--version\n");
    EXPECT_FALSE(c.out.has_value());
    EXPECT_FALSE(c.err.has_value());
    EXPECT_EQ(c.status, 0);
}

// A header without lines still sets the optional, to an empty text, so the stream must be empty;
// without the section it would go unchecked.
TEST(CaseFile, EmptyStdoutSectionExpectsNothing) {
    const ks::e2e::Case c = parse_case("== stdout\n== status\n2\n");
    ASSERT_TRUE(c.out.has_value());
    EXPECT_EQ(c.out->text, "");
}

TEST(CaseFile, RejectsMistakes) {
    // The path must stand in the header, which needs exactly two words: here it has one, in the
    // next case three.
    EXPECT_THROW(parse_case("== stdin\nx\n"), std::runtime_error);
    EXPECT_THROW(parse_case("== stdin a.csv b.csv\n"), std::runtime_error);
    EXPECT_THROW(parse_case("== args\n'open\n"), std::runtime_error);
    EXPECT_THROW(parse_case("== status\nzero\n"), std::runtime_error);
    EXPECT_THROW(parse_case("== file\n"), std::runtime_error);
}

TEST(CaseFile, ReadsHostileInputSections) {
    const ks::e2e::Case c = parse_case(
        "== limits seconds=30 rss_mb=512\n"
        "== file raw.csv escaped noeol\n"
        "a\\x00b\\x1b\\\\x\n"
        "== generate big.csv.gz rows 1000 gzip truncated\n"
        "== file two.zip zip member=b.csv\n"
        "x\n"
        "== fifo pipe.csv\n"
        "== symlink loop.csv other.csv\n"
        "== stdin two.zip\n");
    EXPECT_EQ(c.limits.seconds, 30);
    EXPECT_EQ(c.limits.rss_mb, 512u);
    ASSERT_EQ(c.files.size(), 5u);
    // The length 6 is needed because a plain literal would end at the zero byte.
    EXPECT_EQ(c.files[0].content, std::string("a\0b\x1b\\x", 6));
    EXPECT_EQ(c.files[1].generator, "rows");
    EXPECT_EQ(c.files[1].generator_count, 1000u);
    EXPECT_EQ(c.files[1].compression, "gzip");
    EXPECT_TRUE(c.files[1].truncated);
    EXPECT_EQ(c.files[2].zip_member, "b.csv");
    EXPECT_TRUE(c.files[3].fifo);
    EXPECT_EQ(c.files[4].link_target, "other.csv");
    EXPECT_EQ(c.stdin_from, "two.zip");
    EXPECT_THROW(parse_case("== limits minutes=3\n"), std::runtime_error);
    EXPECT_THROW(parse_case("== generate big.csv rows many\n"), std::runtime_error);
}

TEST(CaseFile, EscapedArgumentsAndPathsHoldAnyByte) {
    const ks::e2e::Case c = parse_case(
        "== args escaped\n"
        "-c 'a b\\x9b' \\x1b\\\\\n"
        "== args\n"
        "\\x1b\n"
        "== file r\\x1b.csv escaped\n"
        "== dir d\\xff escaped\n"
        "== file plain\\x41.csv\n");
    // The word escaped covers only its own section, so the last argument keeps its four characters
    // although both sections fill one list.
    EXPECT_EQ(c.args, (std::vector<std::string>{"-c", "a b\x9b", "\x1b\\", "\\x1b"}));
    ASSERT_EQ(c.files.size(), 3u);
    EXPECT_EQ(c.files[0].path, "r\x1b.csv");
    EXPECT_EQ(c.files[1].path, "d\xff");
    EXPECT_EQ(c.files[2].path, "plain\\x41.csv");
}

TEST(CaseFile, ContainsLinesInOrder) {
    EXPECT_TRUE(ks::e2e::contains_lines("usage: x\nx: error: bad\n", "error: bad\n"));
    EXPECT_TRUE(ks::e2e::contains_lines("a\nb\nc\n", "a\n\nc\n"));
    // The search resumes after the previous match: c is found at offset 4, so a is sought from 5
    // on.
    EXPECT_FALSE(ks::e2e::contains_lines("a\nb\nc\n", "c\na\n"));
    EXPECT_FALSE(ks::e2e::contains_lines("", "a\n"));
}

}  // namespace
