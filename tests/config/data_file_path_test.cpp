// Tests of finding the data file through the server's configuration file.
#include "config/data_file_path.hpp"
#include "config/ini_reader.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ks {
namespace {

namespace fs = std::filesystem;

// Checks which data file path comes out of a given path, a configuration text, or neither. The
// tests use a scratch directory from ConfDir, put a configuration text there with write_conf where
// one is needed, and compare the result of data_file_path with an expected string. Most of the
// work is done by the table conf_cases, run through ConfCaseTest with one test per text: texts
// that yield no usable value expect default_path, the others a path usually built by under(). The
// tests behind the table cover what a text cannot express: a given path, and a configuration that
// is absent, a directory, unreadable or too large.
const std::string default_path(default_data_file_path);

// A fresh directory per test, removed afterwards, holding the configuration file.
class ConfDir : public ::testing::Test {
  protected:
    // Binary mode keeps the bytes as given, which the CRLF and invalid UTF-8 cases rely on.
    // Opening truncates, so a second call in one test replaces the earlier text. The stream closes
    // on return, before the test reads the file. The function has to return void because
    // ASSERT_TRUE leaves it with a plain return; the calling test then goes on.
    void write_conf(const std::string& text) const {
        std::ofstream out(conf_, std::ios::binary);
        out << text;
        ASSERT_TRUE(out.good());
    }

