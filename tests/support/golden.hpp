// Golden files: a file's bytes, and the comparison that leaves what was made beside the expected
// file (as <file>.actual) when the two differ, so the difference can be looked at.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tw::testing {

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

inline void expect_golden(const std::string& made, const std::string& expected_path) {
    if (made != slurp(expected_path)) {
        std::ofstream(expected_path + ".actual", std::ios::binary) << made;
        ADD_FAILURE() << "differs from " << expected_path << " (see .actual)";
    }
}

} // namespace tw::testing
