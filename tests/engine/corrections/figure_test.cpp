// The difference a correction makes, to the cent, at the check's own rates: hours moved with no
// money, wages owed, an overpayment with its premium; the hours typed read or refused, the
// refusals and warnings, and the 6-month deadline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "corrections_fixture.hpp"
#include "engine/corrections/figure.hpp"

namespace c = tw::corrections;

namespace {

TEST(CorrectionHours, TypedHoursAreReadOrRefusedWithTheirBox) {
    struct Case {
        std::string typed; // in the overtime box
        std::optional<double> got;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt, ""},
        {"   ", std::nullopt, ""},
        {"8", 8.0, ""},
        {" 7.5 ", 7.5, ""},
        {"1,000", 1000.0, ""},
        {"7.55555", 7.5556, ""},
        {"1000.01", std::nullopt, "Overtime hours must be from 0 to 1,000."},
        {"-1", std::nullopt, "Overtime hours must be from 0 to 1,000."},
        // A decimal comma is refused, not read as 75 hours.
        {"7,5", std::nullopt, "Overtime hours must be a number, e.g. 8 or 7.5."},
        {"abc", std::nullopt, "Overtime hours must be a number, e.g. 8 or 7.5."},
        {"nan", std::nullopt, "Overtime hours must be a number, e.g. 8 or 7.5."},
        {"inf", std::nullopt, "Overtime hours must be a number, e.g. 8 or 7.5."},
        {"1e2", std::nullopt, "Overtime hours must be a number, e.g. 8 or 7.5."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.typed);
        try {
            const auto got = c::parse_hours({"", k.typed, "", "", ""});
            EXPECT_EQ(k.error, "");
            EXPECT_EQ(got[c::OT], k.got);
            EXPECT_FALSE(got[c::REG]);
        } catch (const tw::UserError& e) {
            EXPECT_EQ(e.what(), k.error);
        }
    }
    // The first bad box in the order of the kinds is named.
    try {
        c::parse_hours({"x", "y", "", "", ""});
        ADD_FAILURE();
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(), "Regular hours must be a number, e.g. 8 or 7.5.");
    }
}

TEST(CorrectionHours, TheSixMonthDeadline) {
    EXPECT_EQ(c::deadline_for("2026-08-31"), "2027-02-28");
    EXPECT_EQ(c::deadline_for("2026-03-15"), "2026-09-15");
    EXPECT_EQ(c::deadline_for("2027-08-31"), "2028-02-29");
}

class Figure : public tw::testing::CorrectionsDb {
protected:
    // One week of `reg` regular and `ot` overtime hours at `rate`, paid 2026-03-13.
    std::int64_t check_of(double rate, double reg, double ot, double sick = 0) {
        const auto r = run("2026-03-13");
        const auto sick_rate = rate > 13.73 ? rate : 13.73;
        return exec("INSERT INTO pay_lines (run_id, employee_id, rate, reg_hours, ot_hours, "
                    "sick_hours, reg_pay, ot_pay, sick_pay, gross) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                    "?, ?)",
                    {r, emp, rate, reg, ot, sick, reg * rate, ot * rate * 1.5, sick * sick_rate,
                     reg * rate + ot * rate * 1.5 + sick * sick_rate});
    }
    c::Figured figure(std::int64_t line, const c::TypedHours& h) {
        return c::figure(conn_, company(), line, h);
    }
};

TEST_F(Figure, TheKindFollowsTheMoneyAtTheChecksOwnRates) {
    // 8 regular hours should have been sick, at a sick rate equal to the rate: no money.
    auto f = figure(check_of(20, 40, 0), {32.0, std::nullopt, 8.0, std::nullopt, std::nullopt});
    EXPECT_EQ(f.kind, "hours");
    EXPECT_DOUBLE_EQ(f.rows[c::REG].dollars, -160.00);
    EXPECT_DOUBLE_EQ(f.rows[c::SICK].dollars, 160.00);
    EXPECT_DOUBLE_EQ(f.total, 0.0);
    EXPECT_DOUBLE_EQ(f.hours[c::SICK], 8.0);
    EXPECT_EQ(f.refusal, "");

    // At 10.00 an hour sick time is paid at the full minimum (13.73 in 2026): 8 x 13.73 - 80.
    f = figure(check_of(10, 40, 0), {32.0, std::nullopt, 8.0, std::nullopt, std::nullopt});
    EXPECT_EQ(f.kind, "owed");
    EXPECT_DOUBLE_EQ(f.rows[c::SICK].dollars, 109.84);
    EXPECT_DOUBLE_EQ(f.total, 29.84);

    // Overtime 5 hours paid, 3 worked: 2 x 30.00 overpaid, 20.00 of it premium.
    f = figure(check_of(20, 40, 5), {std::nullopt, 3.0, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(f.kind, "over");
    EXPECT_DOUBLE_EQ(f.rows[c::OT].dollars, -60.00);
    EXPECT_DOUBLE_EQ(f.total, -60.00);
    EXPECT_DOUBLE_EQ(f.premium, -20.00);
    EXPECT_TRUE(f.warnings.empty());
}

TEST_F(Figure, RefusalsAndWarnings) {
    const auto line = check_of(20, 40, 0);
    auto f = figure(line, {40.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(f.refusal, "Type the hours that should have been paid: they are the same as what "
                         "was paid.");
    f = figure(line, {40.00005, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_NE(f.refusal, ""); // a change of a ten-thousandth is no change
    // 45 regular hours in one workweek: a warning, and it may still be saved.
    f = figure(line, {45.0, 0.0, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(f.refusal, "");
    EXPECT_EQ(f.warnings,
              std::vector<std::string>{"Overtime is the hours over 40 in a workweek: with 45 "
                                       "hours worked, 5 are overtime. Check the overtime hours."});
    f = figure(line, {40.0, 5.0, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_TRUE(f.warnings.empty());

    // An exempt employee: hours move for $0, and overtime can't be typed.
    conn_.execute("UPDATE employees SET pay_type='salary_exempt' WHERE id=?", {emp});
    f = figure(line, {32.0, std::nullopt, 8.0, std::nullopt, std::nullopt});
    EXPECT_EQ(f.kind, "hours");
    EXPECT_DOUBLE_EQ(f.total, 0.0);
    EXPECT_EQ(f.warnings, std::vector<std::string>{
                              "A salaried exempt employee's salary doesn't change with hours: "
                              "this correction moves hours only ($0)."});
    f = figure(line, {32.0, 2.0, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_NE(f.refusal.find("isn't paid overtime"), std::string::npos);
}

} // namespace
