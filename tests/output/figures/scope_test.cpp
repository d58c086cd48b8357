// The company scope of a report's statements, the summed select list and a year's bounds.
#include <gtest/gtest.h>

#include "output/figures/scope.hpp"

namespace tw::reports {
namespace {

TEST(ReportScope, OneIdOrAListBecomesTheConditionAndItsParameters) {
    struct Case {
        Scope scope;
        const char* sql;
    };
    // An empty scope still gives a condition, "IN ()" with no parameters, which SQLite accepts and
    // which matches no row.
    for (const Case& c : {Case{{7}, "IN (?)"}, Case{{3, 9}, "IN (?,?)"},
                          Case{{5, 2, 8}, "IN (?,?,?)"}, Case{{}, "IN ()"}}) {
        const InScope s = in(c.scope);
        EXPECT_EQ(s.sql, c.sql);
        // Stops the test on a mismatch, since the loop below indexes the parameters by the scope's
        // length.
        ASSERT_EQ(s.params.size(), c.scope.size());
        for (std::size_t i = 0; i < c.scope.size(); ++i)
            EXPECT_EQ(std::get<std::int64_t>(s.params[i]), c.scope[i]) << "kept in order";
    }
    EXPECT_EQ(ids(std::int64_t{4}), Scope{4});
    // The list keeps its given order, 9 before 3, unsorted. The extra parentheses keep the macro
    // from splitting at the comma inside the braces.
    EXPECT_EQ(ids(Scope{9, 3}), (Scope{9, 3}));
}

TEST(ReportScope, SumsRoundToFourPlacesAndTakeOnlyPayLineFigures) {
    // COALESCE turns the NULL that SUM gives over no rows into 0, and each alias is the bare
    // figure name.
    EXPECT_EQ(sum_sql({"gross", "fit"}),
              "ROUND(COALESCE(SUM(pl.gross),0), 4) AS gross, ROUND(COALESCE(SUM(pl.fit),0), 4) "
              "AS fit");
    EXPECT_EQ(sum_sql({}), "");
    // A name pasted into the statement is only ever a pay-line figure.
    EXPECT_THROW(sum_sql({"gross", "1); DROP TABLE pay_lines; --"}), std::invalid_argument);
    // A well-formed column name is refused too, so names are held to the pay-line figures, not
    // merely screened for odd characters.
    EXPECT_THROW(sum_sql({"ssn"}), std::invalid_argument);
}

TEST(ReportScope, SsnsMaskedAndGrouped) {
    struct Case {
        const char* stored;
        const char* masked;
        const char* grouped;
    };
    // Masking needs at least four digits and shows the last four; grouping needs exactly nine. So
    // "12345678" masks to XXX-XX-5678 but comes back ungrouped.
    for (const Case& c :
         {Case{"", "", ""}, Case{"123", "", "123"}, Case{"6789", "XXX-XX-6789", "6789"},
          Case{"123-45-6789", "XXX-XX-6789", "123-45-6789"},
          Case{"123456789", "XXX-XX-6789", "123-45-6789"},
          Case{"123 45 6789", "XXX-XX-6789", "123-45-6789"},
          Case{"12345678", "XXX-XX-5678", "12345678"},
          Case{"1234567890", "XXX-XX-7890", "1234567890"}}) {
        EXPECT_EQ(mask_ssn(c.stored), c.masked) << c.stored;
        EXPECT_EQ(fmt_ssn(c.stored), c.grouped) << c.stored;
    }
}

// A stored value: NULL masks to "" and stays NULL grouped; a number counts by its digits.
TEST(ReportScope, StoredSsnValues) {
    EXPECT_EQ(mask_ssn(db::Value{}), "");
    EXPECT_EQ(fmt_ssn(db::Value{}), db::Value{});
    EXPECT_EQ(mask_ssn(db::Value{std::int64_t{123456789}}), "XXX-XX-6789");
    EXPECT_EQ(fmt_ssn(db::Value{std::int64_t{123456789}}), db::Value{std::string("123-45-6789")});
    // Eight digits are not padded to nine, and the value stays an integer; only a grouped number
    // turns into text.
    EXPECT_EQ(fmt_ssn(db::Value{std::int64_t{12345678}}), db::Value{std::int64_t{12345678}})
        << "returned as it was";
    EXPECT_EQ(fmt_ssn(db::Value{std::string("123 45 6789")}),
              db::Value{std::string("123-45-6789")});
    EXPECT_EQ(fmt_ssn(db::Value{std::string("")}), db::Value{std::string("")});
    EXPECT_EQ(mask_ssn(db::Value{std::string("123")}), "");
}

TEST(ReportScope, YearRange) {
    EXPECT_EQ(year_range(2026),
              std::make_pair(std::string("2026-01-01"), std::string("2026-12-31")));
    EXPECT_EQ(year_range(2024).second, "2024-12-31");
    EXPECT_EQ(year_range(999).first, "999-01-01") << "no zeros added";
}

} // namespace
} // namespace tw::reports
