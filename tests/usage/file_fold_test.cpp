// A data file folded block by block as it loads answers exactly as the same file loaded whole
// into a table, in every blocking and threading, including the files that the fold must read
// again or hand over to the table.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "error.hpp"
#include "test_files.hpp"
#include "usage/query_support.hpp"

namespace ks::usage {
namespace {

const std::string header = "year,month,day,hour,client,ip,blocks,audio_duration\n";

/// Rows over a few days, with awkward cells now and then: missing, not numbers, quoted texts
/// with commas, quotes and line feeds inside.
std::string awkward_rows(uint64_t seed, size_t n) {
    std::mt19937_64 rng(seed);
    const auto pick = [&](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    const char* const clients[] = {"acme", "\"Gamma, Inc\"", "\"two\nlines\"",
                                   "",     "\"z\"\"q\"",     "beta"};
    const char* const ips[] = {"10.0.0.1", "10.0.0.2", "::1", "", "\"10.0.0.1\""};
    std::string csv;
    for (size_t i = 0; i < n; ++i) {
        const int64_t roll = pick(0, 40);
        csv += std::to_string(2024) + "," + (roll == 0 ? "" : std::to_string(pick(1, 3))) + "," +
               std::to_string(pick(1, 30)) + "," + (roll == 1 ? "x" : std::to_string(pick(0, 23))) +
               "," + clients[pick(0, 5)] + "," + ips[pick(0, 4)] + "," +
               std::to_string(pick(0, 2)) + "," +
               (roll == 2   ? "n/d"
                : roll == 3 ? "1e999"
                            : std::to_string(static_cast<double>(pick(0, 9000)) / 7.0)) +
               "\n";
    }
    return csv;
}

struct FoldCase {
    const char* name;
    std::string csv;
};

std::vector<FoldCase> fold_cases() {
    return {
        {"awkward rows", header + awkward_rows(1, 400)},
        // Clients that are all numbers load as a column of numbers, named by their text form:
        // "007" and "7" are one client, "7"; the fold must not name them by their texts.
        {"clients all numbers", header + "2024,1,1,0,007,1.1.1.1,1,2\n2024,1,1,1,7,1.1.1.1,0,3\n"
                                         "2024,1,2,0,,1.1.1.2,1,4\n2024,1,2,0,7.0,1.1.1.2,1,5\n"},
        {"addresses all numbers",
         header + "2024,1,1,0,a,10,1,2\n2024,1,1,1,b,010,0,3\n2024,2,1,1,b,11,0,3\n"},
        // A text after numbers in one block loses the numbers: the file is read again.
        {"text after numbers in a column",
         header + awkward_rows(2, 150) + "2024,1,oops,3,acme,::1,1,2\n" + awkward_rows(3, 150)},
        {"blocks as text",
         header + "2024,1,1,0,a,x,0,2\n2024,1,1,1,a,x,none,3\n2024,1,1,2,a,x,0.0,3\n"},
        // Columns in another order, and rows labelled by a leading field.
        {"reordered and labelled",
         "ip,client,audio_duration,blocks,hour,day,month,year\nL1,1.1.1.1,acme,5,0,3,2,1,2024\n"
         "L2,1.1.1.2,\"a,b\",6,1,4,2,1,2024\n"},
        // An over-long line is dropped with a warning.
        {"over-long line",
         header + "2024,1,1,0,a,x,1,2\n2024,1,1,0,a,x,1,2,9\n2024,1,1,1,a,x,1,3\n"},
        {"header only", header},
        {"every client missing", header + "2024,1,1,0,,x,1,2\n2024,1,1,1,NA,y,1,3\n"},
    };
}

const std::vector<std::vector<std::string_view>> fold_queries = {
    {"--by", "client,month", "--metrics", "connections,failed,audio,ticks,p50,ips"},
    {"--by", "ip,status", "--metrics", "connections,clients,p95,first,last,min,max"},
    {"--by", "hour,client,ip", "--metrics", "connections,audio-pct,mean"},
    {"-c", "acme", "-c", "7", "--ip", "10.0.0.1", "--metrics", "connections,p99"},
    {"--by", "weekday", "--failed", "--top", "1", "--sort", "audio"},
};

struct Answer {
    std::vector<std::string> rows;
    int64_t bad_dates = 0;
    int64_t left_out = 0;
    std::vector<std::string> warnings;
};

// Field by field, so that a failure shows which part differs.
void expect_same(const Answer& got, const Answer& want) {
    EXPECT_EQ(got.rows, want.rows);
    EXPECT_EQ(got.bad_dates, want.bad_dates);
    EXPECT_EQ(got.left_out, want.left_out);
    EXPECT_EQ(got.warnings, want.warnings);
}

Answer answer_of(Aggregation& a, const Query& q, std::vector<std::string> warnings) {
    const Result r = a.finish();
    return {test::rows_of(r, q), r.bad_date_rows, r.left_out_durations, std::move(warnings)};
}

TEST(UsageFileFold, AnswersAsTheLoadedTable) {
    ks::test::ScratchDir dir;
    for (const FoldCase& c : fold_cases()) {
        const std::string path = (dir.path() / "data.csv").string();
        ks::test::write_file(path, c.csv);
        for (const auto& words : fold_queries) {
            const Query q = test::query_of(words);
            LoadOptions options;
            options.kept = kept_columns(q);
            std::vector<std::string> warnings;
            Aggregation whole(q);
            whole.add(load_table(path, warnings, options));
            const Answer want = answer_of(whole, q, warnings);
            for (const size_t block : {size_t{7}, size_t{64}, size_t{1} << 20}) {
                for (const unsigned threads : {1u, 3u}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + words[1].data() + ", block " +
                                 std::to_string(block) + ", threads " + std::to_string(threads));
                    options.block_size = block;
                    options.threads = threads;
                    Aggregation folded(q);
                    std::vector<std::string> got_warnings;
                    folded.add_file(path, options, got_warnings);
                    const Answer got = answer_of(folded, q, got_warnings);
                    expect_same(got, want);
                }
            }
        }
    }
}

// Many blocks on several threads, groups shared among them, percentiles carried across.
TEST(UsageFileFold, ManyBlocksMergeAsOneTable) {
    ks::test::ScratchDir dir;
    const std::string path = (dir.path() / "many.csv").string();
    ks::test::write_file(path, header + awkward_rows(4, 60000));
    for (const auto& words : fold_queries) {
        const Query q = test::query_of(words);
        SCOPED_TRACE(words[1].data());
        LoadOptions options;
        options.kept = kept_columns(q);
        std::vector<std::string> warnings;
        Aggregation whole(q);
        whole.add(load_table(path, warnings, options));
        options.block_size = 4096;
        options.threads = 4;
        Aggregation folded(q);
        folded.add_file(path, options, warnings);
        EXPECT_EQ(answer_of(folded, q, {}).rows, answer_of(whole, q, {}).rows);
    }
}

/// Rows that one pass reads (no column mixes numbers and texts), over two years, some without a
/// month or a duration; clients given as texts, or as numbers only.
std::string steady_rows(uint64_t seed, size_t n, bool numbered_clients) {
    std::mt19937_64 rng(seed);
    const auto pick = [&](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    const char* const named[] = {"acme", "\"Gamma, Inc\"", "beta", "", "delta", "\"z\"\"q\""};
    const char* const numbered[] = {"007", "7", "12", "8", "5", "40"};
    const char* const ips[] = {"10.0.0.1", "10.0.0.2", "::1", "", "10.0.0.9"};
    std::string csv;
    for (size_t i = 0; i < n; ++i) {
        const int64_t roll = pick(0, 40);
        csv += std::to_string(pick(2023, 2024)) + "," +
               (roll == 0 ? "" : std::to_string(pick(1, 12))) + "," + std::to_string(pick(1, 28)) +
               "," + std::to_string(pick(0, 23)) + "," +
               (numbered_clients ? numbered : named)[pick(0, 5)] + "," + ips[pick(0, 4)] + "," +
               std::to_string(pick(0, 2)) + "," +
               (roll == 1 ? "" : std::to_string(static_cast<double>(pick(0, 9000)) / 7.0)) + "\n";
    }
    return csv;
}

// The blocks' groups are merged while the file loads, by whichever parsing thread is free, in no
// set order: the answer, counts of rows left out included, is that of one block on one thread.
// Measures without percentiles, whose blocks merge early: every kind of key, the sets of
// clients and addresses, the extremes, the first and last hours.
TEST(UsageFileFold, BlocksMergedWhileLoadingAnswerAsOneBlock) {
    ks::test::ScratchDir dir;
    const struct {
        const char* name;
        std::string csv;
    } files[] = {
        {"one pass", header + steady_rows(5, 40000, false)},
        // Hours and durations that are not numbers make the first pass, merged all along, void.
        {"read again", header + awkward_rows(6, 40000)},
        // Read again as a table once the last block shows that no client is a text.
        {"clients all numbers", header + steady_rows(7, 40000, true)},
    };
    const std::vector<std::vector<std::string_view>> queries = {
        {"--by", "client,month", "--metrics",
         "connections,failed,audio,ticks,ips,first,last,min,max,mean"},
        {"--by", "ip,status", "--metrics", "connections,clients,audio-pct,min,max"},
        {"--by", "hour,client,ip", "--metrics", "connections,audio,clients,ips"},
        {"-c", "acme", "-c", "7", "--ip", "10.0.0.1", "--by", "day", "--metrics",
         "connections,audio,ips"},
        {"--by", "weekday", "--failed", "--top", "2", "--sort", "audio"},
    };
    for (const auto& file : files) {
        const std::string path = (dir.path() / "data.csv").string();
        ks::test::write_file(path, file.csv);
        for (const auto& words : queries) {
            const Query q = test::query_of(words);
            LoadOptions options;
            options.kept = kept_columns(q);
            options.block_size = size_t{1} << 24;
            options.threads = 1;
            std::vector<std::string> warnings;
            Aggregation one_block(q);
            one_block.add_file(path, options, warnings);
            const Answer want = answer_of(one_block, q, warnings);
            ASSERT_GT(want.rows.size(), 2u) << file.name << ", " << words[1];
            for (const unsigned threads : {1u, 4u}) {
                SCOPED_TRACE(std::string(file.name) + ", " + words[1].data() + ", threads " +
                             std::to_string(threads));
                options.block_size = 4096;
                options.threads = threads;
                Aggregation blocks(q);
                std::vector<std::string> got_warnings;
                blocks.add_file(path, options, got_warnings);
                const Answer got = answer_of(blocks, q, got_warnings);
                expect_same(got, want);
            }
        }
    }
}

TEST(UsageFileFold, AMissingColumnFailsAfterTheFileIsRead) {
    ks::test::ScratchDir dir;
    const std::string path = (dir.path() / "short.csv").string();
    const Query q = test::query_of({"--by", "client"});
    LoadOptions options;
    options.kept = kept_columns(q);
    std::vector<std::string> warnings;
    // The file's own fault is found first, as when it is loaded whole.
    ks::test::write_file(path, "year,month,day,hour,client\n2024,1,1,0,\xff\n");
    Aggregation bad_bytes(q);
    EXPECT_THROW(bad_bytes.add_file(path, options, warnings), DataFileError);
    ks::test::write_file(path, "year,month,day,hour,client\n2024,1,1,0,a\n");
    Aggregation table(q);
    std::string want;
    try {
        table.add(load_table(path, warnings, options));
    } catch (const MissingColumnError& e) {
        want = e.what();
    }
    ASSERT_NE(want.find("no column \"blocks\""), std::string::npos) << want;
    Aggregation folded(q);
    try {
        folded.add_file(path, options, warnings);
        ADD_FAILURE() << "no failure";
    } catch (const MissingColumnError& e) {
        EXPECT_EQ(std::string(e.what()), want);
    }
}

}  // namespace
}  // namespace ks::usage
