// The correction items of a line's detail, read tolerantly, and the stored correction lines.
#include <gtest/gtest.h>

#include "balances_db.hpp"
#include "engine/line/corrections.hpp"

namespace corr = tw::corrections;
using json = nlohmann::ordered_json;

TEST(Corrections, ItemsOfADetailReadTolerantly) {
    const auto detail = json::parse(R"({"corrections": [
        {"kind": "correction", "ref": "check 1041 of 2026-01-09"},
        {"kind": "repayment", "ref": "overpayment 3"},
        "not a record",
        {"kind": "correction", "ref": 17},
        {"kind": "correction", "ref": "check 1041 of 2026-01-09"},
        {"kind": "correction", "ref": "check 1052 of 2026-01-16"},
        {"kind": "correction", "ref": ""}]})");
    // Of the seven entries only the plain string is dropped; a record with a bad or empty ref
    // still counts.
    EXPECT_EQ(corr::items(detail).size(), 6u);
    // Index 2 is the record with ref 17, moved up by the dropped string. A ref that isn't text
    // becomes empty.
    EXPECT_EQ(corr::items(detail)[2], (corr::Item{"correction", ""}));
    // Leaves out repayments and empty refs, and gives a repeated ref once, in the order first
    // seen.
    EXPECT_EQ(corr::corrected_refs(detail),
              (std::vector<std::string>{"check 1041 of 2026-01-09", "check 1052 of 2026-01-16"}));
    // A missing or misshapen list gives no items and doesn't throw.
    for (const char* bad : {R"({})", R"({"corrections": "x"})", R"([1, 2])", R"(null)"})
        EXPECT_TRUE(corr::items(json::parse(bad)).empty()) << bad;
}

namespace {
class CorrectionLines : public tw::testing::BalancesDb {};
} // namespace

TEST_F(CorrectionLines, TheLinesOfOnePayrollInTheOrderStored) {
    company(1);
    employee(10, 1);
    const auto r = run(1, "2026-02-06");
    const auto l = line(r, 10, "gross=1");
    correction(l, r, 10, "correction", -2.5, 4, "2026-01-09");
    correction(l, r, 10, "repayment", 0, 0, "");
    // A second payroll for the same employee, without corrections, so the two lines expected below
    // come from r alone.
    line(run(1, "2026-02-13"), 10, "gross=1");
    const auto lines = corr::lines_of_run(conn_, r);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].kind, "correction");
    // The sign is kept: negative hours come back as stored.
    EXPECT_EQ(lines[0].sick_hours, -2.5);
    EXPECT_EQ(lines[0].vac_hours, 4);
    EXPECT_EQ(lines[0].used_date, "2026-01-09");
    EXPECT_EQ(lines[1].kind, "repayment");
    EXPECT_TRUE(corr::lines_of_run(conn_, 999).empty());
}
