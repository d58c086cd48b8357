// A report cell read back as the kind a test expects: an amount, or a text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "output/figures/record.hpp"

namespace tw::testing {

// The amount in the cell; fails the test when the cell holds something else.
inline double amount(const reports::Cell& c) {
    const double* v = std::get_if<double>(&c);
    if (v == nullptr) {
        ADD_FAILURE() << "not an amount";
        return -1;
    }
    return *v;
}

// The text in the cell, or "<not text>" so a comparison with the expected text fails.
inline std::string text_of(const reports::Cell& c) {
    const std::string* v = std::get_if<std::string>(&c);
    return v ? *v : std::string("<not text>");
}

} // namespace tw::testing
