// A table read from CSV text, for tests that need a small fixture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "load/load_table.hpp"

namespace ks::testing_support {

/// The table of `csv`, which must read without warnings.
inline Table table_of(std::string_view csv) {
    std::vector<std::string> warnings;
    Table t = parse_table(csv, warnings);
    EXPECT_TRUE(warnings.empty());
    return t;
}

}  // namespace ks::testing_support
