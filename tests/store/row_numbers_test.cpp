// Stored figures read leniently: what can't be read as a finite number counts as 0.
#include "store/row_numbers.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace tw;

// Covers an integer, a real, text that holds a number, NULL, text that holds none, empty text,
// both infinities and NaN. The expected figures have exact binary forms, so comparing with
// EXPECT_EQ is sound.
TEST(RowNumbers, WhatIsNoFiniteNumberCountsAsZero) {
    struct Case {
        db::Value stored;
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& c : std::vector<Case>{{std::int64_t{7}, 7.0},
                                           {2.5, 2.5},
                                           {std::string("12.75"), 12.75},
                                           {db::Value{}, 0.0},
                                           {std::string("twelve"), 0.0},
                                           {std::string(""), 0.0},
                                           {inf, 0.0},
                                           {-inf, 0.0},
                                           {std::numeric_limits<double>::quiet_NaN(), 0.0}}) {
        // A row of one column: the shared list holds the name "h" and the second argument its
        // value.
        const db::Row row(std::make_shared<std::vector<std::string>>(std::vector<std::string>{"h"}),
                          {c.stored});
        EXPECT_EQ(db::number_or_zero(row, "h"), c.expected) << db::value_text(c.stored);
        // The column is found whatever the case of its name.
        EXPECT_EQ(db::number_or_zero(row, "H"), c.expected);
        // A name the row does not have also gives 0 and does not throw.
        EXPECT_EQ(db::number_or_zero(row, "missing"), 0.0);
    }
}