    // Members are initialised in order of declaration, and both dir_ and conf_ are derived from
    // scratch_, so it has to stay first.
    const test::ScratchDir scratch_{"ks-config"};
    const fs::path& dir_ = scratch_.path();
    // Just a name: no file exists there until write_conf is called, which the test of a missing
    // configuration relies on.
    const std::string conf_ = (dir_ / "config.conf").string();
};

struct ConfCase {
    // Becomes part of the test's name, so it has to be unique in the table and hold letters,
    // digits and underscores only.
    const char* name;
    std::string text;
    std::string expected;
};

// The directory is taken without a trailing slash: "/srv/data" gives
// "/srv/data/report/connections_report.csv". An empty one would give an absolute path, so the case
// of an empty value spells out its relative path instead.
std::string under(const std::string& dir) {
    return dir + "/report/connections_report.csv";
}

// One malformed line spoils the whole text, even behind a good value or in another section,
// whereas a bad percent sign matters only in a value that is needed. References are looked up from
// the section asked: with root = /d in [DEFAULT] and root = /a in [app], the inherited
// %(root)s/out becomes /a/out. The rows copy default_path, which therefore has to be defined
// above: objects of one source file are initialised in order of definition.
const std::vector<ConfCase> conf_cases = {
    {"plain_value", "[app]\ndatas_output_path = /srv/data\n", under("/srv/data")},
    {"trailing_slash_not_doubled", "[app]\ndatas_output_path = /srv/data/\n", under("/srv/data")},
    {"no_blanks_around_equals", "[app]\ndatas_output_path=/srv/data", under("/srv/data")},
    {"colon_separator", "[app]\ndatas_output_path: /srv/data\n", under("/srv/data")},
    {"semicolon_behind_value_belongs_to_it", "[app]\ndatas_output_path = /srv/data ; old\n",
     under("/srv/data ; old")},
    {"hash_behind_value_belongs_to_it", "[app]\ndatas_output_path = /srv/data # old\n",
     under("/srv/data # old")},
    {"comment_lines_skipped",
     "# server settings\n; more\n[app]\n  # datas_output_path = /old\n;datas_output_path = /x\n"
     "datas_output_path = /srv/data\n",
     under("/srv/data")},
    {"empty_value_gives_relative_path", "[app]\ndatas_output_path =\n",
     "report/connections_report.csv"},
    {"no_tilde_or_variable_expansion", "[app]\ndatas_output_path = ~/$HOME/${X}\n",
     under("~/$HOME/${X}")},
    {"key_any_letter_case", "[app]\nDATAS_OUTPUT_PATH = /srv/data\n", under("/srv/data")},
    {"section_other_case_only", "[App]\ndatas_output_path = /srv/data\n", default_path},
    {"section_name_with_blanks_is_other", "[ app ]\ndatas_output_path = /srv/data\n", default_path},
    {"exact_section_chosen_among_cases",
     "[App]\ndatas_output_path = /wrong\n[app]\ndatas_output_path = /right\n", under("/right")},
    {"other_sections_ignored",
     "[server]\nport = 8080\n[app]\ndatas_output_path = /srv/data\n[log]\nlevel = 2\n",
     under("/srv/data")},
    {"text_behind_section_header_ignored", "[app] main\ndatas_output_path = /srv\n", under("/srv")},
    {"crlf_line_ends", "[app]\r\ndatas_output_path = /srv/data\r\n", under("/srv/data")},
    {"utf8_value", "[app]\ndatas_output_path = /srv/caf\xc3\xa9\n", under("/srv/caf\xc3\xa9")},
    {"blank_lines_anywhere", "\n\n[app]\n\n   \ndatas_output_path = /srv\n\n", under("/srv")},

    {"missing_section", "[server]\ndatas_output_path = /srv/data\n", default_path},
    {"missing_key", "[app]\nother = /srv/data\n", default_path},
    {"empty_file", "", default_path},
    {"second_app_section", "[app]\nport = 1\n[app]\ndatas_output_path = /srv/data\n", default_path},
    {"duplicate_section_elsewhere", "[app]\ndatas_output_path = /srv\n[x]\n[x]\n", default_path},
    {"duplicate_key", "[app]\ndatas_output_path = /a\ndatas_output_path = /b\n", default_path},
    {"duplicate_key_other_case", "[app]\ndatas_output_path = /a\nDatas_Output_Path = /b\n",
     default_path},
    {"same_key_in_two_sections_is_fine",
     "[app]\ndatas_output_path = /a\n[other]\ndatas_output_path = /b\n", under("/a")},
    {"entry_before_first_section", "port = 1\n[app]\ndatas_output_path = /srv\n", default_path},
    {"garbage_line_after_value", "[app]\ndatas_output_path = /srv\njust words\n", default_path},
    {"garbage_line_in_other_section", "[x]\n]broken[\n[app]\ndatas_output_path = /srv\n",
     default_path},
    {"entry_without_key", "[app]\ndatas_output_path = /srv\n= value\n", default_path},
    {"invalid_utf8_in_comment", "# caf\xe9\n[app]\ndatas_output_path = /srv\n", default_path},
    {"invalid_utf8_in_value", "[app]\ndatas_output_path = /srv/\xff\n", default_path},
    {"overlong_utf8", "[app]\ndatas_output_path = /srv/\xc0\xaf\n", default_path},
    {"utf8_surrogate", "[app]\ndatas_output_path = /srv/\xed\xa0\x80\n", default_path},
    {"truncated_utf8_at_end", "[app]\ndatas_output_path = /srv/\xe2\x82", default_path},

    {"lone_percent_malformed", "[app]\ndatas_output_path = /srv/100%\n", default_path},
    {"double_percent_is_one", "[app]\ndatas_output_path = /srv/100%%\n", under("/srv/100%")},
    {"percent_before_other_char", "[app]\ndatas_output_path = /srv/%d\n", default_path},
    {"bad_percent_in_other_key_harmless", "[app]\nother = 50%\ndatas_output_path = /srv/data\n",
     under("/srv/data")},
    {"reference_same_section", "[app]\nbase = /srv\ndatas_output_path = %(base)s/x\n",
     under("/srv/x")},
    {"reference_any_letter_case", "[app]\nBase = /srv\ndatas_output_path = %(BASE)s/x\n",
     under("/srv/x")},
    {"reference_from_default", "[DEFAULT]\nbase = /srv\n[app]\ndatas_output_path = %(base)s/x\n",
     under("/srv/x")},
    {"section_overrides_default_in_reference",
     "[DEFAULT]\nbase = /d\n[app]\nbase = /a\ndatas_output_path = %(base)s/x\n", under("/a/x")},
    {"default_value_resolved_in_asking_section",
     "[DEFAULT]\nroot = /d\ndatas_output_path = %(root)s/out\n[app]\nroot = /a\n", under("/a/out")},
    {"chained_references", "[app]\na = /srv\nb = %(a)s/b\ndatas_output_path = %(b)s/%%c\n",
     under("/srv/b/%c")},
    {"reference_to_missing_key", "[app]\ndatas_output_path = %(base)s/x\n", default_path},
    {"reference_to_other_section_key",
     "[paths]\nbase = /srv\n[app]\ndatas_output_path = %(base)s/x\n", default_path},
    {"reference_loop", "[app]\na = %(b)s\nb = %(a)s\ndatas_output_path = %(a)s\n", default_path},
    {"self_reference", "[app]\ndatas_output_path = %(datas_output_path)s\n", default_path},
    {"reference_without_s", "[app]\nbase = /srv\ndatas_output_path = %(base)d\n", default_path},
    {"unclosed_reference", "[app]\nbase = /srv\ndatas_output_path = %(base\n", default_path},
    {"empty_reference", "[app]\ndatas_output_path = %()s\n", default_path},

    {"default_section_only", "[DEFAULT]\ndatas_output_path = /d\n", default_path},
    {"default_seen_by_app", "[DEFAULT]\ndatas_output_path = /d\n[app]\nport = 1\n", under("/d")},
    {"app_overrides_default", "[DEFAULT]\ndatas_output_path = /d\n[app]\ndatas_output_path = /a\n",
     under("/a")},
    {"default_given_twice", "[DEFAULT]\nx = 1\n[DEFAULT]\n[app]\ndatas_output_path = /a\n",
     default_path},

    {"continuation_line_joins_with_line_feed", "[app]\ndatas_output_path = /srv\n  data\n",
     under("/srv\ndata")},
    {"indented_line_continues_other_key",
     "[app]\nother = x\n  datas_output_path = /nope\ndatas_output_path = /srv\n", under("/srv")},
    {"indented_header_is_continuation", "[app]\ndatas_output_path = /srv\n  [app]\n",
     under("/srv\n[app]")},
};

// ConfDir already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ConfCaseTest : public ConfDir, public ::testing::WithParamInterface<ConfCase> {};

TEST_P(ConfCaseTest, FindsDataFileThroughConfiguration) {
    write_conf(GetParam().text);
    // With std::nullopt no path is given, so the configuration alone decides.
    EXPECT_EQ(data_file_path(std::nullopt, conf_), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, ConfCaseTest, ::testing::ValuesIn(conf_cases),
                         [](const ::testing::TestParamInfo<ConfCase>& case_info) {
                             // Without this function the tests would be numbered, and a failure
                             // would not tell which text it belongs to.
                             return std::string(case_info.param.name);
                         });

using DataFilePathTest = ConfDir;

// The configuration names a different path, so reading it by mistake would show. The given paths
// hold a tilde, a variable, blanks, ".." and a trailing slash, which would reveal any expansion,
// trimming or normalising.
TEST_F(DataFilePathTest, GivenPathReturnedUnchangedWithoutReadingConfiguration) {
    write_conf("[app]\ndatas_output_path = /srv/data\n");
    for (const std::string path :
         {"data.csv", "../x/report.csv.gz", "~/r.csv", " spaced ", "/a/b/", "$HOME/x"}) {
        EXPECT_EQ(data_file_path(path, conf_), path);
    }
}

TEST_F(DataFilePathTest, EmptyGivenPathCountsAsNotGiven) {
    write_conf("[app]\ndatas_output_path = /srv/data\n");
    EXPECT_EQ(data_file_path(std::string(), conf_), under("/srv/data"));
    EXPECT_EQ(data_file_path(std::nullopt, conf_), under("/srv/data"));
}

TEST_F(DataFilePathTest, MissingConfigurationGivesDefault) {
    EXPECT_EQ(data_file_path(std::nullopt, conf_), default_path);
    // Here the parent directory is absent too, not just the file.
    EXPECT_EQ(data_file_path(std::nullopt, (dir_ / "no" / "such.conf").string()), default_path);
}

// The path exists, so a mere check for existence would not lead to the default here.
TEST_F(DataFilePathTest, DirectoryAsConfigurationGivesDefault) {
    EXPECT_EQ(data_file_path(std::nullopt, dir_.string()), default_path);
}

TEST_F(DataFilePathTest, UnreadableConfigurationGivesDefault) {
    write_conf("[app]\ndatas_output_path = /srv/data\n");
    // Clean-up still works afterwards, since on POSIX systems removing a file takes write
    // permission on its directory, not on the file.
    fs::permissions(conf_, fs::perms::none);
    // Root reads any file whatever its permissions, so there is nothing to check then.
    if (std::ifstream(conf_).is_open()) GTEST_SKIP() << "running with permission to read anything";
    EXPECT_EQ(data_file_path(std::nullopt, conf_), default_path);
}

TEST_F(DataFilePathTest, OversizedConfigurationGivesDefault) {
    const std::string head = "[app]\ndatas_output_path = /srv/data\n";
    // The text is exactly max_ini_size bytes long: the head, one comment line of '#' filling the
    // rest, and the line feed that the "- 1" leaves room for. The padding is a valid comment, so
    // size alone decides the outcome.
    std::string text = head + std::string(max_ini_size - head.size() - 1, '#') + "\n";
    write_conf(text);
    EXPECT_EQ(data_file_path(std::nullopt, conf_), under("/srv/data"));
    // Lengthens the comment line by one character in front of its line feed, which makes the text
    // max_ini_size + 1 bytes: the limit itself is accepted, one byte more is not.
    text.insert(text.size() - 1, "#");
    write_conf(text);
    EXPECT_EQ(data_file_path(std::nullopt, conf_), default_path);
}

}  // namespace
}  // namespace ks
